#pragma once
// Columns that fill the main table's width. Each column has its own width (stored in the
// settings, dragged or fitted by the person, else the default); when the shown columns' own
// widths add up to less than the table is wide, each is drawn wider in proportion to its own
// width, so no empty strip is left, and a narrower window gives the space back down to the
// own widths (a horizontal scroll bar shows the rest). Only the own widths are remembered.

#include <QObject>
#include <map>
#include <string>

class QTableView;

namespace sonvale {

class ColumnStretch : public QObject {
 public:
  // `own_widths` (column key -> width) is the window's map; defaults fill the gaps.
  ColumnStretch(QTableView* view, std::map<std::string, int>& own_widths);
  // The one attached to this view, or null.
  static ColumnStretch* of(const QTableView* view);

  int own_width(int column) const;
  void set_own_width(int column, int width);
  // Lays the shown columns out again (after a resize, columns shown or hidden, own widths set).
  void apply();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void section_resized(int column, int old_size, int new_size);

  QTableView* view_;
  std::map<std::string, int>& own_;
  bool applying_ = false;
};

}  // namespace sonvale
