// Where each subsystem's controller is created: one line per subsystem, after the window's
// state is set and before the menu bar is built (so the entries of built commands are enabled).
// A controller is a QObject built with the ControllerContext; it defines its commands in its
// constructor and listens to the session's signals (docs/architecture.md).
#include "ui/analysis/install_analysis.h"
#include "ui/catalog/curation_controller.h"
#include "ui/diagnostics/diagnostics_controller.h"
#include "ui/local_music/local_music_install.h"
#include "ui/playback/mpris_service.h"
#include "ui/playback/playback_controller.h"
#include "ui/playback/player_bar.h"
#include "ui/safety/safety_controller.h"
#include "ui/search/generator_controller.h"
#include "ui/search/search_controller.h"
#include "ui/statistics/statistics_controller.h"
#include "ui/storage/storage_controller.h"
#include "ui/table/tree_links.h"
#include "ui/ui_shell/music_library_app.h"

namespace sonvale {

void MusicLibraryApp::install_subsystems() {
  const ControllerContext context = controller_context();
  const auto add = [this](auto* controller) {
    controllers_.push_back(controller);
    return controller;
  };
  generator_ = add(new GeneratorController(
      context, [this](std::function<void()> then) { reload_records(std::move(then)); }));
  search_ = add(new SearchController(  // search: search window, goal mode, queue, new-tracks review
      context, *generator_, [this](std::function<void()> then) { reload_records(std::move(then)); },
      [this] { return catalog_table_->state().quality_profile_key; }));
  curation_controller_ = add(new CurationController(context, [this] { generator_->regenerate(); }));
  install_tree_links(*this);
  playback_ = add(install_playback(context, *ui_.player_bar));  // playback: the player bar
  add(install_mpris(context, *playback_));  // the desktop's media controls, when there is a bus
  storage_ = add(new StorageController(     // storage: compression, repair, cache
      context, *generator_,
      [this](std::function<void()> then) { reload_records(std::move(then)); }));
  add_folder_change_blocker([this] { return storage_->folder_change_blocker(); });
  add(new SafetyController(context));        // safety: backups, recovery, deletion
  add(install_local_music(*this, context));  // local_music: scan, import, scan logs
  add(new StatisticsController(context));    // statistics: windows and charts
  add(new AnalysisInstall(*this, context));  // analysis: duplicates, reports; scoring dialogs
  // diagnostics: update check, about, diagnostics; the regression test saves the columns and
  // rebuilds the search index of this window
  add(new DiagnosticsController(context, {[this] { catalog_table_->save_column_state(); },
                                          [this] {
                                            enrich_runtime_fields();
                                            catalog_table_->build_search_index();
                                            return qsizetype(
                                                catalog_table_->state().search_index.size());
                                          }}));
}

}  // namespace sonvale
