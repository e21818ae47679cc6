/*
 * Builds a non-modal window around a tree widget used as a flat table. The row vector holds the
 * data in the order shown and the widget is rebuilt from it, so a heading click reorders the
 * vector first and then refills the table. Reading a column back goes through the widget, not the
 * vector.
 */
#include "ui/ui_shell/result_table_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/table/result_table_sort.h"
#include "ui/ui_shell/child_window.h"

namespace sonvale {

ResultTableWindow::ResultTableWindow(QWidget* parent, const QString& title,
                                     std::vector<ResultColumn> columns,
                                     std::vector<QStringList> rows, const QString& close_text)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint),
      columns_(std::move(columns)),
      rows_(std::move(rows)) {
  setWindowTitle(title);
  if (parent) setWindowIcon(parent->windowIcon());
  setModal(false);
  // Closing deletes the window, so it must be created with new, and a plain pointer kept to it
  // dangles afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  make_child_window(this);
  resize(980, 560);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  table_ = new QTreeWidget;
  table_->setAccessibleName(title);
  table_->setRootIsDecorated(false);
  table_->setUniformRowHeights(true);
  table_->setColumnCount(int(columns_.size()));
  QStringList headings;
  for (const auto& c : columns_) headings << c.heading;
  table_->setHeaderLabels(headings);
  table_->header()->setMinimumSectionSize(50);
  table_->header()->setSectionsClickable(true);
  table_->header()->setStretchLastSection(false);
  // Narrower requests are raised to the header's minimum: a width of 30 becomes 50, one of 120
  // stays.
  for (int i = 0; i < int(columns_.size()); ++i)
    table_->setColumnWidth(i, std::max(50, columns_[std::size_t(i)].width));
  connect(table_->header(), &QHeaderView::sectionClicked, this, &ResultTableWindow::sort_by_column);
  layout->addWidget(table_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* close = new QPushButton(close_text);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  buttons->addWidget(close);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  fill();
}

void ResultTableWindow::fill() {
  table_->clear();
  // Items are gathered without a parent and handed over in one call; the table then owns them, and
  // the next clear() deletes them.
  QList<QTreeWidgetItem*> items;
  for (const auto& row : rows_) {
    auto* item = new QTreeWidgetItem(row);
    for (int i = 0; i < int(columns_.size()); ++i)
      if (result_column_right_aligned(columns_[std::size_t(i)].key))
        item->setTextAlignment(i, Qt::AlignRight | Qt::AlignVCenter);
    items << item;
  }
  table_->addTopLevelItems(items);
}

// The direction is kept per column: three clicks on column 2 give ascending, descending,
// ascending, even with clicks on other columns in between.
void ResultTableWindow::sort_by_column(int column) {
  const bool descending = descending_.contains(column) ? !descending_[column] : false;
  descending_[column] = descending;
  std::vector<QStringList> sorted;
  sorted.reserve(rows_.size());
  // The order holds indexes into the current rows_, so rows_ may be replaced only after the loop.
  for (int i : result_table_order(rows_, column, descending))
    sorted.push_back(rows_[std::size_t(i)]);
  rows_ = std::move(sorted);
  fill();
}

QStringList ResultTableWindow::column_values(int column) const {
  QStringList out;
  for (int i = 0; i < table_->topLevelItemCount(); ++i)
    out << table_->topLevelItem(i)->text(column);
  return out;
}

}  // namespace sonvale
