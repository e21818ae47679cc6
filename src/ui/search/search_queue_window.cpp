/*
 * Shows the search queue as a table and hands every button press to the controller. The window
 * keeps no queue of its own: refresh asks the controller for the items and rebuilds all rows, once
 * at construction and again whenever the controller emits queue_changed. Each row carries its
 * position in the list just read, and selected_positions turns a selection back into those
 * positions for rename and delete.
 */
#include "ui/search/search_queue_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/foundation/texts.h"
#include "core/search/search_queue.h"
#include "core/session/session.h"
#include "ui/search/search_controller.h"

namespace sonvale {

namespace {

struct QueueColumn {
  std::string_view heading_key;
  int width;
  bool right;
};

// The order is the table's column order, so it must match the cells of each row from
// search_queue_rows: cell 3 lands under the target heading and is right-aligned.
constexpr QueueColumn kColumns[] = {{text_key("queue_column_name"), 170, false},
                                    {text_key("search_profile"), 140, false},
                                    {text_key("query"), 220, false},
                                    {text_key("target"), 80, true},
                                    {text_key("max_mb"), 100, true},
                                    {text_key("min_duration"), 100, true},
                                    {text_key("queue_column_status"), 110, false},
                                    {text_key("queue_column_time"), 160, false}};

}  // namespace

SearchQueueWindow::SearchQueueWindow(QWidget* parent, SearchController& controller)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint),
      controller_(controller),
      lang_(controller.session().lang()) {
  // Closing deletes the window, so a plain pointer to it must not be used afterwards. Its signal
  // connections end with it.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  setWindowTitle(text(lang_, "search_queue"));
  setAccessibleName(text(lang_, "search_queue"));
  resize(940, 500);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  table_ = new QTreeWidget;
  table_->setRootIsDecorated(false);
  table_->setUniformRowHeights(true);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setAccessibleName(text(lang_, "search_queue_table_name"));
  table_->setColumnCount(int(std::size(kColumns)));
  QStringList headings;
  for (const QueueColumn& c : kColumns) headings << text(lang_, c.heading_key);
  table_->setHeaderLabels(headings);
  table_->header()->setStretchLastSection(false);
  for (int i = 0; i < int(std::size(kColumns)); ++i) table_->setColumnWidth(i, kColumns[i].width);
  layout->addWidget(table_, 1);
  layout->addSpacing(8);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(6);
  // Takes only void members of this class. Close is built separately below because QDialog::close
  // returns bool and doesn't fit that pointer type.
  const auto add = [&](const QString& label, void (SearchQueueWindow::*slot)()) {
    auto* button = new QPushButton(label);
    button->setAccessibleName(label);
    connect(button, &QPushButton::clicked, this, slot);
    buttons->addWidget(button);
    return button;
  };
  add(text(lang_, "start"), &SearchQueueWindow::start);
  add(text(lang_, "queue_rename"), &SearchQueueWindow::rename);
  add(text(lang_, "queue_delete"), &SearchQueueWindow::remove);
  add(text(lang_, "queue_retry"), &SearchQueueWindow::retry);
  buttons->addStretch(1);
  auto* close = new QPushButton(text(lang_, "close"));
  close->setAccessibleName(close->text());
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  buttons->addWidget(close);
  layout->addLayout(buttons);

  connect(&controller_, &SearchController::queue_changed, this, &SearchQueueWindow::refresh);
  refresh();
}

void SearchQueueWindow::refresh() {
  const json::Document items = controller_.load_search_queue();
  const std::vector<QStringList> rows =
      search_queue_rows(items, lang_, controller_.session().records().size());
  // Deletes the old items and with them the selection, so positions taken before a refresh must
  // not be matched against the new rows.
  table_->clear();
  QList<QTreeWidgetItem*> list;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    auto* item = new QTreeWidgetItem(rows[r]);
    // The position travels as hidden data in column 0, counted from zero: the third row carries 2.
    item->setData(0, Qt::UserRole, int(r));
    for (int i = 0; i < int(std::size(kColumns)); ++i)
      if (kColumns[i].right) item->setTextAlignment(i, Qt::AlignRight | Qt::AlignVCenter);
    list << item;
  }
  table_->addTopLevelItems(list);
}

std::vector<int> SearchQueueWindow::selected_positions() const {
  std::vector<int> positions;
  for (QTreeWidgetItem* item : table_->selectedItems())
    positions.push_back(item->data(0, Qt::UserRole).toInt());
  // selectedItems promises no row order. Sorting turns a selection read as 4, 1 into 1, 4, which
  // rename relies on when it takes the front.
  std::sort(positions.begin(), positions.end());
  return positions;
}

void SearchQueueWindow::start() { controller_.run_search_queue(); }

void SearchQueueWindow::rename() {
  const std::vector<int> positions = selected_positions();
  // Only one item can be renamed at a time: with 3 and 5 selected, 3 is taken. An empty selection
  // does nothing, and front() would be undefined on it.
  if (!positions.empty()) controller_.rename_queue_item(positions.front(), this);
}

// Unlike rename, this passes an empty selection on to the controller as an empty vector.
void SearchQueueWindow::remove() { controller_.delete_queue_items(selected_positions(), this); }

void SearchQueueWindow::retry() { controller_.retry_failed_searches(); }

}  // namespace sonvale
