/*
 * Lets the user choose what to scan, walks the folders on a pool thread and fills the table while
 * the walk runs. Form changes are saved to the settings at once and decide the roots that start()
 * walks. Each scan gets its own ScanControl, through which the window pauses or stops the walk,
 * and its own ScanMailbox, through which rows, progress and the final totals come back to
 * add_found_paths, update_progress and finish_scan. Closing the window cuts both links, and
 * closed_ makes those three methods ignore calls that still arrive.
 */
#include "ui/local_music/local_music_scan_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QThreadPool>
#include <QVBoxLayout>

#include "core/foundation/app_log.h"
#include "core/foundation/paths.h"
#include "core/foundation/settings_store.h"
#include "core/foundation/texts.h"
#include "core/local_music/scan_log.h"
#include "core/local_music/scan_scope.h"
#include "ui/local_music/found_files_model.h"
#include "ui/local_music/found_files_sink.h"
#include "ui/local_music/local_music_controller.h"
#include "ui/local_music/scan_mailbox.h"
#include "ui/ui_shell/dialogs.h"

namespace sonvale {

namespace {

// The index must be below SCAN_SCOPES.size(), as nothing is checked here. The length is passed
// along because a string_view need not end in a null character.
QString scope_key(std::size_t i) {
  const std::string_view key = SCAN_SCOPES[i].key;
  return QString::fromLatin1(key.data(), qsizetype(key.size()));
}

}  // namespace

// The language is read once, so an open window keeps it. Ownership lies with the main window if
// there is one, and closing deletes the window.
LocalMusicScanWindow::LocalMusicScanWindow(LocalMusicController& controller, QWidget* main_window)
    : QWidget(main_window, Qt::Window), controller_(controller), lang_(controller.lang()) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(text(lang_, "local_scan_title"));
  resize(980, 640);
  build_ui();
  // The form is filled from the settings before any change can save it back.
  restoring_ = true;
  const SettingsStore& settings = controller_.settings();
  const QString stored_path = settings.text(settings_keys::local_scan_path);
  path_entry->setText(stored_path);
  recursive_check->setChecked(settings.flag(settings_keys::local_scan_recursive, true));
  exclude_system_check->setChecked(settings.flag(settings_keys::local_scan_exclude_system, true));
  set_scope(initial_scan_scope(
      settings.text(settings_keys::local_scan_scope, QStringLiteral("windows")), stored_path));
  restoring_ = false;
  // Needed here because on_scope_changed did nothing while the form was being filled.
  refresh_active_roots();
}

// Covers deletion without a close event, for instance by the parent. After a normal close this is
// a harmless second call.
LocalMusicScanWindow::~LocalMusicScanWindow() { stop_worker(); }

