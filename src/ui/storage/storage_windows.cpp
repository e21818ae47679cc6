/*
 * Builds three dialogs entirely in their constructors: a radio chooser of compression profiles, a
 * general table with an action button, and a table of storage sizes. Text, rows and byte counts
 * come in as arguments, are turned into widgets once, and are not read again. A choice leaves
 * through signals wired to the buttons at the end of each constructor. Each dialog deletes itself
 * when closed, so code that keeps a pointer to one needs a QPointer or must let go of it on close.
 */
#include "ui/storage/storage_windows.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/foundation/texts.h"
#include "core/storage/compression_profiles.h"

namespace sonvale {

namespace {

// The label doubles as the accessible name, so a screen reader reads what is shown. The parent
// owns the button.
QPushButton* named_button(const QString& label, QWidget* parent) {
  auto* button = new QPushButton(label, parent);
  button->setAccessibleName(label);
  return button;
}

// The rows have no children, so the space for expand arrows is switched off. Uniform heights let
// Qt measure one row instead of all, which holds as long as no row is taller than the others.
QTreeWidget* make_table(QWidget* parent, const QString& name) {
  auto* table = new QTreeWidget(parent);
  table->setRootIsDecorated(false);
  table->setUniformRowHeights(true);
  table->setAccessibleName(name);
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  return table;
}

}  // namespace

// The radios must exist before `choose` runs, since it looks for the key among the buttons of the
// group.
CompressionProfileDialog::CompressionProfileDialog(QWidget* main_window, const QString& lang,
                                                   const std::string& current)
    : QDialog(main_window) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(text(lang, "compression_profile"));
  setAccessibleName(windowTitle());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 14);
  group_ = new QButtonGroup(this);
  int id = 0;
  for (const auto& profile : COMPRESSION_PROFILES) {
    const QString label = compression_profile_label(profile.key, lang);
    auto* radio = new QRadioButton(label, this);
    radio->setAccessibleName(label);
    // The key travels on the button itself, so reading the choice back depends neither on the
    // translated label nor on the button's position. The size is passed along because the key's
    // data need not end in a null.
    radio->setProperty("profile_key",
                       QString::fromUtf8(profile.key.data(), qsizetype(profile.key.size())));
    group_->addButton(radio, id++);
    layout->addWidget(radio);
  }
  // The key checked is that of the profile the lookup returns, not the raw argument.
  choose(std::string(compression_profile(current).key));
  gpu_ = named_button(text(lang, "gpu_compression"), this);
  layout->addWidget(gpu_, 0, Qt::AlignLeft);
  auto* buttons = new QHBoxLayout;
  ok_ = named_button(QStringLiteral("OK"), this);
  auto* close = named_button(text(lang, "close"), this);
  buttons->addWidget(ok_);
  buttons->addStretch();
  buttons->addWidget(close);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // not resizable
  connect(gpu_, &QPushButton::clicked, this, &CompressionProfileDialog::hardware_report_requested);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  // The key is read from the radios and sent before the dialog closes, as closing also schedules
  // its deletion.
  connect(ok_, &QPushButton::clicked, this, [this] {
    emit accepted_profile(QString::fromStdString(chosen_key()));
    QDialog::close();
  });
}

// The group is exclusive, so at most one radio is checked. With none checked the default profile's
// key is returned, so callers never get an empty choice from a missing button.
std::string CompressionProfileDialog::chosen_key() const {
  const auto* button = group_->checkedButton();
  return button ? button->property("profile_key").toString().toStdString()
                : std::string(DEFAULT_COMPRESSION_PROFILE);
}

// Checking one radio unchecks the previous one through the exclusive group. A key no button holds
// leaves the choice as it was.
void CompressionProfileDialog::choose(const std::string& key) {
  for (auto* button : group_->buttons())
    if (button->property("profile_key").toString().toStdString() == key) button->setChecked(true);
}

