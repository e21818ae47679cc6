// The main window as the analysis tools see it. This file is the only one of the subsystem
// that knows the window: the quality profile key, the table's redraw, result-table windows,
// the reload and generator runs live there.
#include "ui/analysis/install_analysis.h"

#include "core/foundation/paths.h"
#include "core/jobs/job_queue.h"
#include "core/session/record_view.h"
#include "core/session/session.h"
#include "ui/analysis/analysis_controller.h"
#include "ui/scoring/scoring_controller.h"
#include "ui/search/generator_controller.h"
#include "ui/ui_shell/controller_context.h"
#include "ui/ui_shell/music_library_app.h"
#include "ui/ui_shell/result_table_window.h"

namespace sonvale {

namespace {

// Answers each call from the live session, view and table and keeps no state of its own, so a
// caller sees changes made since its last call. It refers to the window, which must outlive it.
class AppAnalysisHost final : public AnalysisHost {
 public:
  AppAnalysisHost(MusicLibraryApp& app, const ControllerContext& context)
      : app_(app), c_(context) {}

  QString lang() const override { return c_.session.lang(); }
  RecordList all_records() const override { return record_list(c_.session.records()); }
  RecordList action_records() const override {
    // With 3 rows selected out of 200 visible, the result is those 3; with none selected it is the
    // 200.
    if (auto selected = c_.view.selected_records(); !selected.empty()) return record_list(selected);
    if (!c_.view.visible_records().empty()) return record_list(c_.view.visible_records());
    return all_records();
  }

  // Builds a new value each time; a caller that keeps one does not see later changes of profile or
  // thresholds.
  QualityContext quality_context() const override {
    QualityContext q;
    q.lang = c_.session.lang();
    q.profile_key = app_.table().state().quality_profile_key;
    q.thresholds = QualityThresholds::from_settings(c_.session.settings().map());
    q.root = paths()->ROOT;
    return q;
  }
  void set_quality_profile(const std::string& key) override {
    // The key is stored first, because the redraw and the filter after it must work with the new
    // profile.
    app_.table().state().quality_profile_key = key;
    app_.table().cells_changed();
    app_.table().apply_filter();
  }
  void quality_rules_changed() override {
    app_.table().cells_changed();
    app_.table().refresh_tree();
  }

  SettingsMap& settings() override { return c_.session.settings().map(); }
  Result<void> save_settings() override {
    // Callers edit the map directly through settings(), so the store is told of the change before
    // it is asked to write.
    c_.session.settings().changed();
    return c_.session.settings().flush();
  }

  void show_table(const QString& title, const AnalysisTable& table) override {
    std::vector<ResultColumn> columns;
    for (const auto& col : table.columns) columns.push_back({col.key, col.heading, col.width});
    app_.show_table_window(title, std::move(columns), table.rows);
  }

  void run_job(const QString& label, Work work, Done done) override {
    // The queue's jobs return only success or an error, so the string travels in this shared
    // value. Both lambdas own it; `work` fills it on the worker before `done` reads it, so it
    // needs no lock.
    auto out = std::make_shared<Result<QString>>();
    c_.jobs.enqueue(
        label,
        [out, work = std::move(work)](JobContext&) -> Result<void> {
          *out = work();
          // The error is also passed to the queue, so the job does not count as successful there.
          if (!*out) return failure(out->error());
          return {};
        },
        [out, done = std::move(done)](const Result<void>&) { done(*out); });
  }

  // Loads before returning, so the caller can use the new records at once; if the catalog cannot
  // be read, the old ones stay.
  void reload_catalog() override { app_.load_records(); }
  void run_builder(const QStringList& args) override { app_.generator().run_builder(args); }
  QWidget* window() const override { return c_.window; }

 private:
  MusicLibraryApp& app_;
  ControllerContext c_;
};

}  // namespace

// The host is built first because both controllers keep a reference to it. Its place as first
// member also makes it the last to be destroyed.
AnalysisInstall::AnalysisInstall(MusicLibraryApp& app, const ControllerContext& context)
    : host_(std::make_unique<AppAnalysisHost>(app, context)),
      analysis_(std::make_unique<AnalysisController>(context, *host_)),
      scoring_(std::make_unique<ScoringController>(context, *host_)) {}

// Defined here because the header only declares the member types, and unique_ptr needs them
// complete to delete them.
AnalysisInstall::~AnalysisInstall() = default;

}  // namespace sonvale
