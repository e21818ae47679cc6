/*
 * Connects the update check, the about box and the diagnostic windows to their commands. Most of
 * them follow one path: values are copied from the session on the event loop, a worker does the
 * slow reading or network access with those copies, and the result comes back to the event loop,
 * where it is shown and finished_showing is emitted. The regression test adds a stage in the job
 * queue before its worker starts. The worker functions do not touch the session or the dialogs,
 * and this separation has to stay when a check is added.
 */
#include "ui/diagnostics/diagnostics_controller.h"

#include <QCoreApplication>
#include <QDate>
#include <QFutureWatcher>
#include <QIcon>
#include <QProcessEnvironment>
#include <QtConcurrent/QtConcurrentRun>

#include "core/catalog/curation_store.h"
#include "core/diagnostics/diagnostics_rows.h"
#include "core/diagnostics/gui_regression.h"
#include "core/diagnostics/release_health.h"
#include "core/diagnostics/update_check.h"
#include "core/foundation/app_log.h"
#include "core/foundation/build_constants.h"
#include "core/foundation/paths.h"
#include "core/foundation/settings_store.h"
#include "core/jobs/job_queue.h"
#include "core/local_music/scan_scope.h"
#include "core/playback/ffplay_processes.h"
#include "core/session/command_registry.h"
#include "core/session/session.h"
#include "platform/platform.h"
#include "ui/diagnostics/about_box.h"
#include "ui/diagnostics/release_health_window.h"
#include "ui/ui_shell/dialogs.h"