// Signals are connected at the very end, so changes made while building, such as the combo box
// selecting its first item, do not reach on_scope_changed and overwrite the settings.
void LocalMusicScanWindow::build_ui() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);

  auto* row1 = new QHBoxLayout;
  auto* scope_label = new QLabel(text(lang_, "scan_scope"), this);
  scope_combo = new QComboBox(this);
  // Items follow the order of SCAN_SCOPES, because set_scope and selected_scope use the combo
  // index as an index into that table.
  for (const ScanScope& scope : SCAN_SCOPES) scope_combo->addItem(text(lang_, scope.label_key));
  scope_combo->setMinimumContentsLength(24);
  scope_combo->setAccessibleName(text(lang_, "scan_scope"));
  scope_label->setBuddy(scope_combo);
  path_entry = new QLineEdit(this);
  path_entry->setAccessibleName(text(lang_, "scan_path_field"));
  choose_button = new QPushButton(text(lang_, "scan_choose_folder"), this);
  row1->addWidget(scope_label);
  row1->addWidget(scope_combo);
  row1->addWidget(path_entry, 1);
  row1->addWidget(choose_button);
  layout->addLayout(row1);

  auto* row2 = new QHBoxLayout;
  recursive_check = new QCheckBox(text(lang_, "scan_recursive"), this);
  exclude_system_check = new QCheckBox(text(lang_, "scan_exclude_system"), this);
  row2->addWidget(recursive_check);
  row2->addWidget(exclude_system_check);
  row2->addStretch(1);
  layout->addSpacing(6);
  layout->addLayout(row2);

  active_roots_label = new QLabel(this);
  active_roots_label->setStyleSheet(QStringLiteral("color: #0645ad"));
  active_roots_label->setWordWrap(true);
  layout->addWidget(active_roots_label);

  progress_bar = new QProgressBar(this);
  progress_bar->setAccessibleName(text(lang_, "scan_progress"));
  // A range of 0 to 1 with value 0 shows an empty bar. A range of 0 to 0 would show Qt's busy
  // animation instead.
  progress_bar->setRange(0, 1);
  progress_bar->setValue(0);
  layout->addSpacing(8);
  layout->addWidget(progress_bar);
  layout->addSpacing(4);
  found_label = new QLabel(text_filled(lang_, "scan_found", {{"count", 0}}), this);
  current_label = new QLabel(this);
  // File paths are shown here, and a name containing something like <b> must not be read as rich
  // text.
  current_label->setTextFormat(Qt::PlainText);
  layout->addWidget(found_label);
  layout->addWidget(current_label);

  model_ = new FoundFilesModel(lang_, this);
  found_table = new QTableView(this);
  found_table->setModel(model_);
  found_table->setAccessibleName(text(lang_, "scan_found_table"));
  found_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  found_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  found_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  found_table->verticalHeader()->hide();
  // Rows are one line each: a fixed height lets the view skip measuring thousands of them.
  found_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  found_table->setColumnWidth(0, 650);
  found_table->setColumnWidth(1, 90);
  found_table->setColumnWidth(2, 150);
  layout->addSpacing(8);
  layout->addWidget(found_table, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(6);
  start_button = new QPushButton(text(lang_, "scan_start"), this);
  cancel_button = new QPushButton(text(lang_, "scan_cancel"), this);
  pause_button = new QPushButton(text(lang_, "scan_pause"), this);
  import_button = new QPushButton(text(lang_, "scan_import"), this);
  close_button = new QPushButton(text(lang_, "close"), this);
  cancel_button->setEnabled(false);
  pause_button->setEnabled(false);
  import_button->setEnabled(false);
  for (QPushButton* b : {start_button, cancel_button, pause_button, import_button})
    buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(close_button);
  layout->addLayout(buttons);

  connect(scope_combo, &QComboBox::currentIndexChanged, this, [this] { on_scope_changed(); });
  // textChanged fires on each edit, so the path is saved and the roots are worked out again with
  // every keystroke.
  connect(path_entry, &QLineEdit::textChanged, this, [this] { on_scope_changed(); });
  connect(recursive_check, &QCheckBox::toggled, this, [this] { on_scope_changed(); });
  connect(exclude_system_check, &QCheckBox::toggled, this, [this] { on_scope_changed(); });
  connect(choose_button, &QPushButton::clicked, this, [this] { choose_folder(); });
  connect(start_button, &QPushButton::clicked, this, [this] { start(); });
  connect(cancel_button, &QPushButton::clicked, this, [this] { cancel(); });
  connect(pause_button, &QPushButton::clicked, this, [this] { toggle_pause(); });
  connect(import_button, &QPushButton::clicked, this, [this] { import_selection(); });
  connect(close_button, &QPushButton::clicked, this, [this] { close(); });
}

// An unknown key matches no entry and leaves the current choice as it is.
void LocalMusicScanWindow::set_scope(const QString& key) {
  for (std::size_t i = 0; i < SCAN_SCOPES.size(); ++i)
    if (scope_key(i) == key) scope_combo->setCurrentIndex(int(i));
}

QString LocalMusicScanWindow::selected_scope() const {
  const int index = scope_combo->currentIndex();
  // The combo index is -1 when nothing is selected, so the default scope stands in for it.
  if (index < 0 || index >= int(SCAN_SCOPES.size())) return QStringLiteral("windows");
  return scope_key(std::size_t(index));
}

void LocalMusicScanWindow::save_scope() {
  SettingsStore& settings = controller_.settings();
  settings.set_text(settings_keys::local_scan_scope, selected_scope());
  // The path is stored as typed. Trimming happens only where it is used, in roots() and
  // choose_folder().
  settings.set_text(settings_keys::local_scan_path, path_entry->text());
  settings.set_flag(settings_keys::local_scan_recursive, recursive_check->isChecked());
  settings.set_flag(settings_keys::local_scan_exclude_system, exclude_system_check->isChecked());
}

