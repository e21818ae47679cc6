// Not a test: pictures of the statistics window on a working folder, and its charts exported
// as PNG files, for the documentation (scripts/take-screenshots.sh runs it under Xvfb).
// Usage: statistics_screenshots WORKING_FOLDER OUT_DIR
#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <cstdio>

#include "core/statistics/chart_export.h"
#include "screenshots.h"
#include "ui/statistics/stats_window.h"
#include "ui/ui_shell/music_library_app.h"

using namespace sonvale;

namespace {

StatsWindow* open_stats(MusicLibraryApp& app) {
  app.command_registry().run(CommandId::show_stats_all);
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* s = qobject_cast<StatsWindow*>(w); s && s->isVisible()) return s;
  return nullptr;
}

void save(QWidget* window, const QString& path) {
  QTest::qWait(400);
  (void)screenshots::save_picture(*window, path);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  const auto args = screenshots::read_arguments("statistics_screenshots WORKING_FOLDER OUT_DIR");
  if (!args) return 2;
  const QString out = args->out;
  for (const QString& lang : {QStringLiteral("de"), QStringLiteral("en")}) {
    AppOptions options;
    options.start_timers = false;
    MusicLibraryApp app(std::move(options));
    app.set_language(lang);
    app.show();
    StatsWindow* window = open_stats(app);
    if (!window) return 1;
    (void)QTest::qWaitForWindowExposed(window);
    window->tabs()->setCurrentIndex(2);
    save(window, out + QStringLiteral("/stats-frequencies-%1.png").arg(lang));
    window->tabs()->setCurrentIndex(4);
    window->chart_area()->verticalScrollBar()->setValue(0);
    save(window, out + QStringLiteral("/stats-charts-%1.png").arg(lang));
    if (lang == QStringLiteral("en")) {
      const ChartExport result =
          export_chart_images(window->chart_data(), out, QDateTime::currentDateTime());
      // Only the exported folder's name differs: docs keep one set, not one per run.
      const QString target = out + QStringLiteral("/charts-demo");
      QDir(target).removeRecursively();
      QDir().rename(result.folder, target);
      std::printf("%d charts in %s\n", result.written, qPrintable(target));
    }
    window->close();
  }
  return 0;
}
