// Not a test: pictures of the main window at its smallest size (960 x 580) in German and English,
// for the documentation (scripts/take-screenshots.sh runs it under Xvfb).
// Usage: main_window_screenshots WORKING_FOLDER OUT_DIR
#include <QApplication>
#include <QTest>

#include "screenshots.h"
#include "ui/ui_shell/music_library_app.h"

using namespace sonvale;

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  const auto args = screenshots::read_arguments("main_window_screenshots WORKING_FOLDER OUT_DIR");
  if (!args) return 2;
  for (const QString& lang : {QStringLiteral("de"), QStringLiteral("en")}) {
    if (!screenshots::start_next_window_in(lang)) return 1;
    AppOptions options;
    options.start_timers = false;
    MusicLibraryApp app(std::move(options));
    app.resize(app.minimumSize());
    app.show();
    if (!QTest::qWaitForWindowExposed(&app)) return 1;
    // A selected track fills the details pane below the table.
    if (app.table().state().visible_records.size() > 1)
      app.table().select_record_in_tree(*app.table().state().visible_records[1]);
    QTest::qWait(600);
    if (!screenshots::save_picture(app,
                                   args->out + QStringLiteral("/main-window-min-%1.png").arg(lang)))
      return 1;
  }
  return 0;
}
