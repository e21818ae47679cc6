/*
 * Widens the visible columns in proportion so that they fill the table, while own_ keeps the width
 * each has without stretching. apply() goes from own widths to drawn ones, and section_resized()
 * goes back from a dragged width to an own one. The applying_ flag keeps the first from setting
 * off the second.
 */
#include "ui/table/column_stretch.h"

#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTableView>
#include <vector>

#include "core/table/columns.h"

namespace sonvale {

ColumnStretch::ColumnStretch(QTableView* view, std::map<std::string, int>& own_widths)
    : QObject(view), view_(view), own_(own_widths) {
  // of() finds the object by this name among the view's direct children.
  setObjectName(QStringLiteral("column_stretch"));
  view->viewport()->installEventFilter(this);
  view->horizontalHeader()->viewport()->installEventFilter(this);
  connect(view->horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int column, int old_size, int new_size) {
            section_resized(column, old_size, new_size);
          });
}

ColumnStretch* ColumnStretch::of(const QTableView* view) {
  return view ? view->findChild<ColumnStretch*>(QStringLiteral("column_stretch"),
                                                Qt::FindDirectChildrenOnly)
              : nullptr;
}

int ColumnStretch::own_width(int column) const {
  const std::string key(COLUMNS[std::size_t(column)].key);
  const auto it = own_.find(key);
  return std::max(view_->horizontalHeader()->minimumSectionSize(),
                  it != own_.end() ? it->second : COLUMNS[std::size_t(column)].width);
}

void ColumnStretch::set_own_width(int column, int width) {
  own_[std::string(COLUMNS[std::size_t(column)].key)] = width;
}

void ColumnStretch::apply() {
  std::vector<int> shown;
  long total = 0;
  for (int i = 0; i < int(COLUMNS.size()); ++i) {
    if (view_->isColumnHidden(i)) continue;
    shown.push_back(i);
    total += own_width(i);
  }
  const long room = view_->viewport()->width();
  // Columns wider than the table together get no extra and keep their own widths.
  const long extra = total > 0 && room > total ? room - total : 0;
  // setColumnWidth() emits sectionResized at once; without the flag, stretched widths would be
  // stored as own ones.
  applying_ = true;
  long given = 0;
  for (std::size_t n = 0; n < shown.size(); ++n) {
    const int own = own_width(shown[n]);
    // The last column takes what rounding left over, so the row ends at the table's edge.
    const long share = n + 1 == shown.size() ? extra - given : extra * own / total;
    given += share;
    view_->setColumnWidth(shown[n], int(own + share));
  }
  applying_ = false;
}

// A width the person drags is drawn stretched: its own width is scaled back by the stretch
// the column had.
void ColumnStretch::section_resized(int column, int old_size, int new_size) {
  // An old size of 0 would divide by zero below.
  if (applying_ || new_size <= 0 || old_size <= 0 || view_->isColumnHidden(column)) return;
  const long own = own_width(column);
  // An own width of 100 drawn at 150 and dragged to 180 becomes 120; adding half of old_size
  // rounds to the nearest pixel.
  set_own_width(column, std::max(view_->horizontalHeader()->minimumSectionSize(),
                                 int((own * new_size + old_size / 2) / old_size)));
}

bool ColumnStretch::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_->viewport() && event->type() == QEvent::Resize) apply();
  // A dragged heading border ends here: the other columns close the gap or give way.
  if (watched == view_->horizontalHeader()->viewport() &&
      event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
    apply();
  // False lets the view and the heading handle the event as usual.
  return false;
}

}  // namespace sonvale
