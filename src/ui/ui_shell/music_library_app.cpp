/*
 * Builds the main window and ties its controls to the session, the command registry, the job queue
 * and the controllers. The constructor loads the settings, builds the controls, installs the
 * subsystems and only then reads the catalog and starts the timers. Timers and most buttons act
 * through command ids, so the window does not need to know which controller answers. Status texts
 * from the session and from jobs meet in set_status, which feeds both the status line and the
 * dialogs. Leaving goes through close_app, which saves settings, ends playback and drains the job
 * queue before it quits.
 */
#include "ui/ui_shell/music_library_app.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/foundation/app_log.h"
#include "core/foundation/atomic_file.h"
#include "core/foundation/build_constants.h"
#include "core/foundation/paths.h"
#include "core/scoring/quality_profiles.h"
#include "core/table/columns.h"
#include "ui/playback/playback_controller.h"
#include "ui/playback/player_bar.h"
#include "ui/table/catalog_table_model.h"
#include "ui/ui_shell/controller_context.h"
#include "ui/ui_shell/log_window.h"
#include "ui/ui_shell/on_worker.h"
#include "ui/ui_shell/popups.h"
#include "ui/ui_shell/qt_dialogs.h"
#include "ui/ui_shell/result_table_window.h"
#include "ui/ui_shell/status_line.h"
#include "ui/ui_shell/tooltip.h"

namespace sonvale {

namespace {

// Sizes a control by text rather than by a fixed width, so it follows the font in use. With an
// average character width of 6 pixels, three characters give 6 * 3 + 12 = 30 pixels.
int char_width(const QWidget* w, int characters) {
  return w->fontMetrics().averageCharWidth() * characters + 12;
}

}  // namespace

// The table of the window as controllers see it.
class WindowRecordView : public RecordView {
 public:
  // Keeps just the window reference and looks up the table or the playback controller at each
  // call. That is why the constructor can create it before the table exists; calling its methods
  // needs table() and, for playing_record, playback() to be set by then.
  explicit WindowRecordView(MusicLibraryApp& app) : app_(app) {}
  std::vector<Record*> selected_records() const override { return app_.table().selected_records(); }
  // Hands out a reference to the table's own list, not a copy. Refiltering can change that list,
  // so a caller that refilters while looping over it needs its own copy.
  const std::vector<Record*>& visible_records() const override {
    return app_.table().state().visible_records;
  }
  void select_identities(const std::vector<std::string>& identities,
                         const std::string& focus) override {
    app_.table().select_records_by_keys(identities, focus);
  }
  void select_records(const std::vector<Record*>& records, const Record* focus) override {
    app_.table().select_records(records, focus);
  }
  void refilter() override { app_.table().apply_filter(); }
  void refilter_after_marks() override { app_.table().refilter_after_marks(); }
  void select_record(const Record& record) override { app_.table().select_record_in_tree(record); }
  Record* playing_record() const override { return app_.playback().playing_record(); }

