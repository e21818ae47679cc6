// Where each subsystem's controller is created: one line per subsystem, after the window's
// state is set and before the menu bar is built (so the entries of built commands are enabled).
// A controller is a QObject built with the ControllerContext; it defines its commands in its
// constructor and listens to the session's signals (docs/architecture.md).
#include "ui_shell/music_library_app.h"

#include "ui/analysis/install_analysis.h"
#include "ui/catalog/curation_actions.h"
#include "ui/local_music/local_music_install.h"
#include "ui/playback/playback_controller.h"
#include "ui/safety/safety_controller.h"
#include "ui/statistics/statistics_controller.h"

namespace sonvale {

void MusicLibraryApp::install_subsystems() {
  const ControllerContext context = controller_context();
  const auto add = [this](QObject* controller) { controllers_.push_back(controller); };
  (void)context;
  (void)add;
  install_curation(*this);
  install_playback(*this);
  // add(new StorageController(context));       // storage: compression, repair, cache
  add(new SafetyController(context));          // safety: backups, recovery, deletion
  add(install_local_music(*this, context));  // local_music: scan, import, scan logs
  add(new StatisticsController(context));      // statistics: windows and charts
  add(new AnalysisInstall(*this, context));    // analysis: duplicates, reports; scoring dialogs
}

}  // namespace sonvale
