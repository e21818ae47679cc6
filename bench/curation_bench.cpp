// Curation benchmark on 100 000 records, in a real window on the real event loop: select
// 10 000 visible rows, reject them, undo, redo, one single click, and the reload that follows a
// generator run. For each step it notes the longest time the event loop was held (a timer that
// measures its own lateness) and the whole time until the step's job is done (curation file
// saved, catalog rewritten, or the catalog read and swapped in). Baseline: Python's json.load and
// json.dump of the same catalog, measured in the same run, interleaved with our rounds, the same
// number of times; the ratios print as min/median/max over the rounds.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "bench_support.h"
#include "core/foundation/paths.h"
#include "ui/catalog/curation_controller.h"
#include "ui/ui_shell/music_library_app.h"
#include "ui/ui_shell/scripted_dialogs.h"

using namespace sonvale;

namespace {

struct Held {
  double longest = 0;  // seconds the event loop was held at most
  double whole = 0;    // seconds until the step's jobs were done
};

// Runs `step` from the event loop and spins it until the queue is idle again.
Held measure(MusicLibraryApp& app, const std::function<void()>& step) {
  QElapsedTimer clock;
  clock.start();
  qint64 last = clock.nsecsElapsed();
  qint64 longest = 0;
  QTimer beat;
  beat.setInterval(1);
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  beat.start();
  bool ran = false;
  QTimer::singleShot(0, [&] {
    step();
    ran = true;
  });
  while (!ran || !app.jobs().idle())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  const double whole = double(clock.nsecsElapsed()) / 1e9;
  QCoreApplication::processEvents();  // the last beat notes the end of the last hold
  return {double(std::max(longest, clock.nsecsElapsed() - last)) / 1e9, whole};
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  QStandardPaths::setTestModeEnabled(true);
  const QStringList args = qt.arguments();
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: bench_curation DATA_DIR BENCH_DIR [ROUNDS]\n");
    return 2;
  }
  const int rounds = args.size() > 3 ? std::max(1, args[3].toInt()) : 3;
  const QString source = args[1] + QStringLiteral("/100000/assets/music_cache/music_library.json");
  if (!QFileInfo::exists(source)) {
    std::fprintf(stderr, "no catalog at %s\n", qPrintable(source));
    return 2;
  }
  // A working folder of its own, so the data set stays as made.
  QTemporaryDir folder(QFileInfo(args[1]).absoluteFilePath() +
                       QStringLiteral("/curation_bench_XXXXXX"));
  QDir().mkpath(folder.path() + QStringLiteral("/assets/music_cache"));
  const QString catalog = folder.path() + QStringLiteral("/assets/music_cache/music_library.json");
  QFile::copy(source, catalog);
  configure_paths(folder.path());
  std::printf("-- 100000 records, %.1f MB, %d rounds\n", QFileInfo(catalog).size() / 1048576.0,
              rounds);

  AppOptions options;
  options.dialogs = std::make_unique<ScriptedDialogs>();
  options.start_timers = false;
  MusicLibraryApp app(std::move(options));
  if (app.table().state().visible_records.size() < 20000) return 1;

  const char* const steps[] = {"select 10 000", "reject 10 000", "undo",
                               "redo",          "single click",  "reload"};
  std::map<std::string, bench::Series> hold, whole;
  for (int round = 0; round < rounds; ++round) {
    // The baseline of this round, then our steps.
    const bench::PythonBaseline py = bench::python_baseline(args[2], catalog);
    const std::size_t offset = std::size_t(round) * 3;
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < 10000; ++i)
      keys.push_back(app.session().record_keys().identity(
          app.table().state().visible_records[offset + i * 2]));
    const auto note = [&](const char* step, const Held& h) {
      hold[step].add(h.longest, py.load);
      whole[step].add(h.whole, py.load + py.dump);
    };
    note(steps[0], measure(app, [&] { app.table().select_records_by_keys(keys, keys.front()); }));
    note(steps[1], measure(app, [&] {
           app.curation_controller().set_curation_records(app.table().selected_records(), kReject);
         }));
    note(steps[2], measure(app, [&] { app.curation_controller().undo_curation(); }));
    note(steps[3], measure(app, [&] { app.curation_controller().redo_curation(); }));
    note(steps[4], measure(app, [&] {
           app.curation_controller().cycle_curation_record(
               app.table().state().visible_records[app.table().state().visible_records.size() / 2]);
         }));
    note(steps[5], measure(app, [&] { app.reload_records(); }));
    app.curation_controller().undo_curation();  // the next round starts from the same marks
    app.curation_controller().undo_curation();
    app.jobs().wait_idle();
  }
  const double hold_goal[] = {0.02, 0.02, 0.02, 0.02, 0.01, 0.05};
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const std::string step = steps[i];
    bench::print_series(("event loop held, " + step + " / py load").c_str(), hold[step],
                        hold_goal[i]);
  }
  for (std::size_t i = 1; i < 4; ++i) {
    const std::string step = steps[i];
    bench::print_series(("whole job, " + step + " / py load+dump").c_str(), whole[step], 0.5);
  }
  std::printf("  peak resident memory %.0f MiB (%.2f x the catalog file)\n",
              bench::peak_rss_bytes() / 1048576.0,
              double(bench::peak_rss_bytes()) / double(QFileInfo(catalog).size()));
  return 0;
}