 private:
  MusicLibraryApp& app_;
};

// The order of the steps matters here. The dialogs and the record view must exist before
// install_subsystems, because controller_context dereferences both, and the table must exist
// before the session's signal is connected to it.
MusicLibraryApp::MusicLibraryApp(AppOptions options)
    : QMainWindow(nullptr),
      session_(std::make_unique<Session>()),
      command_registry_(new CommandRegistry(this)),
      jobs_(new JobQueue(this)) {
  dialogs_ = std::move(options.dialogs);
  if (!dialogs_) {
    dialogs_ = std::make_unique<QtDialogs>(this);
  }
  record_view_ = std::make_unique<WindowRecordView>(*this);
  catalog_table_ = new CatalogTable(*this, *session_, ui_);
  connect(session_.get(), &Session::status_text, this, &MusicLibraryApp::set_status);
  // A job's progress line (such as a catalog held by another program) shows in the status line.
  connect(jobs_, &JobQueue::job_progress, this,
          [this](quint64, const QString& text) { set_status(text); });
  connect(session_.get(), &Session::records_changed, catalog_table_,
          &CatalogTable::records_changed);
  // Settings come first because the language and the table state are both taken from them, and the
  // labels built later get their texts through t() in the chosen language. A status text sent this
  // early finds no status line yet, which show_status_text allows for.
  session_->settings().load();
  session_->set_language_choice(
      setting_text(session_->settings().map(), settings_keys::language, QStringLiteral("auto")));
  // Dialogs passed in through the options may be of another class; the cast then gives null, and
  // neither the language nor the status callback is set on them.
  if (auto* real = dynamic_cast<QtDialogs*>(dialogs_.get())) {
    // The session decides the language, however it changes (the menu, a new working folder);
    // the question buttons and validation texts follow it from here alone.
    real->set_language(session_->lang());
    connect(session_.get(), &Session::language_changed, this,
            [this, real] { real->set_language(session_->lang()); });
    // Controllers tell the person through the dialogs; their status texts land in the window.
    real->set_status_callback([this](const QString& text) { show_status_text(text); });
  }

  setWindowTitle(APP_NAME);
  resize(1320, 780);
  setMinimumSize(960, 580);
  catalog_table_->init_state_from_settings();
  register_builtin_commands();
  _setup_style();
  _apply_icon();
  _build_ui();
  install_subsystems();
  _build_menu();
  // Only these four filter keys are accepted. Any other value in the table state, for example
  // "liked", becomes "all" before load_records runs, so the first listing starts from a known
  // filter.
  if (catalog_table_->state().curation_filter_key != "all" &&
      catalog_table_->state().curation_filter_key != "reject" &&
      catalog_table_->state().curation_filter_key != "neutral" &&
      catalog_table_->state().curation_filter_key != "favorite")
    catalog_table_->state().curation_filter_key = "all";
  load_records();
  update_working_folder_label();
  schedule_start_timers(options.start_timers);
  // A filter on the application sees the events of all its widgets, so it goes in after the
  // controls and subsystems are built. Both close_app and the destructor take it out; removing it
  // twice does no harm in Qt.
  qApp->installEventFilter(this);
}

// These are the commands the window and its table answer themselves. The lambdas read
// catalog_table_ when they run, not when they are registered.
void MusicLibraryApp::register_builtin_commands() {
  const std::pair<CommandId, Command> builtin[] = {
      {CommandId::load_records, [this] { load_records(); }},
      {CommandId::choose_working_folder, [this] { choose_working_folder(); }},
      {CommandId::close_app, [this] { close_app(); }},
      {CommandId::show_log_window, [this] { show_log_window(); }},
      {CommandId::show_row_color_legend, [this] { catalog_table_->show_row_color_legend(); }},
      {CommandId::rebuild_search_index_action,
       [this] { catalog_table_->rebuild_search_index_action(); }},
  };
  for (const auto& [id, command] : builtin) register_command(id, command);
}

void MusicLibraryApp::register_command(CommandId id, Command command) {
  command_registry_->define(id, std::move(command));
}

// Passes on the window's own shared objects, so every context made here refers to the same
// session, dialogs, registry, queue and record view.
ControllerContext MusicLibraryApp::controller_context() {
  return {*session_, *dialogs_, *command_registry_, *jobs_, *record_view_, this};
}

MusicLibraryApp::~MusicLibraryApp() {
  // The application object can already be gone when the window is destroyed, hence the test.
  if (qApp) qApp->removeEventFilter(this);
  // Controllers first: they hold references into the session and the queue.
  for (QObject* c : controllers_) delete c;
}

// Changes the font of the whole application, not just of this window. It has to run before
// _build_ui, because char_width and the height of the details pane are measured from the font at
// that moment.
void MusicLibraryApp::_setup_style() {
  // The window's sizes are laid out for a 9-point interface font.
  QFont font = QApplication::font();
  font.setPointSize(9);
  QApplication::setFont(font);
  // The toolkit has no "classic" theme here: its default style stays.
}

void MusicLibraryApp::_apply_icon() { apply_child_icon(this); }

// Used for this window and for the popups and windows it opens. Without an icon file the window
// keeps the icon it has.
void MusicLibraryApp::apply_child_icon(QWidget* window) const {
  const QString icon = paths()->ICON_PATH;
  if (QFileInfo(icon).isFile()) {
    const QIcon i(icon);
    if (!i.isNull()) window->setWindowIcon(i);
  }
}

// Stacks the parts from top to bottom. Only the table pane has a stretch factor, so it takes the
// extra height when the window grows. name_controls comes last, when the controls it names exist.
void MusicLibraryApp::_build_ui() {
  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(build_current_file_line());
  layout->addWidget(build_toolbar());
  layout->addWidget(build_player_bar());
  layout->addWidget(build_table_pane(), 1);
  ui_.status_label = new StatusLine(t("ready"));
  ui_.status_label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  ui_.status_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  ui_.status_label->setContentsMargins(6, 2, 6, 2);
  layout->addWidget(ui_.status_label);
  setCentralWidget(central);
  name_controls();
}

QWidget* MusicLibraryApp::build_current_file_line() {
  auto* line = new QWidget;
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(8, 4, 8, 0);
  row->setSpacing(0);
  ui_.current_file_label = new QLabel(t("current_file_none"));
  ui_.current_file_label->setFont(bold_font(10));
  ui_.current_file_label->setMinimumWidth(80);
  // With the Ignored policy the label's text does not count towards the layout's width, so a long
  // file name cannot push the window wider; the stretch of 1 below gives the label whatever room
  // is left.
  ui_.current_file_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(ui_.current_file_label, 1);
  ui_.working_folder_label = new QLabel;
  row->addSpacing(8);
  row->addWidget(ui_.working_folder_label);
  row->addSpacing(4);
  // The tooltip takes a function instead of a fixed text, so the path can be read afresh after the
  // working folder changes.
  attach_tooltip(ui_.working_folder_label, [] { return paths()->ROOT; });
  ui_.working_folder_button = new QPushButton(QStringLiteral("..."));
  ui_.working_folder_button->setFixedWidth(char_width(ui_.working_folder_button, 3));
  attach_tooltip(ui_.working_folder_button, [this] { return t("working_folder_prompt"); });
  connect(ui_.working_folder_button, &QPushButton::clicked, this,
          &MusicLibraryApp::choose_working_folder);
  row->addWidget(ui_.working_folder_button);
  return line;
}

// build_toolbar: ui/table/toolbar.cpp

QWidget* MusicLibraryApp::build_player_bar() {
  // The pause and autoplay buttons are read from ui_ at this point, so they must be made earlier;
  // _build_ui calls build_toolbar before this method. The bar reaches the window only through the
  // three callbacks.
  auto* bar = new PlayerBar(
      *session_, {ui_.pause_button, ui_.autoplay_button},
      {[this](const Record* record, const QString& path) { update_current_file(record, path); },
       [this] { return show_loading_popup(); },
       [this](const QString& message) { return show_progress_popup(message); }});
  // The bar's inner controls are also published in ui_, where other window code finds them;
  // close_app reads the volume from there.
  ui_.player_bar = bar;
  ui_.position_label = bar->position_label();
  ui_.position_slider = bar->position_slider();
  ui_.volume_label = bar->volume_label();
  ui_.volume_slider = bar->volume_slider();
  ui_.tone_canvas = bar->tone_canvas();
  return bar;
}

QWidget* MusicLibraryApp::build_table_pane() {
  auto* holder = new QWidget;
  auto* outer = new QVBoxLayout(holder);
  outer->setContentsMargins(8, 0, 8, 6);
  ui_.pane = new QSplitter(Qt::Vertical);
  ui_.tree = new QTableView;
  ui_.table_model = new CatalogTableModel(this, ui_.tree);
  ui_.tree->setModel(ui_.table_model);
  ui_.tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  ui_.tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ui_.tree->verticalHeader()->hide();
  ui_.tree->verticalHeader()->setDefaultSectionSize(24);
  ui_.tree->verticalHeader()->setMinimumSectionSize(24);
  ui_.tree->setShowGrid(false);
  ui_.tree->setWordWrap(false);
  ui_.tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  ui_.tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ui_.tree->horizontalHeader()->setMinimumSectionSize(50);
  ui_.tree->horizontalHeader()->setSectionsClickable(true);
  ui_.tree->horizontalHeader()->setHighlightSections(false);
  ui_.tree->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
  catalog_table_->apply_stored_column_widths();
  // The header reports the logical column, which stays the same when columns are moved on screen.
  // It indexes COLUMNS directly, so the model's columns must keep the order of COLUMNS.
  connect(ui_.tree->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    catalog_table_->sort_by(std::string(COLUMNS[std::size_t(column)].key));
  });
  // A right click beyond the last column gives the index -1, which is passed on as it is, so the
  // menu code has to expect it.
  connect(ui_.tree->horizontalHeader(), &QHeaderView::customContextMenuRequested, this,
          [this](const QPoint& p) {
            catalog_table_->show_column_header_menu(
                ui_.tree->horizontalHeader()->mapToGlobal(p),
                ui_.tree->horizontalHeader()->logicalIndexAt(p));
          });
  // The selection model comes into being with setModel, so this connection must follow it. Setting
  // another model would bring a new selection model and leave this connection behind on the old
  // one.
  connect(ui_.tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { catalog_table_->update_details(); });
  // The clicked index is not used: the command works from the selection, which the first click of
  // the pair has already set.
  connect(ui_.tree, &QTableView::doubleClicked, this,
          [this] { run_command(CommandId::play_selected); });
  // In a Qt scroll area the mouse events go to the viewport, not to the view itself, so the filter
  // is installed there for both the table and its header.
  ui_.tree->viewport()->installEventFilter(this);
  ui_.tree->horizontalHeader()->viewport()->installEventFilter(this);
  ui_.pane->addWidget(ui_.tree);

