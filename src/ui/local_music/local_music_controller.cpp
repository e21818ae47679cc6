/*
 * Opens scan windows, carries found files through preview, copying and the catalog write, and
 * exports the scan logs. Long steps run on the thread pool or in the job queue and report back
 * through callbacks, so an import is a chain: import_selection, confirm_import_preview,
 * import_local_music, append_imports. Windows can close between two steps, so owners are kept as
 * QPointer and either end the chain or are passed on as null. Paths and language go into the
 * workers by value, which keeps worker code away from controller state.
 */
#include "ui/local_music/local_music_controller.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent>

#include "core/foundation/app_log.h"
#include "core/foundation/build_constants.h"
#include "core/foundation/paths.h"
#include "core/foundation/settings_store.h"
#include "core/foundation/texts.h"
#include "core/jobs/job_queue.h"
#include "core/safety/snapshots.h"
#include "core/session/command_registry.h"
#include "core/session/record_view.h"
#include "core/session/session.h"
#include "ui/local_music/import_preview_dialog.h"
#include "ui/local_music/local_music_scan_window.h"
#include "ui/local_music/scan_mailbox.h"
#include "ui/ui_shell/dialogs.h"
#include "ui/ui_shell/popups.h"

namespace sonvale {

namespace {

// Runs `work` on the thread pool and hands its result to `done` on the event loop, unless
// `owner` has gone by then.
template <class Work, class Done>
void run_in_background(QObject* owner, Work work, Done done) {
  using Value = decltype(work());
  // The watcher is a child of the owner and the owner is also the connection's context, so
  // destroying the owner drops both and `done` is not called. The work itself still runs to its
  // end.
  auto* watcher = new QFutureWatcher<Value>(owner);
  QObject::connect(watcher, &QFutureWatcher<Value>::finished, owner,
                   [watcher, done = std::move(done)]() mutable {
                     watcher->deleteLater();
                     // takeResult moves the value out of the future, so a large result is not
                     // copied.
                     done(watcher->future().takeResult());
                   });
  // Set only once the connection exists, so that the finished signal of very short work cannot be
  // missed.
  watcher->setFuture(QtConcurrent::run(std::move(work)));
}

// The values are positional and must follow the field order of ImportPlaces. Callers take them on
// their own thread and hand the copy to the worker.
ImportPlaces current_places() {
  const auto at = paths();
  return {at->JSON_PATH, at->ROOT, at->CACHE_DIR, at->tracks_dir()};
}

}  // namespace

LocalMusicController::LocalMusicController(const ControllerContext& context,
                                           std::unique_ptr<LocalMusicHost> host)
    : c_(context), host_(std::move(host)) {
  c_.commands.define(CommandId::show_local_music_scan, [this] { show_local_music_scan(); });
  c_.commands.define(CommandId::export_scan_logs, [this] { export_scan_logs(); });
  // The program is ending: every scan stops at its next path.
  if (QCoreApplication::instance())
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            [this] { cancel_all_scans(); });
}

// Scan windows belong to the main window, not to this controller, yet hold a reference to it.
// Closing them here stops their workers while that reference is still valid.
LocalMusicController::~LocalMusicController() { cancel_all_scans(); }

// Null before the first preview and again once the dialog has deleted itself. If several previews
// are open, this is the one opened last.
ImportPreviewDialog* LocalMusicController::open_preview() const { return preview_; }

QString LocalMusicController::lang() const { return c_.session.lang(); }
SettingsStore& LocalMusicController::settings() { return c_.session.settings(); }

void LocalMusicController::apply_child_icon(QWidget* window) const {
  if (c_.window) window->setWindowIcon(c_.window->windowIcon());
}

// Every call opens a further window, so several scans can run side by side. The returned pointer
// does not own the window, which deletes itself when closed.
LocalMusicScanWindow* LocalMusicController::show_local_music_scan() {
  auto* window = new LocalMusicScanWindow(*this, c_.window);
  apply_child_icon(window);
  // Entries of windows already deleted are dropped here, which keeps the list from growing with
  // each opening.
  std::erase_if(windows_, [](const QPointer<LocalMusicScanWindow>& w) { return w.isNull(); });
  windows_.emplace_back(window);
  window->show();
  window->raise();
  return window;
}

// close() leads to closeEvent, which stops the worker. Deletion on close is deferred, so the
// window outlives the call made on it.
void LocalMusicController::cancel_all_scans() {
  for (const QPointer<LocalMusicScanWindow>& window : windows_)
    if (window) window->close();
}

