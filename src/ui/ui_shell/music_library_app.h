#pragma once
// The main window: it builds the window's controls and keeps the session, the command
// registry, the job queue and one controller per subsystem. Its own operations are the
// window's (language, working folder, log, status line, popups, closing); the table is a
// CatalogTable (ui/table), everything else lives with its controller (docs/architecture.md).

#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/catalog/catalog_store.h"
#include "core/catalog/curation_marks.h"
#include "core/foundation/settings_store.h"
#include "core/foundation/texts.h"
#include "core/jobs/job_queue.h"
#include "core/session/catalog_patch.h"
#include "core/session/catalog_reload.h"
#include "core/session/command_registry.h"
#include "core/session/record_view.h"
#include "core/session/session.h"
#include "ui/table/catalog_table.h"
#include "ui/ui_shell/controller_context.h"
#include "ui/ui_shell/dialogs.h"
#include "ui/ui_shell/main_window_widgets.h"

class QPushButton;
class QTimer;

namespace sonvale {

class CurationController;
class GeneratorController;
class LoadingPopup;
class PlaybackController;
class ProgressPopup;
class ResultTableWindow;
class SearchController;
class StorageController;
struct ResultColumn;

struct AppOptions {
  std::unique_ptr<Dialogs> dialogs;  // null: real Qt dialogs
  bool start_timers = true;          // the player tick and the start-up checks
};

class MusicLibraryApp : public QMainWindow {
  Q_OBJECT

  // Made first: the controllers and the table hold references into the session.
  std::unique_ptr<Session> session_;
  CommandRegistry* command_registry_ = nullptr;
  JobQueue* jobs_ = nullptr;

 public:
  explicit MusicLibraryApp(AppOptions options = {});
  ~MusicLibraryApp() override;

  Session& session() { return *session_; }
  const Session& session() const { return *session_; }
  CommandRegistry& command_registry() { return *command_registry_; }
  JobQueue& jobs() { return *jobs_; }
  const JobQueue& jobs() const { return *jobs_; }

  // The table as controllers see it: selection, visible records, selecting by identity.
  RecordView& record_view() { return *record_view_; }

  // The window's controls, for its own parts (table, toolbar, player bar) and the tests of the
  // real window; controllers see the table through record_view().
  MainWindowWidgets& widgets() { return ui_; }
  const MainWindowWidgets& widgets() const { return ui_; }
  // The main table: filter, sort, selection, details, columns, the pointer on it (ui/table).
  CatalogTable& table() { return *catalog_table_; }
  const CatalogTable& table() const { return *catalog_table_; }

  // The playback controller (ui/playback); it holds what plays.
  PlaybackController& playback() { return *playback_; }
  const PlaybackController& playback() const { return *playback_; }
  // The storage commands (ui/storage).
  StorageController& storage() { return *storage_; }
  // Work that uses the paths of the working folder it began with; while one of these gives a
  // reason, the working folder is not changed.
  void add_folder_change_blocker(std::function<QString()> blocker);

  Dialogs& dialogs() { return *dialogs_; }
  QString t(std::string_view key) const { return session_->t(key); }

  // ---- foundation (ui_shell) ----
  void set_language(const QString& choice);
  void apply_language_text();
  void update_working_folder_label();
  void refresh_settings_from_current_root();
  void choose_working_folder();
  void show_log_window();
  void close_app();
  LoadingPopup* show_loading_popup();
  ProgressPopup* show_progress_popup(const QString& message);
  ResultTableWindow* show_table_window(const QString& title, std::vector<ResultColumn> columns,
                                       std::vector<QStringList> rows);
  void apply_child_icon(QWidget* window) const;
  void set_status(const QString& text);
  QString status_text() const;

  // ---- catalog (ui/catalog) ----
  // Reads the catalog now (at the start and in tests).
  void load_records();
  // Reads the catalog on a worker and swaps it in when it is ready (after generator runs, F5).
  void reload_records(std::function<void()> then = {});
  void enrich_runtime_fields();
  Record* record_by_identity(const std::string& key) const;
  Result<void> write_manifest_records(const std::vector<const Record*>& list);

  // ---- window (ui/table) ----
  void update_current_file(const Record* record, const QString& path = {});
  void _build_menu();

  // Commands reach the menu, toolbar and row menu through the registry's shared actions; an
  // entry whose command is not built is shown disabled.
  using Command = std::function<void()>;
  void run_command(CommandId id);
  // Defines a command (enabling its entries and buttons).
  void register_command(CommandId id, Command command);

  // ---- curation and generator runs (ui/catalog/curation_controller,
  // ui/search/generator_controller) ----
  CurationController& curation_controller() { return *curation_controller_; }
  GeneratorController& generator() { return *generator_; }
  SearchController& search() { return *search_; }
  const GeneratorController& generator() const { return *generator_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CatalogReadInputs catalog_read_inputs() const;
  void adopt_prepared_catalog(PreparedCatalog&& prepared);
  // A reload; `whole` reads the whole catalog even when a patch would do.
  void queue_reload(std::function<void()> then, bool whole);
  // False when the patch no longer fits the catalog in memory (nothing changed then).
  bool adopt_catalog_patch(CatalogPatch&& patch);
  // The rows of records replaced in place: drawn again, or made again (keeping the selection
  // and the scroll position) when one of them moved in the order or entered or left the filter.
  void show_replaced_records(const std::vector<Record*>& affected);
  void report_kept_aside_curation();
  void switch_working_folder(const QString& folder);  // ui_shell/working_folder.cpp
  void register_builtin_commands();
  void install_subsystems();  // ui_shell/subsystems.cpp
  ControllerContext controller_context();
  void _setup_style();
  void _apply_icon();
  void _build_ui();
  QWidget* build_current_file_line();
  QWidget* build_toolbar();  // ui/table/toolbar.cpp
  void name_controls();      // accessible names and steady button widths in the current language
  QWidget* build_player_bar();
  QWidget* build_table_pane();
  void schedule_start_timers(bool start);
  void remove_abandoned_writes();
  void bind_button(QPushButton* button, CommandId id);
  void bind_shortcuts();
  bool focus_in_text_field() const;
  void show_status_text(const QString& text);

  MainWindowWidgets ui_;
  CatalogTable* catalog_table_ = nullptr;  // a child of the window
  std::vector<std::function<QString()>> folder_change_blockers_;
  std::unique_ptr<Dialogs> dialogs_;
  std::unique_ptr<RecordView> record_view_;
  CurationController* curation_controller_ = nullptr;
  GeneratorController* generator_ = nullptr;
  PlaybackController* playback_ = nullptr;
  StorageController* storage_ = nullptr;
  SearchController* search_ = nullptr;
  std::vector<QObject*> controllers_;  // children of the window, in creation order
  bool closing_ = false;
  bool folder_change_running_ = false;  // a copy or the read of the new folder's catalog
  QTimer* tick_timer_ = nullptr;
};

}  // namespace sonvale
