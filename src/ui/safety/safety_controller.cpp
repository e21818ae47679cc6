/*
 * Backs up and restores, takes snapshots, recovers lost catalog entries and deletes records, all
 * on behalf of the window. Backup, restore, snapshot, merge and deletion are queued jobs: the work
 * part touches the files, then a done handler reports the result and emits command_finished. A job
 * returns only success or an error text, so its value travels in a shared object that the work
 * fills and the handler reads. Recovery has two stages: a search through search_ fills a review
 * window, and that window's apply signal queues the merge. Restore, merge and deletion reload the
 * records once they have changed something.
 */
#include "ui/safety/safety_controller.h"

#include <QDateTime>
#include <QFileInfo>

#include "core/catalog/catalog_store.h"
#include "core/foundation/app_log.h"
#include "core/foundation/build_constants.h"
#include "core/foundation/paths.h"
#include "core/foundation/texts.h"
#include "core/jobs/job_queue.h"
#include "core/safety/backups.h"
#include "core/safety/record_deletion.h"
#include "core/safety/snapshots.h"
#include "core/session/command_registry.h"
#include "core/session/record_view.h"
#include "core/session/session.h"
#include "ui/safety/recovery_review_window.h"
#include "ui/ui_shell/dialogs.h"
#include "ui/ui_shell/snapshot_notice.h"