  auto* lower = new QWidget;
  auto* lower_layout = new QVBoxLayout(lower);
  lower_layout->setContentsMargins(0, 6, 0, 0);
  ui_.details = new QTreeWidget;
  ui_.details->setColumnCount(2);
  ui_.details->setHeaderLabels({t("field"), t("value")});
  ui_.details->setRootIsDecorated(false);
  ui_.details->header()->setMinimumSectionSize(120);
  ui_.details->setColumnWidth(0, 190);
  ui_.details->setColumnWidth(1, 900);
  ui_.details->header()->setStretchLastSection(false);
  ui_.details->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Room for eight text lines plus 30 pixels: with a line height of 15 that is 8 * 15 + 30 = 150
  // pixels.
  ui_.details->setMinimumHeight(ui_.details->fontMetrics().height() * 8 + 30);
  lower_layout->addWidget(ui_.details);
  ui_.pane->addWidget(lower);
  ui_.pane->setStretchFactor(0, 5);
  ui_.pane->setStretchFactor(1, 1);
  ui_.pane->setChildrenCollapsible(false);
  outer->addWidget(ui_.pane);
  return holder;
}

// With `start` false nothing is scheduled and tick_timer_ stays null, which close_app checks for.
void MusicLibraryApp::schedule_start_timers(bool start) {
  if (!start) return;
  tick_timer_ = new QTimer(this);
  tick_timer_->setInterval(250);
  connect(tick_timer_, &QTimer::timeout, this, [this] { run_command(CommandId::_player_tick); });
  // The first tick runs by hand as the timer starts, at about 250 ms; waiting for the timer alone
  // would delay it to about 500 ms. The later single shots are spread out so the start-up checks
  // do not all begin together.
  QTimer::singleShot(250, this, [this] {
    tick_timer_->start();
    run_command(CommandId::_player_tick);
  });
  QTimer::singleShot(1200, this, [this] { run_command(CommandId::check_for_updates_on_start); });
  QTimer::singleShot(1800, this,
                     [this] { run_command(CommandId::check_catalog_recovery_sources_on_start); });
  QTimer::singleShot(2400, this, [this] { remove_abandoned_writes(); });
}

