// Table benchmark: start-up to the filled table, a filter keystroke, sorts (the first click on a
// column, and clicks back and forth between two text columns) and a refresh at 100 000 records,
// each against Python's json.load of the same file measured in the same round: rounds of one
// baseline and one of each step, ratios printed as min/median/max. Runs offscreen.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "bench_support.h"
#include "core/foundation/paths.h"
#include "ui/ui_shell/music_library_app.h"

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

double seconds_of(const std::function<void()>& work) { return bench::best_seconds(1, work); }

void measure(const QString& bench_dir, const QString& root, const char* label, int rounds) {
  const QString catalog = root + QStringLiteral("/assets/music_cache/music_library.json");
  QFile::remove(root + QStringLiteral("/assets/music_cache/sonvale_settings.json"));
  const auto py = bench::python_baseline(bench_dir, catalog);
  std::printf("-- %s, %.1f MB, %d rounds, python json.load %.3f s\n", label,
              QFileInfo(catalog).size() / 1048576.0, rounds, py.load);
  double startup = 0;
  auto app = open_window(root, startup);
  bench::print_ratio("start-up to the filled table / python load", startup, py.load, 1.0);
  if (qEnvironmentVariableIsSet("BENCH_PARTS")) {
    std::printf(
        "   parts: save %.3f  filter %.3f  sort %.3f  refresh %.3f\n",
        bench::best_seconds(3, [&] { (void)save_settings(app->session().settings().map()); }),
        bench::best_seconds(3,
                            [&] {
                              FileExistenceCache files;
                              filter_records(
                                  app->session().records(), app->table().state().search_index,
                                  QStringLiteral("am"), "all", app->table().table_context(&files));
                            }),
        bench::best_seconds(3,
                            [&] {
                              app->table().state().sorted_records_valid = false;
                              app->table().sort_records();
                            }),
        bench::best_seconds(3, [&] { app->table().refresh_tree(); }));
  }
  bench::Series keystroke, first_text, alternating, first_number, number_again, refresh;
  for (int round = 0; round < rounds; ++round) {
    // The baseline of this round, then our steps, each once.
    const double load = bench::python_baseline(bench_dir, catalog).load;
    app->table().cells_changed();  // every column's keys go, as after a switch of language
    keystroke.add(seconds_of([&] {
                    app->widgets().filter_entry->setText(round % 2 ? QStringLiteral("a")
                                                                   : QStringLiteral("am"));
                    app->table().on_search_filter_changed();
                  }),
                  load);
    app->widgets().filter_entry->clear();
    app->table().on_search_filter_changed();
    // A person switching between two text columns: the first click on each computes its keys,
    // the clicks back and forth after it find them kept. The slowest of those clicks counts.
    first_text.add(std::max(seconds_of([&] { app->table().sort_by("creator"); }),
                            seconds_of([&] { app->table().sort_by("title"); })),
                   load);
    double worst = 0;
    for (const char* key : {"creator", "title", "creator", "title"})
      worst = std::max(worst, seconds_of([&] { app->table().sort_by(key); }));
    alternating.add(worst, load);
    first_number.add(seconds_of([&] { app->table().sort_by("duration"); }), load);
    number_again.add(seconds_of([&] { app->table().sort_by("duration"); }), load);
    refresh.add(seconds_of([&] { app->table().refresh_tree(); }), load);
  }
  bench::print_series("filter keystroke / python load", keystroke, 0.05);
  bench::print_series("sort by a text column, first click / py load", first_text, 0.05);
  bench::print_series("sort back and forth, title <-> creator / py load", alternating, 0.05);
  bench::print_series("sort by a number column, first click / py load", first_number, 0.05);
  bench::print_series("sort by a number column, again / python load", number_again, 0.05);
  bench::print_series("refresh of the table / python load", refresh, 0.05);
  std::printf("  sort keys held: %.1f MiB\n",
              double(app->table().state().sort_keys.bytes()) / 1048576.0);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  QStandardPaths::setTestModeEnabled(true);
  const QStringList args = QApplication::arguments();
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: bench_table DATA_DIR BENCH_DIR [ROUNDS]\n");
    return 2;
  }
  const QString data = args[1];
  const int rounds = args.size() > 3 ? std::max(1, args[3].toInt()) : 5;
  measure(args[2], data + QStringLiteral("/100000"), "100000 records", rounds);
  measure(args[2], unscored_copy(data, data + QStringLiteral("/10000")),
          "10000 records without a stored score, files missing", rounds);
  return 0;
}
