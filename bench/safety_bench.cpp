// Catalog safety benchmarks:
//  1. packing a snapshot of a 100 000-record working folder (catalog and exports) against
//     Python's zipfile (deflate, default level) packing the same files, interleaved runs;
//  2. the whole snapshot a generator run takes of that folder (archive, its log line and the
//     thinning of older snapshots) against the same Python packing, interleaved runs;
//  3. the event loop while a generator run's snapshot is taken: the longest gap between ticks
//     of a 10 ms timer from the request to the start of the process (the window's freeze);
//  4. the start-up recovery check with 500 snapshots of a 50 000-record catalog: the first
//     check (which reads every archive and builds the alias index) against the later ones.
//
// Usage: bench_safety DATA_DIR BENCH_DIR [snapshots=500]
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench_support.h"
#include "core/catalog/catalog_store.h"
#include "core/foundation/paths.h"
#include "core/safety/recovery.h"
#include "core/safety/snapshots.h"
#include "core/safety/zip_archive.h"
#include "core/session/session.h"
#include "ui/search/generator_runner.h"
#include "ui/ui_shell/scripted_dialogs.h"

using namespace sonvale;

namespace {

using bench::print_spread;
using bench::spread;

double seconds_of(const std::function<void()>& work) {
  QElapsedTimer t;
  t.start();
  work();
  return double(t.nsecsElapsed()) / 1e9;
}

double python_pack(const QString& bench_dir, const QString& out, const QStringList& files) {
  QProcess p;
  p.start(QStringLiteral("python3"),
          QStringList{bench_dir + QStringLiteral("/zip_baseline.py"), out} + files);
  p.waitForFinished(-1);
  const QString line = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  return line.startsWith(QStringLiteral("pack ")) ? line.mid(5).toDouble() : 0;
}

void bench_snapshot_packing(const QString& data, const QString& bench_dir) {
  const QString root = data + QStringLiteral("/100000");
  configure_paths(root);
  const auto at = paths();
  QProcess exports;
  exports.start(QStringLiteral("python3"),
                {bench_dir + QStringLiteral("/make_catalog_exports.py"), at->CACHE_DIR});
  exports.waitForFinished(-1);
  std::vector<ZipInput> inputs = present_cache_files(*at, SNAPSHOT_MEMBERS);
  QStringList files;
  qint64 bytes = 0;
  for (const ZipInput& in : inputs) {
    files << in.source;
    bytes += QFileInfo(in.source).size();
  }
  const QString ours_out = at->CACHE_DIR + QStringLiteral("/bench_snapshot.zip");
  const QString python_out = at->CACHE_DIR + QStringLiteral("/bench_python.zip");
  std::printf("snapshot packing: %lld files, %.1f MB\n", qlonglong(files.size()),
              double(bytes) / 1e6);
  std::vector<double> ours, python;
  for (int i = 0; i < 3; ++i) {  // interleaved, the same number of runs each
    ours.push_back(seconds_of([&] {
      const Result<> r = write_zip_archive(ours_out, inputs);
      if (!r) std::printf("  failed: %s\n", qPrintable(r.error()));
    }));
    python.push_back(python_pack(bench_dir, python_out, files));
  }
  std::printf("  archive %.1f MB\n", double(QFileInfo(ours_out).size()) / 1e6);
  QFile::remove(ours_out);
  print_spread("ours (deflate level 1)", spread(ours));
  print_spread("python zipfile (deflate level 6)", spread(python));
  bench::print_ratio("snapshot packing / python zipfile (median)", spread(ours).median,
                     spread(python).median, 0.5);

  // The whole snapshot of a generator run: the archive under its final name, the log line
  // and the thinning of older snapshots.
  std::vector<double> whole, baseline;
  bench::Series ratios;
  for (int i = 0; i < 3; ++i) {
    whole.push_back(seconds_of([&] {
      const SnapshotOutcome r =
          take_catalog_snapshot(QStringLiteral("builder"), *at, QDateTime::currentDateTime());
      if (!r.path) std::printf("  failed: %s\n", qPrintable(r.error));
    }));
    baseline.push_back(python_pack(bench_dir, python_out, files));
    ratios.add(whole.back(), baseline.back());
  }
  QDir(at->snapshot_dir()).removeRecursively();
  print_spread("take_catalog_snapshot", spread(whole));
  print_spread("python zipfile (deflate level 6)", spread(baseline));
  bench::print_series("whole snapshot / python zipfile", ratios, 0.5);
}

// A generator run asked for on the event loop, as the window asks for it: the snapshot is
// packed on a worker, so the loop's timer keeps ticking until the process starts.
void bench_snapshot_beside_the_event_loop(const QString& data) {
  configure_paths(data + QStringLiteral("/100000"));
  Session session;
  ScriptedDialogs dialogs;
  GeneratorRunner runner(
      session, dialogs, [](std::function<void()> then) { then(); }, nullptr);
  std::vector<double> stalls, waits;
  for (int i = 0; i < 3; ++i) {
    QElapsedTimer since_tick, since_submit;
    qint64 longest_ns = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      longest_ns = std::max(longest_ns, since_tick.nsecsElapsed());
      since_tick.restart();
    });
    QEventLoop loop;
    bool ended = false;
    double started_after = 0;
    QObject::connect(&runner, &GeneratorRunner::run_started, &loop, [&] {
      started_after = double(since_submit.nsecsElapsed()) / 1e9;
      longest_ns = std::max(longest_ns, since_tick.nsecsElapsed());
      ticker.stop();
    });
    ticker.start();
    since_tick.start();
    since_submit.start();
    GeneratorRunner::Request request;
    request.command = {QStringLiteral("true")};
    request.working_dir = paths()->ROOT;
    request.done = [&](bool) {
      ended = true;
      loop.quit();
    };
    runner.submit(std::move(request));
    if (!ended) loop.exec();
    QObject::disconnect(&runner, &GeneratorRunner::run_started, &loop, nullptr);
    stalls.push_back(double(longest_ns) / 1e9);
    waits.push_back(started_after);
  }
  QDir(paths()->snapshot_dir()).removeRecursively();
  std::printf("generator run asked for on the event loop (snapshot of 100 000 records first):\n");
  print_spread("request to process start", spread(waits));
  print_spread("longest gap between 10 ms ticks", spread(stalls));
  bench::print_ratio("longest tick gap / snapshot time (median)", spread(stalls).median,
                     spread(waits).median, 0.1);
}