// Everything the task needs is captured by value, so it may outlive the controller. The qualified
// call is needed because the plain name would find this member instead of the free function.
void LocalMusicController::write_scan_log(const ScanLogEntry& entry) {
  const auto at = paths();
  QThreadPool::globalInstance()->start(
      [entry, log = at->LOCAL_SCAN_LOG_PATH, app_log = at->APP_LOG_PATH, l = lang()] {
        sonvale::write_scan_log(log, app_log, entry, l);
      });
}

// An empty answer from the preview ends the chain without an import and without import_finished.
// The scan window may close at any point after the preview, in which case the messages are shown
// with a null owner.
void LocalMusicController::import_selection(LocalMusicScanWindow* window,
                                            const QStringList& paths) {
  QPointer<LocalMusicScanWindow> owner(window);
  confirm_import_preview(window, paths, [this, owner](const QStringList& accepted) {
    if (accepted.isEmpty()) return;
    import_local_music(owner, accepted, [this, owner](std::optional<ImportCounts> counts) {
      // No counts means failure, and import_failed has already shown the error.
      if (!counts) return;
      const QString message = text_filled(lang(), "scan_import_done",
                                          {{"added", counts->added}, {"known", counts->known}});
      dialogs().set_status(message);
      dialogs().show_info(text(lang(), "local_scan_title"), message, owner);
    });
  });
}