void LocalMusicScanWindow::on_scope_changed() {
  // Without this check, filling in the stored path in the constructor would save the combo box's
  // first scope over the stored one before that had been read.
  if (restoring_) return;
  save_scope();
  refresh_active_roots();
}

// Uses the same roots() as start(), so the label names the folders a scan started now would walk.
void LocalMusicScanWindow::refresh_active_roots() {
  const QStringList list = roots();
  active_roots_label->setText(text_filled(
      lang_, "scan_active_roots",
      {{"roots", list.isEmpty() ? QStringLiteral("-") : list.join(QStringLiteral("; "))}}));
}

void LocalMusicScanWindow::choose_folder() {
  const QString current = path_entry->text().trimmed();
  const QString start_dir = current.isEmpty() ? paths()->ROOT : current;
  const QString chosen =
      controller_.dialogs().choose_folder(text(lang_, "scan_choose_folder"), start_dir, this);
  if (chosen.isEmpty()) return;
  // Scope and path change together. With saving held back, the new scope is never stored with the
  // old path.
  restoring_ = true;
  set_scope(QStringLiteral("folder"));
  path_entry->setText(QDir::toNativeSeparators(chosen));
  restoring_ = false;
  // Called directly, since the setters were muted and would send no signal anyway if their values
  // stayed the same.
  on_scope_changed();
}

QStringList LocalMusicScanWindow::roots() const {
  return common_music_roots(selected_scope(), path_entry->text().trimmed());
}

void LocalMusicScanWindow::set_line_and_status(const QString& line) {
  current_label->setText(line);
  controller_.dialogs().set_status(line);
}

void LocalMusicScanWindow::start() {
  if (running_) return;
  const QStringList list = roots();
  if (list.isEmpty()) {
    // Only a scope that depends on the path field gets the warning. With other scopes an empty
    // list ends the start silently.
    if (scope_uses_path(selected_scope()))
      controller_.dialogs().show_warning(text(lang_, "local_scan_title"),
                                         text(lang_, "scan_folder_required"), this);
    return;
  }
  save_scope();
  // Cuts off the previous scan's control and mailbox before they are replaced, so nothing late
  // from it can enter the new list.
  stop_worker();
  // A new object is needed because stop_worker leaves the old one marked as stopped, and an old
  // worker may still hold it.
  control_ = std::make_shared<ScanControl>();
  mailbox_ = std::make_shared<ScanMailbox>(this);
  running_ = true;
  // found_ and the model hold the same files in the same order, so they are cleared and filled
  // together.
  found_.clear();
  model_->clear();
  import_button->setEnabled(false);
  start_button->setEnabled(false);
  cancel_button->setEnabled(true);
  pause_button->setEnabled(true);
  pause_button->setText(text(lang_, "scan_pause"));
  progress_bar->setRange(0, 1);
  progress_bar->setValue(0);
  found_label->setText(text_filled(lang_, "scan_found", {{"count", 0}}));
  set_line_and_status(text(lang_, "scan_running"));

  const ScanOptions options{recursive_check->isChecked(), exclude_system_check->isChecked()};
  const auto py_bool = [](bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); };
  append_app_log(QStringLiteral("Lokale Suche startet: roots=") + list.join(QStringLiteral("; ")) +
                 QStringLiteral(" recursive=") + py_bool(options.recursive) +
                 QStringLiteral(" exclude_system=") + py_bool(options.exclude_system));
  started_at_ = monotonic_seconds();
  std::vector<std::string> native;
  // toStdString gives UTF-8, so non-ASCII folder names keep their characters.
  for (const QString& root : list) native.push_back(root.toStdString());
  // The task shares ownership of control and mailbox, so both outlive the window if need be. The
  // window itself is a raw pointer, meant for use only in calls delivered through the mailbox.
  QThreadPool::globalInstance()->start([control = control_, mailbox = mailbox_, window = this,
                                        native, list, options] {
    FoundFilesSink sink(
        mailbox,
        [window](std::vector<FoundFile> rows) { window->add_found_paths(std::move(rows)); },
        [window](const ScanProgress& progress) { window->update_progress(progress); });
    const ScanTotals totals = walk_music_folders(native, options, *control, sink);
    // After a close there is no window to report to, so the totals are dropped.
    if (control->window_gone) return;
    mailbox->post([window, totals, list, options] { window->finish_scan(totals, list, options); });
  });
}