namespace sonvale {

namespace {

QDateTime now() { return QDateTime::currentDateTime(); }

// A snapshot whose failure does not stop the caller (it is in the log).
void snapshot_quietly(const QString& reason, const PathGlobals& at) {
  // The outcome is dropped on purpose: merge and deletion go on without a snapshot. Restore does
  // not use this helper, because it passes a failed snapshot on as an error.
  take_catalog_snapshot(reason, at, now());
}

}  // namespace

// Registers each command under its id. The handlers capture this, so they may run only while the
// controller lives. The same recovery search is registered twice: the menu command runs it
// interactively, the start-up check silently.
SafetyController::SafetyController(const ControllerContext& context)
    : QObject(context.window), c_(context) {
  c_.commands.define(CommandId::create_backup, [this] { create_backup(); });
  c_.commands.define(CommandId::restore_backup, [this] { restore_backup(); });
  c_.commands.define(CommandId::create_manual_snapshot, [this] { create_manual_snapshot(); });
  c_.commands.define(CommandId::recover_catalog_from_known_sources,
                     [this] { recover_catalog_from_known_sources(true); });
  c_.commands.define(CommandId::check_catalog_recovery_sources_on_start,
                     [this] { check_catalog_recovery_sources_on_start(); });
  c_.commands.define(CommandId::delete_selected_records_prompt,
                     [this] { delete_selected_records_prompt(); });
}

SafetyController::~SafetyController() {
  // The QPointer is null if the review window has already been destroyed, so it is not deleted
  // twice. Only after this body are the members destroyed; search_ then sets its cancel flag and
  // waits for a running search, whose done handler is no longer called.
  if (review_) delete review_.data();
}

// Null before the first review and again once the window has been destroyed.
RecoveryReviewWindow* SafetyController::review_window() const { return review_.data(); }

const QString& SafetyController::lang() const { return c_.session.lang(); }

// Goes through the command registry, so this class needs no link to the code that loads the
// records.
void SafetyController::reload_catalog() { c_.commands.run(CommandId::load_records); }

void SafetyController::rerun_generator() { c_.commands.run(CommandId::run_builder_refresh); }

void SafetyController::create_backup() {
  const auto at = paths();
  // Shared by both lambdas: the work stores the archive's path here, and the handler reads it for
  // the message. It stays empty when the backup fails, and the handler then uses the error
  // instead.
  auto path = std::make_shared<QString>();
  c_.dialogs.set_status(text(lang(), "backup_running"));
  c_.jobs.enqueue(
      text(lang(), "backup_create"),
      [at, path](JobContext&) -> Result<void> {
        // The qualifier is needed: inside the class the plain name finds the member function,
        // which would hide the free one.
        Result<QString> written = sonvale::create_backup(*at, now());
        if (!written) return failure(written.error());
        *path = *written;
        return {};
      },
      [this, path](const Result<void>& r) {
        const QString message = r ? text_filled(lang(), "backup_done", {{"path", *path}})
                                  : text_filled(lang(), "backup_failed", {{"error", r.error()}});
        c_.dialogs.set_status(message);
        if (r)
          c_.dialogs.show_info(APP_NAME, message, c_.window);
        else
          c_.dialogs.show_error(APP_NAME, message, c_.window);
        emit command_finished();
      });
}

void SafetyController::create_manual_snapshot() {
  const auto at = paths();
  auto outcome = std::make_shared<SnapshotOutcome>();
  c_.jobs.enqueue(
      text(lang(), "catalog_snapshot"),
      [at, outcome](JobContext&) -> Result<void> {
        *outcome = take_catalog_snapshot(QStringLiteral("manual"), *at, now());
        // The job succeeds even when the snapshot fails. The failure is part of the
        // SnapshotOutcome, so the handler ignores its Result and lets the notice tell the two
        // cases apart.
        return {};
      },
      [this, outcome](const Result<void>&) {
        notify_catalog_snapshot(c_.dialogs, lang(), *outcome, c_.window);
        emit command_finished();
      });
}

void SafetyController::restore_backup() {
  const auto at = paths();
  // The file dialog opens in the backup folder, or in the cache folder as long as no backup folder
  // exists.
  const QString start = QFileInfo(at->BACKUP_DIR).isDir() ? at->BACKUP_DIR : at->CACHE_DIR;
  const QString archive =
      c_.dialogs.choose_open_file(text(lang(), "backup_restore"), start,
                                  {{QStringLiteral("ZIP"), {QStringLiteral("*.zip")}},
                                   {text(lang(), "file_type_all"), {QStringLiteral("*.*")}}},
                                  c_.window);
  if (archive.isEmpty()) return;
  // Settings waiting to be saved go out now, into the "restore" snapshot, and cannot land
  // later on top of the restored file.
  (void)c_.session.settings().flush();
  c_.dialogs.set_status(text(lang(), "restore_running"));
  auto outcome = std::make_shared<RestoreOutcome>();
  c_.jobs.enqueue(
      text(lang(), "backup_restore"),
      [at, archive, outcome](JobContext&) -> Result<void> {
        RestoreOptions options;
        // The restore calls this to save the present state. A snapshot without a path counts as
        // failed, and its error is handed back to the restore rather than only logged.
        options.take_snapshot = [at]() -> Result<> {
          const SnapshotOutcome snap = take_catalog_snapshot(QStringLiteral("restore"), *at, now());
          if (!snap.path) return failure(snap.error);
          return {};
        };
        Result<RestoreOutcome> done = restore_backup_archive(archive, *at, options);
        if (!done) return failure(done.error());
        *outcome = *done;
        // Success means only that the archive was processed. Whether it held anything to restore
        // is decided by the handler from the restored list.
        return {};
      },
      [this, outcome](const Result<void>& r) {
        if (!r) {
          const QString message = text_filled(lang(), "restore_failed", {{"error", r.error()}});
          c_.dialogs.set_status(message);
          c_.dialogs.show_error(APP_NAME, message, c_.window);
        } else if (outcome->restored.isEmpty()) {
          // Nothing was restored, so settings and records in memory are still current and are not
          // reloaded.
          c_.dialogs.set_status(text(lang(), "restore_nothing"));
          c_.dialogs.show_warning(APP_NAME, text(lang(), "restore_nothing"), c_.window);
        } else {
          // The settings in memory predate the restore. They are read again before the records, so
          // that the reload already runs with the restored settings.
          c_.session.settings().load();
          reload_catalog();
          c_.dialogs.set_status(text(lang(), "restore_done"));
          c_.dialogs.show_info(APP_NAME, text(lang(), "restore_done"), c_.window);
        }
        emit command_finished();
      });
}

namespace {

// The digests of every alias of the records in memory (at 100 000 records 400 000 texts).
std::vector<AliasDigest> known_alias_digests(const Session& s) {
  const RecordKeys& keys = s.record_keys();
  keys.prepare(s.records());  // the threads below only read the keys
  // The explicit reference return type matters: without it the lambda would return a copy of the
  // alias list for every record.
  return alias_digests(s.records(), [&keys](const Record* r) -> const std::vector<std::string>& {
    return keys.aliases(r);
  });
}

}  // namespace

void SafetyController::check_catalog_recovery_sources_on_start() {
  recover_catalog_from_known_sources(false);
}

void SafetyController::recover_catalog_from_known_sources(bool interactive) {
  if (recovery_running_) return;  // the search in progress opens its window when it is done
  // Set before the search starts and cleared first thing in its done handler, so at most one
  // search is under way. Both places run on the window's side, which is why a plain bool is
  // enough.
  recovery_running_ = true;
  const auto at = paths();
  if (interactive) c_.dialogs.set_status(text(lang(), "catalog_recovery_running"));
  // The flag lives in search_, whose destructor waits for the worker. The pointer therefore stays
  // valid for as long as the search can read it.
  const std::atomic<bool>* cancel = search_.cancel_flag();
  // The records known are those in memory, whose aliases are at hand: reading the catalog file
  // again would hold a second whole catalog beside the window's (at 100 000 records about 1.5
  // times the file). A catalog that could not be read knows no records.
  auto known = std::make_shared<std::vector<AliasDigest>>(known_alias_digests(c_.session));
  search_.run<Result<RecoveryFinding>>(
      [at, cancel, known] {
        // Moving out of the shared list is possible because the work runs once and nobody reads
        // the list afterwards. The shared pointer also keeps copies of the lambda from copying all
        // digests.
        return recovery_records_from_sources(*at, AliasSet(std::move(*known)),
                                             default_installation_roots(*at), cancel);
      },
      [this, interactive](Result<RecoveryFinding> finding) {
        recovery_running_ = false;
        if (!finding) {
          // The log gets the failure in both modes. The start-up check shows no message for it, as
          // the user did not ask for the search.
          append_app_log(QStringLiteral("Katalog-Rettung: Suche fehlgeschlagen: ") +
                         finding.error());
          if (interactive) {
            const QString message =
                text_filled(lang(), "catalog_recovery_failed", {{"error", finding.error()}});
            c_.dialogs.set_status(message);
            c_.dialogs.show_error(APP_NAME, message, c_.window);
          }
        } else if (finding->size() == 0) {
          if (interactive) {
            // The count is the number of records in memory, not the number of copies searched.
            const QString message = text_filled(lang(), "catalog_recovery_none",
                                                {{"count", qint64(c_.session.records().size())}});
            c_.dialogs.set_status(message);
            c_.dialogs.show_info(APP_NAME, message, c_.window);
          }
        } else {
          // Clears the "running" text, as the review window now shows the result.
          if (interactive) c_.dialogs.set_status(QString());
          show_catalog_recovery_review(*finding);
        }
        emit command_finished();
      });
}

void SafetyController::show_catalog_recovery_review(const RecoveryFinding& finding) {
  if (review_) review_->close();  // a newer search replaces what an older window offers
  review_ = new RecoveryReviewWindow(c_.window, lang(), finding);
  // The window passes itself along, so the handler works on the finding of the window that sent
  // the signal, whatever review_ points to by then.
  connect(
      review_, &RecoveryReviewWindow::apply_requested, this,
      [this](RecoveryReviewWindow* window) { finish_catalog_recovery(window->finding(), window); });
  connect(review_, &RecoveryReviewWindow::open_source_failed, this,
          [this](RecoveryReviewWindow* window, const QString& error) {
            c_.dialogs.show_error(text(lang(), "catalog_recovery_open_source"), error, window);
          });
  review_->show();
}

void SafetyController::finish_catalog_recovery(const RecoveryFinding& finding,
                                               RecoveryReviewWindow* window) {
  const auto at = paths();
  // The user may close the review window while the job waits or runs. The QPointer then turns
  // null, and the handler falls back to the main window for its messages.
  QPointer<RecoveryReviewWindow> owner(window);
  if (owner) owner->set_busy(true);
  // The finding belongs to the review window and may go with it. The job therefore holds its own
  // share of the entries and its own copy of the labels.
  const std::shared_ptr<json::Document> entries = finding.entries;
  const QStringList labels = finding.source_labels;
  auto merge = std::make_shared<RecoveryMerge>();
  c_.jobs.enqueue(
      text(lang(), "catalog_recovery_apply"),
      [at, entries, labels, merge,
       busy = text(lang(), "safety_catalog_busy")](JobContext& job) -> Result<void> {
        snapshot_quietly(QStringLiteral("catalog_recovery"), *at);
        // If the catalog does not become free, the job ends here with that error, before anything
        // is merged.
        if (auto free = job.wait_for_catalog(at->JSON_PATH, busy); !free) return free;
        CatalogStore store(at->JSON_PATH);
        Result<RecoveryMerge> done = merge_recovered_entries(*entries, labels, *at, store);
        if (!done) return failure(done.error());
        *merge = *done;
        return {};
      },
      [this, owner, merge](const Result<void>& r) {
        // Comes before the result is looked at, so that after a failure the window is usable again
        // and stays open with its entries.
        if (owner) owner->set_busy(false);
        if (!r) {
          c_.dialogs.show_error(
              APP_NAME, text_filled(lang(), "catalog_recovery_failed", {{"error", r.error()}}),
              owner ? static_cast<QWidget*>(owner.data()) : c_.window);
          emit command_finished();
          return;
        }
        // With nothing added, for example when all chosen entries were already known, the catalog
        // is unchanged and neither reload nor generator run is needed.
        if (merge->added > 0) {
          reload_catalog();
          rerun_generator();
        }
        if (owner) owner->close();
        const QString message = text_filled(lang(), "catalog_recovery_done",
                                            {{"added", merge->added}, {"total", merge->total}});
        c_.dialogs.set_status(message);
        c_.dialogs.show_info(APP_NAME, message, c_.window);
        emit command_finished();
      });
}

void SafetyController::delete_selected_records_prompt() {
  const std::vector<Record*> selected = c_.view.selected_records();
  if (selected.empty()) return;
  // Three outcomes: yes deletes with delete_data set, no deletes the records with it unset, and
  // cancel changes nothing.
  const Answer answer = c_.dialogs.ask_yes_no_cancel(
      text(lang(), "delete_entries"),
      text_filled(lang(), "delete_prompt", {{"count", qint64(selected.size())}}), c_.window);
  if (answer == Answer::cancel) return;
  delete_records(selected, answer == Answer::yes);
}

void SafetyController::delete_records(const std::vector<Record*>& selected, bool delete_data) {
  std::vector<DeletionTarget> targets;
  // The job gets these targets instead of the Record pointers, since the records in memory may be
  // reloaded before its turn comes.
  for (const Record* r : selected) targets.push_back(deletion_target(*r));
  // The number of records selected. Both closing messages use it: with 3 selected they say 3, even
  // if one file could not be removed.
  const qint64 count = qint64(selected.size());
  const auto at = paths();
  auto outcome = std::make_shared<DeletionOutcome>();
  c_.dialogs.set_status(text(lang(), "delete_running"));
  c_.jobs.enqueue(
      text(lang(), "delete_entries"),
      [at, targets = std::move(targets), delete_data, outcome,
       busy = text(lang(), "safety_catalog_busy")](JobContext& job) -> Result<void> {
        snapshot_quietly(QStringLiteral("delete"), *at);
        if (auto free = job.wait_for_catalog(at->JSON_PATH, busy); !free) return free;
        CatalogStore store(at->JSON_PATH);
        Result<DeletionOutcome> done = sonvale::delete_records(targets, delete_data, *at, store);
        // Only a failure of the deletion as a whole arrives here. Problems with single files come
        // back inside the outcome of a successful job.
        if (!done) return failure(done.error());
        *outcome = *done;
        return {};
      },
      [this, count, outcome](const Result<void>& r) {
        if (!r) {
          const QString message = text_filled(lang(), "delete_failed", {{"error", r.error()}});
          c_.dialogs.set_status(message);
          c_.dialogs.show_error(text(lang(), "delete_entries"), message, c_.window);
          emit command_finished();
          return;
        }
        // The catalog has changed: the table shows it now, the generator follows.
        reload_catalog();
        // The curation error goes first, then one line per file error. They are shown in one
        // message, and the command still finishes as done because the catalog has already changed.
        QStringList problems = outcome->file_errors;
        if (!outcome->curation_error.isEmpty()) problems.prepend(outcome->curation_error);
        if (!problems.isEmpty())
          c_.dialogs.show_error(
              text(lang(), "delete_entries"),
              text_filled(lang(), "delete_files_failed",
                          {{"count", count}, {"error", problems.join(QLatin1Char('\n'))}}),
              c_.window);
        c_.dialogs.set_status(text_filled(lang(), "delete_done", {{"count", count}}));
        rerun_generator();
        emit command_finished();
      });
}

}  // namespace sonvale