// Headings, widths and alignment in `columns` belong to the cells of each row by position, so both
// must use the same order.
StorageTableWindow::StorageTableWindow(QWidget* main_window, const QString& title,
                                       const QString& summary, const std::vector<Column>& columns,
                                       const std::vector<QStringList>& rows,
                                       const QString& action_text, const QString& close_text,
                                       QSize size)
    : QDialog(main_window) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(title);
  setAccessibleName(title);
  resize(size);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  if (!summary.isEmpty()) {
    auto* line = new QLabel(summary, this);
    line->setAccessibleName(summary);
    layout->addWidget(line);
  }
  table_ = make_table(this, title);
  QStringList headings;
  for (const Column& column : columns) headings << column.heading;
  table_->setHeaderLabels(headings);
  for (int i = 0; i < int(columns.size()); ++i)
    table_->setColumnWidth(i, columns[std::size_t(i)].width);
  // The items are gathered first and added in one call, so the table handles one insertion instead
  // of one for each row.
  QList<QTreeWidgetItem*> items;
  items.reserve(qsizetype(rows.size()));
  for (const QStringList& cells : rows) {
    auto* item = new QTreeWidgetItem(cells);
    for (int i = 0; i < int(columns.size()); ++i)
      if (columns[std::size_t(i)].right_aligned)
        item->setTextAlignment(i, Qt::AlignRight | Qt::AlignVCenter);
    items << item;
  }
  table_->addTopLevelItems(items);
  layout->addWidget(table_, 1);
  auto* buttons = new QHBoxLayout;
  action_ = named_button(action_text, this);
  note_ = new QLabel(this);
  // The note stays hidden until `set_note` gives it text.
  note_->hide();
  close_ = named_button(close_text, this);
  buttons->addWidget(action_);
  buttons->addWidget(note_);
  buttons->addStretch();
  buttons->addWidget(close_);
  layout->addLayout(buttons);
  connect(close_, &QPushButton::clicked, this, &QDialog::close);
  // Here the window closes before the signal goes out, so it is already gone from the screen when
  // the receiver acts. Deletion on close is deferred by Qt, so emitting afterwards still works on
  // a live object.
  connect(action_, &QPushButton::clicked, this, [this] {
    QDialog::close();
    emit action_chosen();
  });
}

// An empty note hides the label again. The action button is not touched: enabling or disabling it
// is up to the caller.
void StorageTableWindow::set_note(const QString& note) {
  note_->setText(note);
  note_->setAccessibleName(note);
  note_->setVisible(!note.isEmpty());
}

QString StorageTableWindow::note() const { return note_->text(); }

// An index outside the table gives an empty list, while a row with fewer cells than columns gives
// empty strings for the rest.
QStringList StorageTableWindow::row(int index) const {
  QStringList cells;
  const QTreeWidgetItem* item = table_->topLevelItem(index);
  if (!item) return cells;
  for (int i = 0; i < table_->columnCount(); ++i) cells << item->text(i);
  return cells;
}

DatabaseSizeWindow::DatabaseSizeWindow(QWidget* main_window, const QString& lang,
                                       const DatabaseSizeParts& parts)
    : QDialog(main_window) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(text(lang, "database_size_title"));
  setAccessibleName(windowTitle());
  resize(520, 300);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  table_ = make_table(this, windowTitle());
  table_->setHeaderLabels(
      {text(lang, "database_size_component"), text(lang, "database_size_value")});
  table_->setColumnWidth(0, 230);
  table_->setColumnWidth(1, 250);
  table_->header()->setMinimumSectionSize(150);
  // The total is taken as given and not summed from the rows above it, so a new part needs its own
  // row here and must be counted where the total is made.
  const std::pair<QString, qint64> rows[] = {
      {QStringLiteral("SQLite"), parts.sqlite_bytes},
      {QStringLiteral("JSON"), parts.json_bytes},
      {QStringLiteral("HTML/Exports"), parts.exports_bytes},
      {QStringLiteral("Tracks"), parts.tracks_bytes},
      {QStringLiteral("Previews"), parts.previews_bytes},
      {QStringLiteral("Player-Cache"), parts.player_bytes},
      {text(lang, "database_size_total"), parts.total_bytes},
  };
  for (const auto& [name, bytes] : rows) {
    auto* item = new QTreeWidgetItem({name, format_size_pair(bytes, lang)});
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    table_->addTopLevelItem(item);
  }
  layout->addWidget(table_, 1);
  layout->addSpacing(8);
  auto* close = named_button(text(lang, "close"), this);
  layout->addWidget(close, 0, Qt::AlignRight);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
}

}  // namespace sonvale
