// Table benchmark: start-up to the filled table, a filter keystroke and sorts at 100 000 records,
// each against Python's json.load of the same file in the same run. Runs offscreen.
#include "bench_support.h"

#include "foundation/paths.h"
#include "ui_shell/music_library_app.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QStandardPaths>

#include <cstdio>
#include <memory>

using namespace sonvale;

namespace {

std::unique_ptr<MusicLibraryApp> open_window(const QString& root, double& seconds) {
  configure_paths(root);
  std::unique_ptr<MusicLibraryApp> app;
  seconds = bench::best_seconds(1, [&] {
    AppOptions options;
    options.start_timers = false;
    app = std::make_unique<MusicLibraryApp>(std::move(options));
  });
  return app;
}

// A copy of a catalog whose records lack a stored score and whose files are missing: their
// quality signal tests the files on every refresh.
QString unscored_copy(const QString& data, const QString& source_root) {
  const QString root = data + QStringLiteral("/10000-unscored");
  const QString catalog = root + QStringLiteral("/assets/music_cache/music_library.json");
  if (QFileInfo::exists(catalog)) return root;
  QDir().mkpath(QFileInfo(catalog).absolutePath());
  QFile in(source_root + QStringLiteral("/assets/music_cache/music_library.json"));
  in.open(QIODevice::ReadOnly);
  QByteArray text = in.readAll();
  text.replace("\"quality_score\":", "\"quality_score_removed\":");
  QFile out(catalog);
  out.open(QIODevice::WriteOnly);
  out.write(text);
  return root;
}

void measure(const QString& bench_dir, const QString& root, const char* label) {
  const QString catalog = root + QStringLiteral("/assets/music_cache/music_library.json");
  QFile::remove(root + QStringLiteral("/assets/music_cache/sonvale_settings.json"));
  const auto py = bench::python_baseline(bench_dir, catalog);
  std::printf("-- %s, %.1f MB, python json.load %.3f s\n", label, QFileInfo(catalog).size() / 1048576.0, py.load);
  double startup = 0;
  auto app = open_window(root, startup);
  bench::print_ratio("start-up to the filled table / python load", startup, py.load, 1.0);
  const double keystroke = bench::best_seconds(3, [&] {
    app->filter_entry->setText(app->filter_entry->text() == QStringLiteral("am") ? QStringLiteral("a")
                                                                                  : QStringLiteral("am"));
    app->on_search_filter_changed();
  });
  bench::print_ratio("filter keystroke / python load", keystroke, py.load, 0.05);
  if (qEnvironmentVariableIsSet("BENCH_PARTS")) {
    std::printf("   parts: save %.3f  filter %.3f  sort %.3f  refresh %.3f\n",
                bench::best_seconds(3, [&] { save_settings(app->settings); }),
                bench::best_seconds(3, [&] {
                  FileExistenceCache files;
                  filter_records(app->records, app->search_index, QStringLiteral("am"), "all", app->table_context(&files));
                }),
                bench::best_seconds(3, [&] { app->sorted_records_valid = false; app->sort_records(); }), bench::best_seconds(3, [&] { app->refresh_tree(); }));
  }
  app->filter_entry->clear();
  app->on_search_filter_changed();
  // The first click on a column computes its keys; later clicks reuse them.
  const double first_text = bench::best_seconds(1, [&] { app->sort_by("creator"); });
  bench::print_ratio("sort by a text column, first click / python load", first_text, py.load, 0.05);
  const double text_sort = bench::best_seconds(3, [&] { app->sort_by("creator"); });
  bench::print_ratio("sort by a text column, again / python load", text_sort, py.load, 0.05);
  const double first_number = bench::best_seconds(1, [&] { app->sort_by("duration"); });
  bench::print_ratio("sort by a number column, first click / python load", first_number, py.load, 0.05);
  const double number_sort = bench::best_seconds(3, [&] { app->sort_by("duration"); });
  bench::print_ratio("sort by a number column, again / python load", number_sort, py.load, 0.05);
  const double refresh = bench::best_seconds(3, [&] { app->refresh_tree(); });
  bench::print_ratio("refresh of the table / python load", refresh, py.load, 0.05);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  QStandardPaths::setTestModeEnabled(true);
  const QStringList args = QApplication::arguments();
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: bench_table DATA_DIR BENCH_DIR\n");
    return 2;
  }
  const QString data = args[1];
  measure(args[2], data + QStringLiteral("/100000"), "100000 records");
  measure(args[2], unscored_copy(data, data + QStringLiteral("/10000")), "10000 records without a stored score, files missing");
  return 0;
}
