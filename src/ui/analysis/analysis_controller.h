#pragma once
// The analysis tools of the Tools menu: duplicates, fingerprint clusters, the best-version
// assistant, the report files, the review tables and the quarantine of new downloads. Each
// command computes its result when chosen; windows show copies and act on identities.

#include <QObject>
#include <QPointer>
#include <string>
#include <vector>

#include "core/analysis/reports.h"
#include "ui/analysis/analysis_host.h"

namespace sonvale {

class Dialogs;
class QuarantineWindow;
struct ControllerContext;

class AnalysisController : public QObject {
  Q_OBJECT
 public:
  // Defines the commands of the tools.
  AnalysisController(const ControllerContext& context, AnalysisHost& host);

  void show_duplicates();
  void show_fingerprint_duplicates();
  void show_fingerprint_clusters();
  void show_best_version_assistant();

  void generate_attribution();
  void export_license_audit();
  void generate_automatic_shortlists();

  void show_track_structure();
  void show_loudness_normalization();
  void show_source_rating();

  // Null when no track is flagged new (a message says so).
  QuarantineWindow* show_quarantine_window();
  // Snapshot, then clears the new flag (and rejects, with `reject`) of the tracks of
  // `identities` in a fresh read of the catalog; on success the window closes, the catalog is
  // reloaded and the generator rebuilds its exports.
  void apply_quarantine(QuarantineWindow* window, const std::vector<std::string>& identities,
                        bool reject);

 private:
  // A table, or the "nothing found" text in the status line and a message box.
  void show_or_report(std::string_view title_key, const AnalysisTable& table,
                      std::string_view none_key, const QString& box_title);
  // Writes a report off the event loop; `done_key` is the text with {path}, `log` the German
  // log line before the path.
  void write_report(std::string_view title_key, ReportSet report, std::string_view done_key,
                    const QString& log);

  AnalysisHost& host_;
  Dialogs& dialogs_;
};

}  // namespace sonvale