namespace sonvale {

namespace {

// Runs `work` on a worker and `done` with its value on the event loop, unless `owner` is gone.
template <class T, class Work, class Done>
void run_then(QObject* owner, Work work, Done done) {
  // The watcher is a child of the owner and is also the sender of the signal. When the owner is
  // destroyed, the watcher goes with it and `done` is not called, though work that has already
  // started runs on to its end. So `work` must own what it uses, while `done` may use the owner
  // freely.
  auto* watcher = new QFutureWatcher<T>(owner);
  // Connected before setFuture, so that work which finishes at once cannot signal before anyone
  // listens.
  QObject::connect(watcher, &QFutureWatcherBase::finished, owner,
                   [watcher, done = std::move(done)] {
                     done(watcher->result());
                     // Deleted later rather than at once, because this runs inside a signal the
                     // watcher is still sending.
                     watcher->deleteLater();
                   });
  // The value type of `work` has to be exactly T, since the watcher only takes a future of its own
  // type; that is why callers name T explicitly.
  watcher->setFuture(QtConcurrent::run(std::move(work)));
}

// The update check uses the first limit; the regression test, the self-test and the release health
// window use the second for the same version file.
constexpr int kUpdateTimeoutMs = 5000;
constexpr int kDiagnosticsTimeoutMs = 6000;

}  // namespace

// Tells a catalog recovery check that may still be running on a worker to stop. The worker holds
// its own share of the flag, so the flag outlives this object.
DiagnosticsController::~DiagnosticsController() { cancel_->store(true); }

DiagnosticsController::DiagnosticsController(const ControllerContext& context,
                                             RegressionHooks hooks)
    : QObject(nullptr), c_(context), hooks_(std::move(hooks)) {
  CommandRegistry& commands = c_.commands;
  commands.define(CommandId::check_for_updates, [this] { check_for_updates(true); });
  commands.define(CommandId::check_for_updates_on_start, [this] { check_for_updates_on_start(); });
  commands.define(CommandId::open_website, [this] { open_website(); });
  commands.define(CommandId::show_about, [this] { show_about(); });
  commands.define(CommandId::show_start_diagnostics, [this] { show_start_diagnostics(); });
  commands.define(CommandId::show_gui_regression_test, [this] { show_gui_regression_test(); });
  commands.define(CommandId::show_release_self_test, [this] { show_release_self_test(); });
  commands.define(CommandId::create_error_package, [this] { create_error_package(); });
  commands.define(CommandId::show_release_health, [this] { show_release_health(); });
  commands.define(CommandId::show_code_signing_setup, [this] { show_code_signing_setup(); });
}

QString DiagnosticsController::t(std::string_view key) const { return c_.session.t(key); }

// Opens a table window that does not block and returns at once. No pointer is kept: the window
// deletes itself on close, or goes with the main window that is its parent.
void DiagnosticsController::show_rows(const QString& title, std::vector<ResultColumn> columns,
                                      std::vector<QStringList> rows) {
  auto* window =
      new ResultTableWindow(c_.window, title, std::move(columns), std::move(rows), t("close"));
  window->setAttribute(Qt::WA_DeleteOnClose);
  const QIcon icon(paths()->ICON_PATH);
  if (!icon.isNull()) window->setWindowIcon(icon);
  window->show();
  window->raise();
}

// ---- update check ----

void DiagnosticsController::check_for_updates(bool manual) {
  if (manual) c_.dialogs.set_status(t("update_check") + QStringLiteral("..."));
  run_then<Result<VersionFile>>(
      this, [] { return fetch_version_file(kUpdateTimeoutMs); },
      [this, manual](const Result<VersionFile>& data) {
        handle_update_result(data, manual);
        emit finished_showing();
      });
}

// A failed fetch returns before the settings are written, so the stored date is that of the last
// check that got an answer, not of the last attempt.
void DiagnosticsController::handle_update_result(const Result<VersionFile>& data, bool manual) {
  if (!data) {
    // The automatic check stays silent about an unreachable website.
    if (manual)
      c_.dialogs.show_warning(
          APP_NAME, text_filled(c_.session.lang(), "update_error", {{"error", data.error()}}));
    return;
  }
  const UpdateOutcome outcome =
      evaluate_update(*data, manual, APP_VERSION, QDate::currentDate(), c_.session.lang());
  SettingsStore& settings = c_.session.settings();
  settings.set_text(settings_keys::last_update_check,
                    QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
  // Date and version are stored before any dialog opens, so they are kept whatever the user
  // answers to the offer.
  settings.set_text(settings_keys::last_update_seen_version, outcome.seen_version);
  switch (outcome.kind) {
    case UpdateOutcome::Kind::Offer:
      if (c_.dialogs.ask_yes_no(outcome.title, outcome.message)) open_website();
      break;
    case UpdateOutcome::Kind::NoUpdate:
      c_.dialogs.show_info(outcome.title, outcome.message);
      c_.dialogs.set_status(outcome.status);
      break;
    case UpdateOutcome::Kind::Ready:
      c_.dialogs.set_status(outcome.status);
      break;
  }
}

void DiagnosticsController::open_website() {
  // When the address cannot be opened, it is put into the status line so the user can still read
  // it.
  if (!platform::open_url(WEBSITE_URL())) c_.dialogs.set_status(WEBSITE_URL());
}

void DiagnosticsController::show_about() {
  // A box that is still open is closed first, so repeating the command does not pile up windows,
  // and the new box takes the language set now.
  if (about_) about_->close();
  about_ = new AboutBox(c_.window, c_.session.lang(), [this] { open_website(); });
  about_->show();
  about_->raise();
}

// ---- diagnostics ----

void DiagnosticsController::show_start_diagnostics() {
  // Everything the rows need is gathered into one value here. The worker gets a copy, so records
  // and settings may change while it runs.
  StartDiagnosticsInputs in;
  in.lang = c_.session.lang();
  in.at = *paths();
  in.records_in_memory = qsizetype(c_.session.records().size());
  in.column_state_saved_at = c_.session.settings().text(settings_keys::column_state_saved_at);
  in.hint_anchors = root_hint_anchors();
  run_then<std::vector<QStringList>>(
      this, [in] { return start_diagnostics_rows(in); },
      [this](std::vector<QStringList> rows) {
        show_rows(t("diagnostics_title"),
                  {{QStringLiteral("field"), t("field"), 220},
                   {QStringLiteral("status"), QStringLiteral("Status"), 100},
                   {QStringLiteral("value"), t("value"), 760}},
                  std::move(rows));
        emit finished_showing();
      });
}

// The window's part (the column state, the search index) runs here; the curation write is a
// job of the queue, in order with curation saves; everything that reads files or the network
// runs on a worker afterwards.
void DiagnosticsController::show_gui_regression_test() {
  c_.dialogs.set_status(t("gui_regression_test"));
  const PathGlobals at = *paths();
  const QString lang = c_.session.lang();
  const qsizetype records = qsizetype(c_.session.records().size());
  // Saved here because the worker later reads the settings file to check the columns; saving after
  // that stage began would have it read the earlier state.
  const Result<void> columns_saved = save_columns_now();
  const RegressionRow index_row =
      run_isolated(QStringLiteral("Offline-Suchindex"), [this]() -> Result<CheckOutcome> {
        // A missing hook becomes a failed row of the table instead of ending the whole test.
        if (!hooks_.rebuild_search_index)
          return failure(QStringLiteral("no search index without the main window"));
        const qsizetype entries = hooks_.rebuild_search_index();
        return check_search_index(entries, qsizetype(c_.session.records().size()));
      });
  // Shared by the job, which fills it, and the completion handler, which passes it on to the
  // worker. The stages run one after another, so the row is complete before it is read.
  auto curation_row = std::make_shared<RegressionRow>();
  QPointer<DiagnosticsController> self(this);
  c_.jobs.enqueue(
      t("gui_regression_test"),
      [curation_row, path = at.CURATION_PATH,
       store_text = curation_file_text(c_.session.curation())](JobContext&) {
        *curation_row = run_isolated(QStringLiteral("Kuratierung schreibbar"),
                                     [&] { return check_curation_writable(path, store_text); });
        // Reports success even when the check failed, because the outcome travels in curation_row
        // and the handler below does not look at the result.
        return Result<void>{};
      },
      [self, at, lang, records, columns_saved, index_row, curation_row,
       cancel = cancel_](const Result<void>&) {
        // The job's completion is not tied to this object the way run_then is, so it has to check
        // that the controller still exists. The last handler needs no such check, since run_then
        // drops it together with its owner.
        if (!self) return;
        run_then<std::vector<RegressionRow>>(
            self,
            [=] {
              // The copies captured here keep the paths, the earlier rows and the cancel flag
              // alive for the worker. Each check goes through run_isolated and adds one row, so a
              // failed one does not keep the later ones from running.
              std::vector<RegressionRow> rows;
              rows.push_back(run_isolated(QStringLiteral("Katalog geladen"), [&] {
                return check_catalog_loaded(at.JSON_PATH, records);
              }));
              rows.push_back(run_isolated(QStringLiteral("Spalten sofort gespeichert"),
                                          [&]() -> Result<CheckOutcome> {
                                            // A failed save is reported with its own error;
                                            // reading the file then would only test what was
                                            // stored earlier.
                                            if (!columns_saved)
                                              return failure(columns_saved.error());
                                            return check_saved_columns(at.SETTINGS_PATH);
                                          }));
              rows.push_back(*curation_row);
              rows.push_back(index_row);
              rows.push_back(run_isolated(QStringLiteral("Repair-Trockenlauf"),
                                          [&] { return check_repair_dry_run(at, lang); }));
              rows.push_back(run_isolated(QStringLiteral("Katalog-Rettung"), [&] {
                return check_catalog_recovery(at, lang, records, cancel.get());
              }));
              rows.push_back(run_isolated(QStringLiteral("Lokale Musiksuche Roots"), [] {
                return Result<CheckOutcome>(
                    check_music_roots(common_music_roots(QStringLiteral("windows"))));
              }));
              // An unreachable website is a warning, never a failure of the installation.
              rows.push_back(run_isolated(
                  QStringLiteral("Website-Version"),
                  [] { return check_website_version(fetch_version_file(kDiagnosticsTimeoutMs)); },
                  CheckStatus::warn));
              return rows;
            },
            [self](std::vector<RegressionRow> rows) {
              self->finish_gui_regression_test(std::move(rows));
            });
      });
}

// Lets the window store its columns, marks the settings as changed and flushes them at once, so
// that the result says whether the write worked. This order matters: flushing first would miss the
// new column state.
Result<void> DiagnosticsController::save_columns_now() {
  if (!hooks_.save_column_state)
    return failure(QStringLiteral("no column state without the main window"));
  hooks_.save_column_state();
  c_.session.settings().changed();
  return c_.session.settings().flush();
}

// The last stage, back on the event loop: the summary goes to the status line and the same rows
// fill the table.
void DiagnosticsController::finish_gui_regression_test(std::vector<RegressionRow> rows) {
  const QString lang = c_.session.lang();
  c_.dialogs.set_status(regression_summary(lang, rows));
  show_rows(t("gui_regression_test"),
            {{QStringLiteral("test"), QStringLiteral("Test"), 240},
             {QStringLiteral("status"), QStringLiteral("Status"), 120},
             {QStringLiteral("value"), t("value"), 720}},
            regression_table_rows(lang, rows));
  emit finished_showing();
}

void DiagnosticsController::show_release_self_test() {
  SelfTestInputs in;
  in.at = *paths();
  in.records_in_memory = qsizetype(c_.session.records().size());
  in.ffplay = find_ffplay();
  in.ffmpeg = platform::find_ffmpeg_tool(in.at.ROOT, QStringLiteral("ffmpeg"));
  in.start_menu_entry = platform::start_menu_entry();
  in.start_menu_area = platform::start_menu_area();
  // Passed as a function and not as a value, so the network request happens where the rows are
  // built, on the worker, and does not hold up the window.
  in.fetch_version = [] { return fetch_version_file(kDiagnosticsTimeoutMs); };
  c_.dialogs.set_status(t("release_self_test"));
  run_then<std::vector<QStringList>>(
      this, [in] { return release_self_test_rows(in); },
      [this](std::vector<QStringList> rows) {
        show_rows(t("release_self_test"),
                  {{QStringLiteral("area"), t("group"), 150},
                   {QStringLiteral("check"), QStringLiteral("Check"), 230},
                   {QStringLiteral("status"), QStringLiteral("Status"), 90},
                   {QStringLiteral("detail"), t("value"), 560}},
                  std::move(rows));
        // Replaces the progress text set before the worker started.
        c_.dialogs.set_status(t("ready"));
        emit finished_showing();
      });
}

void DiagnosticsController::create_error_package() {
  const PathGlobals at = *paths();
  const qsizetype records = qsizetype(c_.session.records().size());
  // The time is taken when the command is given, not when the worker gets to run.
  const QDateTime now = QDateTime::currentDateTime();
  run_then<Result<QString>>(
      this, [at, records, now] { return write_error_package(at, records, now); },
      [this, at](const Result<QString>& written) {
        if (!written) {
          c_.dialogs.show_error(APP_NAME, written.error());
        } else {
          // Logged only after the package has been written, and to the log path captured at the
          // start, so both belong to the same set of paths.
          append_app_log(at.APP_LOG_PATH, QStringLiteral("Fehlerpaket erstellt: ") + *written);
          const QString done =
              text_filled(c_.session.lang(), "error_package_done", {{"path", *written}});
          c_.dialogs.set_status(done);
          c_.dialogs.show_info(APP_NAME, done);
        }
        emit finished_showing();
      });
}

void DiagnosticsController::show_release_health() {
  // The worker reads only what is taken here, on the event loop, before it starts.
  auto inputs = [this] {
    ReleaseHealthInputs in;
    in.lang = c_.session.lang();
    in.record_count = qsizetype(c_.session.records().size());
    in.root = paths()->ROOT;
    in.executable = QCoreApplication::applicationFilePath();
    in.json_path = paths()->JSON_PATH;
    in.env = QProcessEnvironment::systemEnvironment();
    in.fetch_version = [] { return fetch_version_file(kDiagnosticsTimeoutMs); };
    return in;
  };
  release_health_ = new ReleaseHealthWindow(c_.window, c_.session.lang(), inputs,
                                            [this] { show_code_signing_setup(); });
  // Connected before refresh() below, so the first set of rows is reported as well.
  connect(release_health_, &ReleaseHealthWindow::rows_shown, this, [this] {
    c_.dialogs.set_status(t("release_health_done"));
    emit finished_showing();
  });
  const QIcon icon(paths()->ICON_PATH);
  if (!icon.isNull()) release_health_->setWindowIcon(icon);
  release_health_->show();
  release_health_->refresh();
}

// Its rows are built right here without a worker, so the table is open when this returns and
// finished_showing is not emitted. The release health window gets this same method as a callback.
void DiagnosticsController::show_code_signing_setup() {
  show_rows(
      t("code_signing_title"),
      {{QStringLiteral("field"), t("field"), 220}, {QStringLiteral("value"), t("value"), 700}},
      code_signing_rows(c_.session.lang(), QProcessEnvironment::systemEnvironment()));
}

}  // namespace sonvale
