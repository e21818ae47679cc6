/*
 * Turns the analysis commands into result tables, messages, report files or the quarantine window.
 * Each command asks the host for the records when it is chosen, lets a core function compute the
 * result, and shows it or hands it to write_report. Slow writing goes through the host's run_job:
 * the work part uses captured values instead of the records in memory, and the done part, back on
 * the event loop, talks to the dialogs. A quarantine verdict takes the longest path, from the
 * window's signal through a catalog rewrite to a reload and a generator run.
 */
#include "ui/analysis/analysis_controller.h"

#include <QDateTime>
#include <QDir>
#include <set>

#include "core/analysis/duplicates.h"
#include "core/analysis/reports.h"
#include "core/analysis/review_tables.h"
#include "core/catalog/catalog_store.h"
#include "core/foundation/app_log.h"
#include "core/foundation/build_constants.h"
#include "core/foundation/paths.h"
#include "core/safety/snapshots.h"
#include "core/session/command_registry.h"
#include "ui/analysis/quarantine_window.h"
#include "ui/ui_shell/controller_context.h"
#include "ui/ui_shell/dialogs.h"

namespace sonvale {

AnalysisController::AnalysisController(const ControllerContext& context, AnalysisHost& host)
    : host_(host), dialogs_(context.dialogs) {
  // Holds the operations that share the void() signature, so that one loop can define them all.
  const std::pair<CommandId, void (AnalysisController::*)()> commands[] = {
      {CommandId::show_duplicates, &AnalysisController::show_duplicates},
      {CommandId::show_fingerprint_duplicates, &AnalysisController::show_fingerprint_duplicates},
      {CommandId::show_fingerprint_clusters, &AnalysisController::show_fingerprint_clusters},
      {CommandId::show_best_version_assistant, &AnalysisController::show_best_version_assistant},
      {CommandId::generate_attribution, &AnalysisController::generate_attribution},
      {CommandId::export_license_audit, &AnalysisController::export_license_audit},
      {CommandId::generate_automatic_shortlists,
       &AnalysisController::generate_automatic_shortlists},
      {CommandId::show_track_structure, &AnalysisController::show_track_structure},
      {CommandId::show_loudness_normalization, &AnalysisController::show_loudness_normalization},
      {CommandId::show_source_rating, &AnalysisController::show_source_rating},
  };
  // The stored function captures `this`, so the controller must outlive every use of these
  // commands.
  for (const auto& [id, operation] : commands)
    context.commands.define(id, [this, operation] { (this->*operation)(); });
  // Defined apart because this method returns the window and does not fit the void() pointer type;
  // the lambda drops the result.
  context.commands.define(CommandId::show_quarantine_window, [this] { show_quarantine_window(); });
}

void AnalysisController::show_or_report(std::string_view title_key, const AnalysisTable& table,
                                        std::string_view none_key, const QString& box_title) {
  // Only the rows decide: a table with headings but no rows counts as nothing found, and no window
  // opens.
  if (!table.rows.empty()) {
    host_.show_table(host_.t(title_key), table);
    return;
  }
  const QString none = host_.t(none_key);
  dialogs_.set_status(none);
  dialogs_.show_info(box_title, none);
}

void AnalysisController::show_duplicates() {
  show_or_report(text_key("duplicate_search"), duplicate_table(host_.all_records(), host_.lang()),
                 text_key("duplicates_none"), APP_NAME);
}

void AnalysisController::show_fingerprint_duplicates() {
  show_or_report(text_key("fingerprint_duplicates"),
                 fingerprint_duplicate_table(host_.all_records(), host_.lang()),
                 text_key("fingerprint_duplicates_none"), APP_NAME);
}

void AnalysisController::show_fingerprint_clusters() {
  // Every cluster is listed; without fingerprints the window opens empty.
  host_.show_table(host_.t("fingerprint_clusters"),
                   fingerprint_cluster_table(host_.all_records(), host_.lang(),
                                             host_.quality_context().profile_key));
}

// The profile key is read at each call, so the comparison follows a profile switched since the
// last time.
void AnalysisController::show_best_version_assistant() {
  show_or_report(
      text_key("best_version_assistant"),
      best_version_table(host_.all_records(), host_.lang(), host_.quality_context().profile_key),
      text_key("best_version_none"), host_.t("best_version_assistant"));
}

void AnalysisController::write_report(std::string_view title_key, ReportSet report,
                                      std::string_view done_key, const QString& log) {
  const QString title = host_.t(title_key);
  const QString lang = host_.lang();
  // The callback runs after this method has returned, so it needs its own copy of the key instead
  // of a view into the caller's text.
  const std::string done_text_key(done_key);
  // Looked up here, before the job starts, so the worker only receives a finished string.
  const QString log_path = paths()->APP_LOG_PATH;
  host_.run_job(
      title,
      [report = std::move(report), log, log_path]() -> Result<QString> {
        Result<QString> written = write_report_set(report);
        // Logged only after a successful write, so a log line with a path means that the report
        // was written.
        if (written) append_app_log(log_path, log + QDir::toNativeSeparators(*written));
        return written;
      },
      [this, title, lang, done_text_key](const Result<QString>& written) {
        // On failure only the error box appears; the status line keeps its text.
        if (!written) {
          dialogs_.show_error(title, written.error());
          return;
        }
        const QString done =
            text_filled(lang, done_text_key, {{"path", QDir::toNativeSeparators(*written)}});
        dialogs_.set_status(done);
        dialogs_.show_info(APP_NAME, done);
      });
}

// The reports are made now, from the records in memory; only the writing goes to the worker.
void AnalysisController::generate_attribution() {
  // Uses the action records, so a selection narrows the attribution. The time is taken when the
  // command is chosen, not when the worker gets to write.
  write_report(
      text_key("attribution_export"),
      attribution_report(host_.action_records(), paths()->CACHE_DIR, QDateTime::currentDateTime()),
      text_key("attribution_done"), QStringLiteral("Attribution exportiert: "));
}

void AnalysisController::export_license_audit() {
  // The audit takes all records, whatever is selected or filtered.
  write_report(text_key("license_audit"),
               license_audit_report(host_.all_records(), paths()->CACHE_DIR, host_.lang()),
               text_key("license_audit_done"), QStringLiteral("Lizenz-Audit exportiert: "));
}

void AnalysisController::generate_automatic_shortlists() {
  write_report(text_key("automatic_shortlists"),
               shortlist_report(host_.all_records(), paths()->CACHE_DIR,
                                host_.quality_context().profile_key),
               text_key("shortlists_done"), QStringLiteral("Automatische Shortlists: "));
}

// Goes straight to show_table, so the window opens even without rows; the loudness and source
// rating commands do the same.
void AnalysisController::show_track_structure() {
  host_.show_table(host_.t("track_structure"),
                   track_structure_table(host_.action_records(), host_.lang()));
}

void AnalysisController::show_loudness_normalization() {
  host_.show_table(host_.t("loudness_normalization"),
                   loudness_table(host_.action_records(), host_.lang()));
}

void AnalysisController::show_source_rating() {
  host_.show_table(
      host_.t("source_rating"),
      source_rating_table(host_.all_records(), host_.lang(), host_.quality_context().profile_key));
}

QuarantineWindow* AnalysisController::show_quarantine_window() {
  std::vector<QuarantineEntry> entries =
      quarantine_entries(host_.all_records(), host_.quality_context());
  if (entries.empty()) {
    dialogs_.show_info(APP_NAME, host_.t("new_tracks_none"));
    return nullptr;
  }
  // The window deletes itself when closed, so the returned pointer is good only until then. Each
  // call makes a new window with its own entries.
  auto* window = new QuarantineWindow(host_.window(), host_.lang(), std::move(entries));
  // The raw pointer in the lambda is valid whenever it runs, because the window itself sends the
  // signal.
  connect(window, &QuarantineWindow::verdict, this,
          [this, window](const std::vector<std::string>& ids, bool reject) {
            apply_quarantine(window, ids, reject);
          });
  window->show();
  window->raise();
  return window;
}

void AnalysisController::apply_quarantine(QuarantineWindow* window,
                                          const std::vector<std::string>& identities, bool reject) {
  // The person can close the window while the job runs. The QPointer then turns null, and each
  // later use checks it or passes it on as the dialog's parent.
  const QPointer<QuarantineWindow> open(window);
  if (open) open->set_busy(true);
  const auto at = paths();
  const QString catalog_path = at->JSON_PATH;
  // The set drops repeated identities and gives the worker its own copy.
  const std::set<std::string> chosen(identities.begin(), identities.end());
  const QString title = host_.t("quarantine_window");
  host_.run_job(
      title,
      [at, catalog_path, chosen, reject]() -> Result<QString> {
        // A failed snapshot is logged by the snapshot itself and does not stop the update.
        (void)take_catalog_snapshot(QStringLiteral("quarantine"), *at,
                                    QDateTime::currentDateTime());
        // Filled from inside the rewrite callback, which captures it by reference, and read only
        // after rewrite has returned.
        int changed = 0;
        const Result<void> written =
            CatalogStore(catalog_path).rewrite([&](json::Document& doc, QString&) {
              changed = apply_quarantine_verdict(doc, chosen, reject);
              return true;
            });
        if (!written) return failure(written.error());
        // A job's result is a string, so the count travels as text: 12 changed tracks become "12"
        // here and a number again for the status message.
        return QString::number(changed);
      },
      [this, open, title, reject](const Result<QString>& changed) {
        if (!changed) {
          // The window stays open with its buttons back on, so the person can try again with the
          // same rows.
          if (open) open->set_busy(false);
          dialogs_.show_error(title, changed.error(), open);
          return;
        }
        if (open) open->close();
        // Reloading runs the table's filter, which reports its count in the status line. The
        // verdict's message is therefore set afterwards, or it would be replaced.
        host_.reload_catalog();
        dialogs_.set_status(text_filled(host_.lang(),
                                        reject ? "quarantine_rejected" : "quarantine_accepted",
                                        {{"count", changed->toLongLong()}}));
        // Started last, when the catalog file already holds the verdict.
        host_.run_builder({QStringLiteral("--reuse-json"), QStringLiteral("--verbose")});
      });
}

}  // namespace sonvale