// Writes cut short by a killed program leave their temporary files in the cache folder; the
// ones nothing has touched for an hour go, on a worker, and the log says which.
void MusicLibraryApp::remove_abandoned_writes() {
  constexpr qint64 kAbandonedAfterSeconds = 3600;
  // The path is copied here and captured by value, so a change of working folder during the sweep
  // cannot redirect the worker.
  const QString folder = paths()->CACHE_DIR;
  // The result type is spelled out because it cannot be deduced from lambdas. The log lines are
  // written back on the event loop, not on the worker.
  on_worker<QStringList>(
      this, [folder] { return remove_abandoned_temporaries(folder, kAbandonedAfterSeconds); },
      [](const QStringList& removed) {
        for (const QString& path : removed)
          append_app_log(QStringLiteral("removed the temporary file of an unfinished write: ") +
                         path);
      });
}

void MusicLibraryApp::run_command(CommandId id) { command_registry_->run(id); }

// A toolbar button triggers its command's shared action and is enabled exactly when it is:
// a button whose command is not built stays visible but cannot be pressed.
void MusicLibraryApp::bind_button(QPushButton* button, CommandId id) {
  QAction* action = command_registry_->action(id);
  // The changed signal reports later changes only, so the present state is copied first.
  button->setEnabled(action->isEnabled());
  connect(button, &QPushButton::clicked, action, &QAction::trigger);
  // The button is the context of this connection, so it ends with the button and the captured
  // pointer is not used afterwards.
  connect(action, &QAction::changed, button,
          [button, action] { button->setEnabled(action->isEnabled()); });
}

