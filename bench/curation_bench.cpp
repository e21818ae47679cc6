// Curation benchmark: one click on the curation cell of a large catalog (curation file saved,
// catalog rewritten, table filtered again, the row selected; the generator run that follows
// is not part of it) against Python's json.load plus json.dump of the same file.
#include "bench_support.h"

#include "foundation/paths.h"
#include "ui_shell/music_library_app.h"
#include "ui_shell/scripted_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

using namespace sonvale;

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  QStandardPaths::setTestModeEnabled(true);
  const QStringList args = qt.arguments();
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: bench_curation DATA_DIR BENCH_DIR\n");
    return 2;
  }
  const QString source = args[1] + QStringLiteral("/100000/assets/music_cache/music_library.json");
  if (!QFileInfo::exists(source)) {
    std::fprintf(stderr, "no catalog at %s\n", qPrintable(source));
    return 2;
  }
  // A working folder of its own, so the data set stays as made.
  QTemporaryDir folder(QFileInfo(args[1]).absoluteFilePath() + QStringLiteral("/curation_bench_XXXXXX"));
  QDir().mkpath(folder.path() + QStringLiteral("/assets/music_cache"));
  const QString catalog = folder.path() + QStringLiteral("/assets/music_cache/music_library.json");
  QFile::copy(source, catalog);
  configure_paths(folder.path());
  std::printf("-- 100000 records, %.1f MB\n", QFileInfo(catalog).size() / 1048576.0);
  const auto py = bench::python_baseline(args[2], catalog);

  AppOptions options;
  options.dialogs = std::make_unique<ScriptedDialogs>();
  options.start_timers = false;
  MusicLibraryApp app(std::move(options));
  if (app.visible_records.size() < 100) return 1;
  int round = 0;
  const double click = bench::best_seconds(5, [&] {
    // A different record each round, so every click changes a mark.
    Record* r = app.visible_records[app.visible_records.size() / 2 + std::size_t(round++)];
    app.cycle_curation_record(r);
    app.jobs().wait_idle();  // the save and the catalog rewrite
  });
  bench::print_ratio("curation click / python load+dump", click, py.load + py.dump, 0.5);
  // Where the time goes: the filter with the table refresh, the selection.
  Record* r = app.visible_records[10];
  const double filter = bench::best_seconds(3, [&] { app.apply_filter(); });
  const double select = bench::best_seconds(3, [&] {
    app.select_records_by_keys(app.record_keys.aliases(r), app.record_keys.identity(r));
  });
  std::printf("  parts: filter and table %.3f s, selection %.3f s\n", filter, select);
  return 0;
}
