// Where each subsystem hooks its commands, timers and widgets into the main window. Every
// subsystem offers one install function; the window calls them once, after its state is set
// and before the menu bar is built (so the entries of installed commands are enabled).
#include "ui_shell/music_library_app.h"

#include "ui/catalog/curation_actions.h"
#include "ui/playback/playback_controller.h"

namespace sonvale {

void MusicLibraryApp::install_subsystems() {
  // Subsystem installers are listed here, one line each.
  install_curation(*this);
  install_playback(*this);
}

}  // namespace sonvale