void LocalMusicScanWindow::update_progress(const ScanProgress& progress) {
  if (closed_) return;
  const ScanProgressView view =
      scan_progress_view(progress, monotonic_seconds() - started_at_, lang_);
  // The range must come first, because QProgressBar ignores a value outside its current range: 50
  // would be lost while the range is still 0 to 1.
  progress_bar->setRange(0, view.maximum);
  progress_bar->setValue(view.value);
  found_label->setText(view.found_line);
  // Without a new line the label keeps its previous text.
  if (view.current_line) current_label->setText(*view.current_line);
}

void LocalMusicScanWindow::add_found_paths(std::vector<FoundFile> rows) {
  if (closed_) return;
  // The paths are copied before the rows are moved into the model, which leaves `rows` unusable.
  for (const FoundFile& row : rows) found_ << row.path;
  model_->append(std::move(rows));
}

// Runs for scans that reached their end and for cancelled ones. Both put the buttons back, are
// logged and emit scan_finished.
void LocalMusicScanWindow::finish_scan(const ScanTotals& totals, const QStringList& list,
                                       const ScanOptions& options) {
  // Calls posted just before the window closed still arrive until it is deleted.
  if (closed_) return;
  running_ = false;
  if (control_) control_->pause = false;
  cancel_button->setEnabled(false);
  pause_button->setEnabled(false);
  pause_button->setText(text(lang_, "scan_pause"));
  start_button->setEnabled(true);
  // Depends on the files found, not on completion, so a cancelled scan with 3 files can still be
  // imported.
  import_button->setEnabled(totals.found > 0);
  set_line_and_status(text_filled(lang_, totals.cancelled ? "scan_stopped" : "scan_done",
                                  {{"found", totals.found}}));
  // Reads started_at_ and found_, which the next start() resets, so the entry is built now and
  // passed on by value.
  const ScanLogEntry entry = make_scan_log_entry(
      totals.cancelled, totals.found, totals.processed, totals.skipped, list, options.recursive,
      options.exclude_system, started_at_, monotonic_seconds(), found_);
  controller_.write_scan_log(entry);
  if (totals.found == 0)
    controller_.dialogs().show_info(text(lang_, "local_scan_title"), text(lang_, "scan_no_music"),
                                    this);
  emit scan_finished();
}

// With no rows selected, the whole list is meant.
QStringList LocalMusicScanWindow::selected_paths() const {
  QModelIndexList rows = found_table->selectionModel()->selectedRows();
  if (rows.isEmpty()) return found_;
  // selectedRows promises no table order, so the rows are sorted: picking row 7 and then row 2
  // gives 2, 7.
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList out;
  for (const QModelIndex& index : rows) out << model_->path(index.row());
  return out;
}

void LocalMusicScanWindow::import_selection() {
  const QStringList list = selected_paths();
  if (list.isEmpty()) return;
  controller_.import_selection(this, list);
}

// Only asks the walk to stop. The buttons and running_ change when finish_scan arrives with the
// totals.
void LocalMusicScanWindow::cancel() {
  if (control_) control_->stop();
}

void LocalMusicScanWindow::toggle_pause() {
  // control_ stays set after a scan has ended, so running_ is tested as well.
  if (!running_ || !control_) return;
  if (control_->pause) {
    control_->pause = false;
    pause_button->setText(text(lang_, "scan_pause"));
    set_line_and_status(text(lang_, "scan_running"));
  } else {
    // The walk's start time is not moved, so paused time counts towards the elapsed time.
    control_->pause = true;
    pause_button->setText(text(lang_, "scan_resume"));
    set_line_and_status(text(lang_, "scan_paused"));
  }
}

void LocalMusicScanWindow::stop_worker() {
  if (control_) {
    // Set before stop(): the worker tests window_gone as soon as the walk returns, and in the
    // other order it could still post its totals.
    control_->window_gone = true;
    control_->stop();
  }
  if (mailbox_) mailbox_->detach();
}

void LocalMusicScanWindow::closeEvent(QCloseEvent* event) {
  // A scan ended by closing is neither finished nor logged: nothing more reaches this window.
  stop_worker();
  // Never set back, because a closed window is deleted and not shown again.
  closed_ = true;
  running_ = false;
  event->accept();
}

}  // namespace sonvale