// Snapshots of one catalog over time: each one lacks a few records of the next, as a catalog
// that grows does; the current catalog lacks 20 records that a recent snapshot holds.
void make_snapshots(const QString& source_catalog, const PathGlobals& at, int count) {
  const QString folder = at.snapshot_dir();
  QDir().mkpath(folder);
  if (QDir(folder).entryList({QStringLiteral("*.zip")}, QDir::Files).size() == count) return;
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  CatalogLoad load = load_catalog(source_catalog);
  json::Document& doc = *load.catalog.document;
  auto& records = doc["records"];
  const auto full = records.Size();
  // Distinct archives are few (hard links make up the rest), which keeps the disk use small;
  // the check still opens every path on its first run.
  constexpr int kDistinct = 10;
  const QString member = at.CACHE_DIR + QStringLiteral("/bench_member.json");
  std::vector<QString> distinct;
  for (int d = 0; d < kDistinct; ++d) {
    const auto keep = full - rapidjson::SizeType((kDistinct - 1 - d) * 50);
    json::Document copy;
    copy.CopyFrom(doc, copy.GetAllocator());
    auto& list = copy["records"];
    while (list.Size() > keep) list.PopBack();
    QFile out(member);
    out.open(QIODevice::WriteOnly);
    const std::string text = json::dump(copy);
    out.write(text.data(), qint64(text.size()));
    out.close();
    const QString path = folder + QStringLiteral("/catalog_base%1_builder.zip").arg(d);
    (void)write_zip_archive(path, {{member, QStringLiteral("music_library.json")}});
    distinct.push_back(path);
  }
  QFile::remove(member);
  for (int i = 0; i < count; ++i) {
    const QString path =
        folder + QStringLiteral("/catalog_2026%1_builder.zip").arg(i, 6, 10, QLatin1Char('0'));
    std::filesystem::create_hard_link(
        QFile::encodeName(distinct[std::size_t(i * kDistinct / count)]).toStdString(),
        QFile::encodeName(path).toStdString());
  }
  for (const QString& d : distinct) QFile::remove(d);
  // The current catalog lacks the last 20 records of the newest snapshots.
  while (records.Size() > full - 20) records.PopBack();
  const std::string text = json::dump(doc);
  QFile current(at.JSON_PATH);
  current.open(QIODevice::WriteOnly);
  current.write(text.data(), qint64(text.size()));
}

void bench_startup_check(const QString& data, int snapshots) {
  const QString source = data + QStringLiteral("/50000/assets/music_cache/music_library.json");
  const QString root = data + QStringLiteral("/recovery_50000");
  QDir().mkpath(root + QStringLiteral("/assets/music_cache"));
  configure_paths(root);
  const auto at = paths();
  make_snapshots(source, *at, snapshots);
  QFile::remove(recovery_index_path(at->BACKUP_DIR));
  qsizetype found = 0;
  const auto check = [&] {
    CatalogLoad load = load_catalog(at->JSON_PATH);
    auto r = recovery_records_from_sources(*at, alias_set(load.catalog.records), {});
    found = r ? r->size() : -1;
  };
  std::printf("start-up check: %d snapshots of a 50 000-record catalog\n", snapshots);
  const double first = seconds_of(check);
  std::printf("  first check (reads every archive): %.3f s, %lld entries found\n", first,
              qlonglong(found));
  std::vector<double> later;
  for (int i = 0; i < 3; ++i) later.push_back(seconds_of(check));
  print_spread("later checks (alias index)", spread(later));
  std::printf("  index file %.1f MB, %lld entries found\n",
              double(QFileInfo(recovery_index_path(at->BACKUP_DIR)).size()) / 1e6,
              qlonglong(found));
  bench::print_ratio("later check / first check (median)", spread(later).median, first, 0.1);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);  // the runner's dialogs are widgets
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_safety DATA_DIR BENCH_DIR [snapshots]\n");
    return 2;
  }
  const QString data = QString::fromLocal8Bit(argv[1]);
  const QString bench_dir = QString::fromLocal8Bit(argv[2]);
  const int snapshots = argc > 3 ? std::atoi(argv[3]) : 500;
  for (const char* size : {"50000", "100000"}) {
    const QString catalog =
        data +
        QStringLiteral("/%1/assets/music_cache/music_library.json").arg(QString::fromLatin1(size));
    if (!QFileInfo::exists(catalog)) {
      std::fprintf(stderr,
                   "bench_safety: %s is missing (bench/make_synthetic_catalog.py makes it)\n",
                   qPrintable(catalog));
      return 2;
    }
  }
  bench_snapshot_packing(data, bench_dir);
  bench_snapshot_beside_the_event_loop(data);
  bench_startup_check(data, snapshots);
  return 0;
}