void LocalMusicController::confirm_import_preview(QWidget* owner, const QStringList& paths,
                                                  std::function<void(const QStringList&)> done) {
  dialogs().set_status(text(lang(), "scan_preview_running"));
  const ImportPlaces places = current_places();
  QPointer<QWidget> guard(owner);
  // A null guard alone cannot tell "no owner was given" from "the owner was deleted". Only the
  // second case drops the preview, and `done` is then not called.
  const bool had_owner = owner != nullptr;
  run_in_background(
      this,
      [paths, places] { return preview_local_music(paths, places.catalog_path, places.root); },
      [this, guard, had_owner, done = std::move(done)](ImportPreview preview) {
        if (had_owner && !guard) return;  // the scan window was closed meanwhile
        auto* dialog = new ImportPreviewDialog(std::move(preview), lang(), dialogs(),
                                               guard ? guard.data() : c_.window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        apply_child_icon(dialog);
        preview_ = dialog;
        // A copy: the dialog deletes itself once closed.
        connect(dialog, &QDialog::finished, this,
                [dialog, done] { done(QStringList(dialog->accepted_paths())); });
        // open() returns at once, so the answer arrives through the finished signal connected
        // above.
        dialog->open();
      });
}

void LocalMusicController::import_local_music(
    QWidget* owner, QStringList paths, std::function<void(std::optional<ImportCounts>)> done) {
  auto* popup = new ProgressPopup(c_.window, APP_NAME, text(lang(), "scan_import_running"));
  apply_child_icon(popup);
  present_popup(popup);
  auto mailbox = std::make_shared<ScanMailbox>(popup);
  // Progress calls carry a raw popup pointer, so the mailbox is detached when the popup is
  // destroyed.
  connect(popup, &QObject::destroyed, this, [mailbox] { mailbox->detach(); });
  const ImportPlaces places = current_places();
  const QString l = lang();
  QPointer<QWidget> guard(owner);
  // The popup can be gone before the copying ends, so the completion step tests this guard before
  // closing it.
  QPointer<ProgressPopup> popup_guard(popup);
  // Step one runs outside the queue: copying can take long and needs no lock.
  run_in_background(
      this,
      [paths, places, l, mailbox, popup] {
        return prepare_local_import(
            paths, places, l, [&](int done_files, int total, const QString& path) {
              if (path.isEmpty()) return;
              // The count is raised by one for display: a call with done_files 0 and total 10
              // fills in 1 and 10.
              const QString detail =
                  text_filled(l, "scan_import_copying",
                              {{"done", done_files + 1}, {"total", total}, {"path", path}});
              // The label is changed through the mailbox because widgets may be touched only on
              // the GUI thread.
              mailbox->post([popup, detail] { popup->set_detail(detail); });
            });
      },
      [this, popup_guard, guard, done = std::move(done)](Result<PreparedImport> prepared) mutable {
        if (popup_guard) popup_guard->close();
        if (!prepared) return import_failed(guard, prepared.error(), done);
        // Held by shared_ptr so that the job's closure stays copyable without copying the prepared
        // import.
        append_imports(guard, std::make_shared<PreparedImport>(std::move(*prepared)),
                       std::move(done));
      });
}

void LocalMusicController::append_imports(QWidget* owner, std::shared_ptr<PreparedImport> prepared,
                                          std::function<void(std::optional<ImportCounts>)> done) {
  // Shared by the job, which fills it, and the completion callback, which reads it. The starting
  // value is the answer when there is nothing to append: with known 5 and no files, `done` gets 0
  // added and 5 known.
  auto counts = std::make_shared<ImportCounts>(ImportCounts{0, prepared->known});
  QPointer<QWidget> guard(owner);
  // Step two: the short merge into a fresh read, one job of the queue.
  c_.jobs.enqueue(
      text(lang(), "scan_import"),
      [prepared, counts, places = current_places(), l = lang(),
       busy = text(lang(), "scan_import_catalog_busy")](JobContext& job) -> Result<void> {
        // Nothing to append counts as success and skips the wait, the snapshot and the write.
        if (prepared->files.empty()) return {};
        if (auto free = job.wait_for_catalog(places.catalog_path, busy); !free) return free;
        // Taken after the wait and before the store is opened, so the snapshot holds the catalog
        // as it was before this import.
        create_catalog_snapshot(QStringLiteral("local_scan"));
        CatalogStore store(places.catalog_path);
        Result<ImportCounts> appended = append_local_imports(*prepared, store, places.root, l);
        if (!appended) return failure(appended.error());
        *counts = *appended;
        if (counts->added > 0)
          append_app_log(QStringLiteral("Lokale Musik importiert: %1 neu, %2 bekannt")
                             .arg(counts->added)
                             .arg(counts->known));
        return {};
      },
      [this, counts, guard, done = std::move(done)](const Result<void>& result) {
        if (!result) return import_failed(guard, result.error(), done);
        // With nothing added the catalog is unchanged, so the reload and the generator run are
        // left out.
        if (counts->added > 0) {
          host_->reload_catalog();
          host_->run_generator([this](bool success) {
            if (success) activate_local_license_review_filter();
          });
        }
        // `done` comes before the signal, so its messages are out when import_finished is emitted.
        // Neither is tied to the generator's callback.
        if (done) done(*counts);
        emit import_finished();
      });
}

// The shared end of both failing steps, copying and appending. It keeps the order of the success
// path: message, then `done`, then the signal.
void LocalMusicController::import_failed(
    QWidget* owner, const QString& error,
    const std::function<void(std::optional<ImportCounts>)>& done) {
  dialogs().show_error(APP_NAME, text_filled(lang(), "scan_import_failed", {{"error", error}}),
                       owner);
  if (done) done(std::nullopt);
  emit import_finished();
}

void LocalMusicController::activate_local_license_review_filter() {
  const QString filter = QStringLiteral("local-scan");
  host_->set_filter_text(filter);
  // The window's host blocks the field's change signal while setting the text, so the setting is
  // stored here explicitly.
  settings().set_text(settings_keys::search_filter, filter);
  host_->apply_column_profile(QStringLiteral("license"));  // without it the view still filters
  // Runs after filter text and columns are both in place, so one pass shows the final view.
  c_.view.refilter();
  dialogs().set_status(text(lang(), "license_review_filter_set"));
}

// Loads on a worker, asks for the folder on the event loop, then writes on a second worker. Each
// way out emits export_finished once: no entries, no folder chosen, written or failed.
void LocalMusicController::export_scan_logs() {
  const auto at = paths();
  run_in_background(
      this,
      [log = at->LOCAL_SCAN_LOG_PATH, app_log = at->APP_LOG_PATH] {
        // A shared_ptr lets the second worker use the same entries without copying them.
        return std::make_shared<ScanLogEntries>(load_scan_log_entries(log, app_log));
      },
      [this, cache = at->CACHE_DIR](std::shared_ptr<ScanLogEntries> entries) {
        const QString title = text(lang(), "scan_log_export");
        if (entries->size() == 0) {
          dialogs().show_info(title, text(lang(), "scan_log_export_empty"));
          emit export_finished();
          return;
        }
        const QString folder = dialogs().choose_folder(title, cache);
        if (folder.isEmpty()) {
          emit export_finished();
          return;
        }
        // The qualified name inside picks the free function, since the plain one would find this
        // member.
        run_in_background(
            this, [entries, folder] { return sonvale::export_scan_logs(folder, entries->entries); },
            [this, title](Result<ScanLogExport> written) {
              if (!written) {
                dialogs().show_error(title, text_filled(lang(), "scan_log_export_failed",
                                                        {{"error", written.error()}}));
              } else {
                const QString message =
                    text_filled(lang(), "scan_log_export_done",
                                {{"csv", written->csv_path}, {"html", written->html_path}});
                append_app_log(message);
                dialogs().set_status(message);
                dialogs().show_info(title, message);
              }
              emit export_finished();
            });
      });
}

}  // namespace sonvale