// The callback given to the real dialogs calls show_status_text instead of this method, which
// itself forwards to the dialogs and could otherwise be called in a circle.
void MusicLibraryApp::set_status(const QString& value) {
  show_status_text(value);
  dialogs_->set_status(value);  // the scripted dialogs of the tests record it
}

void MusicLibraryApp::show_status_text(const QString& value) {
  if (ui_.status_label) ui_.status_label->set_full_text(value);
}

QString MusicLibraryApp::status_text() const {
  return ui_.status_label ? ui_.status_label->full_text() : QString();
}

// The popup belongs to the window and is not deleted when closed, so a caller that is done with it
// should delete it; otherwise it lives as long as the window.
LoadingPopup* MusicLibraryApp::show_loading_popup() {
  auto* popup = new LoadingPopup(this, APP_NAME, t("loading"));
  apply_child_icon(popup);
  present_popup(popup);
  return popup;
}

ProgressPopup* MusicLibraryApp::show_progress_popup(const QString& message) {
  auto* popup = new ProgressPopup(this, APP_NAME, message);
  apply_child_icon(popup);
  present_popup(popup);
  return popup;
}

// Shown without a nested event loop, so the call returns at once and the main window stays usable.
ResultTableWindow* MusicLibraryApp::show_table_window(const QString& title,
                                                      std::vector<ResultColumn> columns,
                                                      std::vector<QStringList> rows) {
  auto* window =
      new ResultTableWindow(this, title, std::move(columns), std::move(rows), t("close"));
  apply_child_icon(window);
  window->show();
  window->raise();
  return window;
}

void MusicLibraryApp::show_log_window() {
  auto* window = LogWindow::open(session_->lang(), paths()->APP_LOG_PATH, this);
  apply_child_icon(window);
}

// The flag is set before any work, so a second request, such as a close event during the wait for
// the queue, returns immediately. Column state and volume are set before the flush that writes
// them, and playback stops before the wait, so sound does not go on while queued jobs finish.
void MusicLibraryApp::close_app() {
  if (closing_) return;
  closing_ = true;
  catalog_table_->save_column_state();
  // Falls back to 80 when the player bar was not built.
  session_->settings().set_int(settings_keys::volume,
                               ui_.volume_slider ? ui_.volume_slider->value() : 80);
  // A failed save is told in the status line and the log; closing goes on.
  (void)session_->settings().flush();
  run_command(CommandId::stop_audio);
  run_command(CommandId::end_own_ffplay_processes);
  // Catalog writes still queued (a curation click just before closing) are not lost.
  jobs_->wait_idle();
  if (tick_timer_) tick_timer_->stop();
  qApp->removeEventFilter(this);
  // Hiding comes before quit: where quit first asks visible windows to close, an ignored close
  // event would cancel it, and closeEvent here ignores each one. Deletion is deferred because this
  // method may be running inside that very event.
  hide();
  deleteLater();
  QApplication::quit();
}

// Ignoring the event keeps Qt from closing the window by itself; close_app hides it once settings
// and queued jobs are dealt with.
void MusicLibraryApp::closeEvent(QCloseEvent* event) {
  event->ignore();
  close_app();
}

}  // namespace sonvale
