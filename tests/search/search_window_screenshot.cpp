// Not a test: a picture of the search window while the generator's output comes in, for the
// documentation (scripts/take-search-screenshot.sh runs it under Xvfb against the loopback
// stand-in for the music sources).
// Usage: search_window_screenshot WORKING_FOLDER OUT_PNG
#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>
#include <cstdio>

#include "screenshots.h"
#include "ui/search/search_controller.h"
#include "ui/search/search_window.h"
#include "ui/ui_shell/music_library_app.h"
#include "ui/ui_shell/scripted_dialogs.h"

using namespace sonvale;

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  const auto args = screenshots::read_arguments("search_window_screenshot WORKING_FOLDER OUT_PNG",
                                                /*out_is_folder=*/false);
  if (!args) return 2;
  AppOptions options;
  options.start_timers = false;
  options.dialogs = std::make_unique<ScriptedDialogs>();  // the summary at the end shows no box
  MusicLibraryApp app(std::move(options));
  app.resize(1320, 800);
  app.move(0, 0);
  app.show();
  if (!QTest::qWaitForWindowExposed(&app)) return 1;
  SearchWindow* window = app.search().search_more_music();
  window->set_form({QString(), QStringLiteral("4"), QStringLiteral("10"), QStringLiteral("10"),
                    QStringLiteral("custom")});
  window->move(250, 120);
  if (!QTest::qWaitForWindowExposed(window)) return 1;
  bool finished = false;
  QObject::connect(&app.search(), &SearchController::search_finished, [&] { finished = true; });
  window->start();
  // Two tracks are in and more are on their way: the output as it arrives.
  const QDeadlineTimer deadline(120000);
  while (window->log_text().count(QStringLiteral("\nadded ")) < 2 && !deadline.hasExpired())
    QTest::qWait(50);
  if (deadline.hasExpired()) {
    std::fprintf(stderr, "no output in time:\n%s\n", qPrintable(window->log_text()));
    return 1;
  }
  QTest::qWait(300);
  const int status =
      QProcess::execute(QStringLiteral("import"),
                        {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                         QStringLiteral("1320x800+0+0"), args->out});
  // The run ends before the program does, so its folder is left complete.
  while (!finished) QTest::qWait(100);
  return status == 0 ? 0 : 1;
}
