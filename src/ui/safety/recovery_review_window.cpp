/*
 * Shows a recovery finding in two tables, one of sources and one of entries, both filled once
 * during construction. The window does no merging itself: the apply button only emits a signal,
 * and set_busy lets the receiver show that work is running. Opening a source takes its path back
 * from the selected row, so the table's column order matters beyond its looks.
 */
#include "ui/safety/recovery_review_window.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/foundation/paths.h"
#include "core/foundation/texts.h"
#include "platform/platform.h"

namespace sonvale {

namespace {

struct Column {
  std::string_view key;
  int width;
};

// The table is made without a parent; the tab widget takes ownership when the tab is added.
QTreeWidget* make_table(const QString& lang, std::initializer_list<Column> columns,
                        std::string_view name_key) {
  auto* table = new QTreeWidget;
  table->setRootIsDecorated(false);
  table->setUniformRowHeights(true);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setAccessibleName(text(lang, name_key));
  QStringList headings;
  for (const Column& c : columns) headings << text(lang, c.key);
  table->setHeaderLabels(headings);
  // The widths come after the labels, since setting the labels creates the columns they apply to.
  int i = 0;
  for (const Column& c : columns) table->setColumnWidth(i++, c.width);
  return table;
}

QString field(const json::Value& record, std::string_view key) {
  return QString::fromStdString(record_value(record, key));
}

}  // namespace

// The parameter is moved into finding_ before the body runs, so everything below, including both
// tab builders, must read the member and not the parameter.
RecoveryReviewWindow::RecoveryReviewWindow(QWidget* parent, const QString& lang,
                                           RecoveryFinding finding)
    : QWidget(parent, Qt::Window), lang_(lang), finding_(std::move(finding)) {
  // Closing deletes the window, so a pointer received through one of its signals must not be kept
  // beyond that.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(text(lang_, "catalog_recovery_review"));
  setAccessibleName(text(lang_, "catalog_recovery_review"));
  resize(1080, 640);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  intro_ =
      new QLabel(text_filled(lang_, "catalog_recovery_review_intro", {{"count", finding_.size()}}));
  intro_->setWordWrap(true);
  layout->addWidget(intro_);
  tabs_ = new QTabWidget;
  tabs_->addTab(build_sources_tab(), text(lang_, "catalog_recovery_sources"));
  tabs_->addTab(build_entries_tab(), text(lang_, "catalog_recovery_entries"));
  layout->addWidget(tabs_, 1);

  auto* buttons = new QHBoxLayout;
  open_source_ = new QPushButton(text(lang_, "catalog_recovery_open_source"));
  apply_ = new QPushButton(text(lang_, "catalog_recovery_apply"));
  close_ = new QPushButton(text(lang_, "close"));
  for (QPushButton* b : {open_source_, apply_, close_}) b->setAccessibleName(b->text());
  buttons->addWidget(open_source_);
  buttons->addWidget(apply_);
  buttons->addStretch(1);
  buttons->addWidget(close_);
  layout->addLayout(buttons);
  connect(open_source_, &QPushButton::clicked, this, &RecoveryReviewWindow::open_selected_source);
  connect(apply_, &QPushButton::clicked, this, [this] { emit apply_requested(this); });
  connect(close_, &QPushButton::clicked, this, &QWidget::close);
}

// The path has to stay in column 2, where open_selected_source reads it.
QWidget* RecoveryReviewWindow::build_sources_tab() {
  sources_ = make_table(lang_,
                        {{text_key("count"), 90},
                         {text_key("catalog_recovery_modified"), 160},
                         {text_key("catalog_recovery_source"), 780}},
                        text_key("catalog_recovery_sources_table"));
  // The columns add up to 90 + 160 + 780 = 1030 pixels, within the 1064 left of the initial width
  // of 1080 after the margins.
  sources_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  for (const RecoverySourceRow& row : finding_.source_rows) {
    auto* item = new QTreeWidgetItem({QString::number(row.count), row.modified, row.path});
    item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    sources_->addTopLevelItem(item);
  }
  return sources_;
}

QWidget* RecoveryReviewWindow::build_entries_tab() {
  entries_ = make_table(lang_,
                        {{text_key("catalog_recovery_title"), 300},
                         {text_key("catalog_recovery_creator"), 170},
                         {text_key("catalog_recovery_source"), 160},
                         {text_key("catalog_recovery_license"), 120},
                         {text_key("catalog_recovery_local"), 360}},
                        text_key("catalog_recovery_entries_table"));
  // Without entries the table keeps its headings and stays empty.
  if (finding_.entries) {
    QList<QTreeWidgetItem*> items;
    for (const auto& e : finding_.entries->GetArray())
      items << new QTreeWidgetItem({field(e, "title"), field(e, "creator"), field(e, "source"),
                                    field(e, "license"), field(e, "local_path")});
    // Adding the gathered items in one call inserts them together instead of row by row.
    entries_->addTopLevelItems(items);
  }
  return entries_;
}

// Only the apply button is switched off; opening a source and closing the window still work
// meanwhile.
void RecoveryReviewWindow::set_busy(bool busy) {
  apply_->setEnabled(!busy);
  if (busy)
    setCursor(Qt::BusyCursor);
  else
    unsetCursor();
}

void RecoveryReviewWindow::open_selected_source() {
  // The table allows a single selection, so the first item is the only one.
  const QList<QTreeWidgetItem*> selected = sources_->selectedItems();
  if (selected.isEmpty()) return;
  const QString path = selected.front()->text(2);
  // A source that has disappeared since the finding was made is passed over without a signal;
  // open_source_failed is emitted only when the system refuses to open an existing path.
  if (!QFileInfo::exists(path)) return;
  if (!platform::open_url(file_url(path)))
    emit open_source_failed(this, path + QStringLiteral(": cannot be opened"));
}

}  // namespace sonvale
