#include "ui/ui_shell/application.h"

#include <QApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include "core/diagnostics/http_get.h"
#include "core/foundation/build_constants.h"
#include "platform/platform.h"
#include "ui/ui_shell/bench_probe.h"
#include "ui/ui_shell/music_library_app.h"

namespace sonvale {

int run_application(int& argc, char** argv, const StartOptions& options) {
  platform::return_large_blocks_at_once();
  QApplication app(argc, argv);
  QApplication::setApplicationName(APP_NAME);
  // A signal (a log-out, kill, Ctrl+C) closes as File > Exit does, ending the program's ffplay.
  QPointer<MusicLibraryApp> window;
  platform::on_termination_request(&app, [&window] {
    if (window)
      window->close_app();
    else
      QApplication::quit();
  });
  window = new MusicLibraryApp();
  install_bench_probe(*window);
  window->show();
  if (options.manual_update_check)
    QTimer::singleShot(500, window,
                       [window] { window->run_command(CommandId::check_for_updates); });
  const int code = app.exec();
  // Workers that still ask a website (update check, release health) end now, before the
  // application object their network access relies on goes away.
  cancel_http_requests();
  QThreadPool::globalInstance()->waitForDone(10000);
  return code;
}

}  // namespace sonvale
