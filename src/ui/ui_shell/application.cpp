#include "ui_shell/application.h"

#include "foundation/build_constants.h"
#include "ui_shell/music_library_app.h"

#include <QApplication>
#include <QTimer>

namespace sonvale {

int run_application(int& argc, char** argv, const StartOptions& options) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(APP_NAME);
  auto* window = new MusicLibraryApp();
  window->show();
  if (options.manual_update_check)
    QTimer::singleShot(500, window, [window] { window->run_command(CommandId::check_for_updates); });
  return app.exec();
}

}  // namespace sonvale
