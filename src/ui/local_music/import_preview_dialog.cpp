/*
 * Shows the files of an import preview and records which of them the person accepts. A private
 * table model owns the preview and its ticks; the dialog turns clicks, the space key and its
 * buttons into calls on that model. Accepting copies the ticked paths into accepted_ before the
 * dialog closes, so the caller reads the outcome afterwards.
 */
#include "ui/local_music/import_preview_dialog.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "core/foundation/texts.h"
#include "ui/ui_shell/dialogs.h"

namespace sonvale {

// Holds one tick for each preview row, at the same index in ticked_. Only rows with status "new"
// can carry a tick: the constructor sets no others and toggle() refuses them, so ticked_paths()
// need not look at the status again.
class PreviewRowsModel : public QAbstractTableModel {
 public:
  PreviewRowsModel(ImportPreview preview, const QString& lang, QObject* parent)
      : QAbstractTableModel(parent), preview_(std::move(preview)), lang_(lang) {
    // New rows start ticked: the statuses new, known, new give true, false, true.
    for (const PreviewRow& row : preview_.rows) ticked_.push_back(row.status == "new");
  }
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : int(preview_.rows.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : 4;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const PreviewRow& row = preview_.rows[std::size_t(index.row())];
    if (role == Qt::DisplayRole) {
      switch (index.column()) {
        case 0:
          // The tick is drawn as plain text, and a row that cannot be ticked shows an empty cell
          // instead of an empty box.
          return row.status == "new"
                     ? QString::fromLatin1(ticked_[std::size_t(index.row())] ? "[x]" : "[ ]")
                     : QString();
        case 1:
          return preview_status_text(row.status, lang_);
        case 2:
          return row.path;
        case 3:
          return QString::fromStdString(row.reason);
        default:
          return {};
      }
    }
    if (role == Qt::ToolTipRole && index.column() == 2) return row.path;
    if (role == Qt::BackgroundRole) {
      if (row.status == "new") return QColor(QStringLiteral("#eef8ef"));
      if (row.status == "invalid") return QColor(QStringLiteral("#ffecef"));
      // Every status besides new and invalid shares this colour.
      return QColor(QStringLiteral("#fff6d8"));
    }
    return {};
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The order must match the columns in data().
    static constexpr std::string_view keys[] = {
        text_key("scan_preview_use"), text_key("scan_preview_status"), text_key("scan_column_path"),
        text_key("scan_preview_reason")};
    return section >= 0 && section < 4 ? text(lang_, keys[section]) : QVariant();
  }

  void toggle(int row) {
    // Out-of-range rows are ignored as well, so callers can pass a row on unchecked.
    if (row < 0 || row >= rowCount() || preview_.rows[std::size_t(row)].status != "new") return;
    ticked_[std::size_t(row)] = !ticked_[std::size_t(row)];
    // Only the tick cell depends on the tick, so only that cell is announced for redrawing.
    emit dataChanged(index(row, 0), index(row, 0));
  }

  QStringList ticked_paths() const {
    QStringList out;
    for (std::size_t i = 0; i < preview_.rows.size(); ++i)
      if (ticked_[i]) out << preview_.rows[i].path;
    return out;
  }
  const ImportPreview& preview() const { return preview_; }

 private:
  ImportPreview preview_;
  QString lang_;
  std::vector<bool> ticked_;
};

ImportPreviewDialog::ImportPreviewDialog(ImportPreview preview, const QString& lang,
                                         Dialogs& dialogs, QWidget* owner)
    : QDialog(owner), lang_(lang), dialogs_(dialogs) {
  setWindowTitle(text(lang_, "scan_preview_title"));
  setModal(true);
  resize(920, 520);
  // Copied first because the next line moves the preview into the model, while the intro text
  // still needs the counts. All four keys read below must be present, since at() throws for a
  // missing one.
  const std::map<std::string, int> counts = preview.counts;
  model_ = new PreviewRowsModel(std::move(preview), lang_, this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  intro_label = new QLabel(text_filled(lang_, "scan_preview_intro",
                                       {{"new", counts.at("new")},
                                        {"known", counts.at("known")},
                                        {"duplicate", counts.at("duplicate")},
                                        {"invalid", counts.at("invalid")}}),
                           this);
  QFont bold = intro_label->font();
  bold.setBold(true);
  intro_label->setFont(bold);
  layout->addWidget(intro_label);

  table = new QTableView(this);
  table->setModel(model_);
  table->setAccessibleName(text(lang_, "scan_preview_table"));
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->hide();
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  const int widths[] = {70, 130, 500, 210};
  for (int c = 0; c < 4; ++c) table->setColumnWidth(c, widths[c]);
  layout->addSpacing(8);
  layout->addWidget(table, 1);

  auto* buttons = new QHBoxLayout;
  import_button = new QPushButton(text(lang_, "scan_preview_import"), this);
  // Set once and not updated by toggle(). The button starts disabled only when no row is new, and
  // then no later toggle could tick one; if the person unticks everything, it stays enabled and
  // accept_ticked() handles the empty choice.
  import_button->setEnabled(!model_->ticked_paths().isEmpty());
  close_button = new QPushButton(text(lang_, "close"), this);
  buttons->addWidget(import_button);
  buttons->addStretch(1);
  buttons->addWidget(close_button);
  layout->addSpacing(8);
  layout->addLayout(buttons);

  // Key presses go to the table while it has the focus, so the dialog has to watch them there
  // through eventFilter().
  table->installEventFilter(this);
  connect(table, &QTableView::clicked, this, [this](const QModelIndex& index) {
    if (index.column() == 0) toggle(index.row());
  });
  connect(import_button, &QPushButton::clicked, this, [this] { accept_ticked(); });
  connect(close_button, &QPushButton::clicked, this, [this] { reject(); });
}

QStringList ImportPreviewDialog::ticked_paths() const { return model_->ticked_paths(); }

void ImportPreviewDialog::toggle(int row) { model_->toggle(row); }

// Flips each selected row on its own instead of giving all the same state: a ticked and an
// unticked row swap their ticks. Selected rows that are not new stay as they are.
void ImportPreviewDialog::toggle_selected() {
  for (const QModelIndex& index : table->selectionModel()->selectedRows()) toggle(index.row());
}

void ImportPreviewDialog::accept_ticked() {
  const QStringList paths = ticked_paths();
  if (paths.isEmpty()) {
    dialogs_.show_info(text(lang_, "scan_preview_title"), text(lang_, "scan_preview_none_selected"),
                       this);
    return;
  }
  // Stored before accept() ends the dialog, so the paths are ready for whoever reacts to its
  // closing. The close button goes through reject() and leaves accepted_ empty.
  accepted_ = paths;
  accept();
}

bool ImportPreviewDialog::eventFilter(QObject* watched, QEvent* event) {
  // The table would take the space key for its own selection; here it ticks.
  if (watched == table && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
    toggle_selected();
    // Returning true stops the event here, so the table never sees the key and the selection stays
    // as it was.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace sonvale
