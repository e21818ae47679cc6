// Not a test: pictures of the main window at its smallest size (960 x 580) in German and English,
// for the documentation (scripts/take-screenshots.sh runs it under Xvfb).
// Usage: main_window_screenshots WORKING_FOLDER OUT_DIR
#include <QApplication>
#include <QDir>
#include <QTest>
#include <cstdio>

#include "core/foundation/paths.h"
#include "ui/ui_shell/music_library_app.h"

using namespace sonvale;

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: main_window_screenshots WORKING_FOLDER OUT_DIR\n");
    return 2;
  }
  configure_paths(args[1]);
  const QString out = args[2];
  QDir().mkpath(out);
  for (const QString& lang : {QStringLiteral("de"), QStringLiteral("en")}) {
    {
      // The window is built in the language of its settings, as at a start in that language.
      AppOptions options;
      options.start_timers = false;
      MusicLibraryApp first(std::move(options));
      first.set_language(lang);
      if (!first.session().settings().flush()) return 1;
    }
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
    const QString path = out + QStringLiteral("/main-window-min-%1.png").arg(lang);
    if (!app.grab().save(path)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
