/*
 * Shows the quarantine entries as table rows and turns a click on Accept or Reject into a verdict
 * signal with the chosen identities. The window changes no data itself: the receiver does the
 * update, switches the buttons through set_busy and closes the window. Each row stores its index
 * into entries_, which is not changed after construction, and that index leads from a selected row
 * back to its identity.
 */
#include "ui/analysis/quarantine_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/foundation/texts.h"
#include "core/scoring/scoring_text.h"

namespace sonvale {

namespace {

// Qt reserves the roles below UserRole for itself.
constexpr int kRowIndexRole = Qt::UserRole + 1;

// Created without a parent; adding it to the window's layout makes the window its owner.
QPushButton* named_button(const QString& label, const QString& accessible) {
  auto* button = new QPushButton(label);
  button->setAccessibleName(accessible);
  return button;
}

}  // namespace

QuarantineWindow::QuarantineWindow(QWidget* parent, const QString& lang,
                                   std::vector<QuarantineEntry> entries)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint), entries_(std::move(entries)) {
  setWindowTitle(text(lang, "quarantine_window"));
  // The host may have no window, so the parent can be null.
  if (parent) setWindowIcon(parent->windowIcon());
  setModal(false);
  // Closing destroys the window, so code that keeps a pointer across a job needs a QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(980, 520);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);

  const std::vector<AnalysisColumn> columns = quarantine_columns(lang);
  table_ = new QTreeWidget;
  table_->setAccessibleName(text(lang, "quarantine_window"));
  table_->setRootIsDecorated(false);
  // Spares the view from measuring every row; it holds only while all rows have the same height.
  table_->setUniformRowHeights(true);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setColumnCount(int(columns.size()));
  QStringList headings;
  for (const auto& c : columns) headings << c.heading;
  table_->setHeaderLabels(headings);
  table_->header()->setStretchLastSection(false);
  for (int i = 0; i < int(columns.size()); ++i)
    table_->setColumnWidth(i, columns[std::size_t(i)].width);
  QList<QTreeWidgetItem*> items;
  for (std::size_t row = 0; row < entries_.size(); ++row) {
    auto* item = new QTreeWidgetItem(entries_[row].cells);
    // The third row stores 2, for example, and chosen_identities reads entries_[2] from it.
    item->setData(0, kRowIndexRole, qulonglong(row));
    // Column 3 is the fourth one and must stay in step with the order in quarantine_columns.
    item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);  // the score
    items << item;
  }
  table_->addTopLevelItems(items);
  layout->addWidget(table_, 1);

  auto* buttons = new QHBoxLayout;
  accept_ = named_button(text(lang, "quarantine_accept"), text(lang, "quarantine_accept_name"));
  reject_ = named_button(text(lang, "quarantine_reject"), text(lang, "quarantine_reject_name"));
  close_ = named_button(text(lang, "close"), text(lang, "close"));
  buttons->addWidget(accept_);
  buttons->addSpacing(6);
  buttons->addWidget(reject_);
  buttons->addStretch(1);
  buttons->addWidget(close_);
  layout->addSpacing(8);
  layout->addLayout(buttons);

  // The rows are read at the moment of the click, so later changes of the selection do not affect
  // a verdict already sent.
  connect(accept_, &QPushButton::clicked, this,
          [this] { emit verdict(chosen_identities(), false); });
  connect(reject_, &QPushButton::clicked, this,
          [this] { emit verdict(chosen_identities(), true); });
  connect(close_, &QPushButton::clicked, this, &QDialog::close);
}

std::vector<std::string> QuarantineWindow::chosen_identities() const {
  std::vector<std::string> out;
  for (int i = 0; i < table_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = table_->topLevelItem(i);
    if (item->isSelected())
      out.push_back(entries_[item->data(0, kRowIndexRole).toULongLong()].identity);
  }
  // With 5 rows, selecting the second and fourth gives 2 identities; selecting none falls through
  // and gives all 5.
  if (!out.empty()) return out;
  for (const auto& entry : entries_) out.push_back(entry.identity);
  return out;
}

// Close stays enabled, so the window may disappear while an update is still running.
void QuarantineWindow::set_busy(bool busy) {
  accept_->setEnabled(!busy);
  reject_->setEnabled(!busy);
}

}  // namespace sonvale
