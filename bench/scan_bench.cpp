// The local scan's walk against GNU find over the same tree of 10 000 folders and 100 000
// files, interleaved, the same number of runs each, after one warm-up run of both.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_support.h"
#include "core/local_music/scan_walk.h"

namespace {

// kFilesPerFolder also indexes the ten-entry names table in make_tree, so it must not exceed that
// table's length. Changing any of these has no effect on a tree already marked complete until that
// tree is deleted.
constexpr int kTop = 100, kSub = 100, kFilesPerFolder = 10;  // 10 000 folders, 100 000 files

// Half the files are music (mixed case), the rest other files.
void make_tree(const QString& root) {
  static const char* names[] = {"a.mp3",     "b.FLAC",    "c.ogg",      "d.wav", "e.opus",
                                "cover.jpg", "notes.txt", "f.m4a.part", "g.cue", "h.nfo"};
  for (int t = 0; t < kTop; ++t) {
    for (int s = 0; s < kSub; ++s) {
      const QString folder = QStringLiteral("%1/artist %2/album %3").arg(root).arg(t).arg(s);
      QDir().mkpath(folder);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(names[f]));
        // Opening for writing is enough to create the file, which stays empty. A failure aborts
        // the program before the mark is written, so the next run starts the tree afresh.
        if (!file.open(QIODevice::WriteOnly))
          qFatal("cannot write %s", qPrintable(file.fileName()));
      }
    }
  }
  // Written last, after every folder and file: an interrupted build leaves no mark, and main then
  // removes the partial tree and builds it again.
  QFile mark(root + QStringLiteral("/.complete"));
  if (!mark.open(QIODevice::WriteOnly)) qFatal("cannot write the tree's mark");
}

// Counts paths without keeping them, so the measured time holds no cost for storing results.
struct Counter : sonvale::ScanSink {
  long long count = 0;
  void progress(const sonvale::ScanProgress&) override {}
  void found(const std::string& path) override { count += path.empty() ? 0 : 1; }
};

// Sink and control are built inside the timed span. The count replaces the caller's value, so
// repeated runs do not add up.
double run_walk(const QString& root, long long& found) {
  QElapsedTimer t;
  t.start();
  Counter sink;
  sonvale::ScanControl control;
  sonvale::walk_music_folders({root.toStdString()}, {true, true}, control, sink);
  found = sink.count;
  return double(t.nsecsElapsed()) / 1e9;
}

// The time includes starting the process and its printing of every path. Output goes to the null
// device, so no pipe has to be drained here, and -1 waits without a time limit.
double run_find(const QString& find, const QString& root) {
  QElapsedTimer t;
  t.start();
  QProcess p;
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start(find, {root, QStringLiteral("-type"), QStringLiteral("f")});
  p.waitForFinished(-1);
  return double(t.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const QString data = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("bench/data");
  const QString root = data + QStringLiteral("/scan_tree");
  if (!QFile::exists(root + QStringLiteral("/.complete"))) {
    std::printf("making the scan tree (%d folders, %d files) ...\n", kTop * kSub,
                kTop * kSub * kFilesPerFolder);
    QDir(root).removeRecursively();
    make_tree(root);
  }
  const QString find = QStandardPaths::findExecutable(QStringLiteral("find"));
  if (find.isEmpty()) {
    // A missing tool ends with 0, so it counts as skipped and not as failed. The tree has been
    // made by then and serves later runs.
    std::printf("find is not installed: skipped\n");
    return 0;
  }
  long long found = 0;
  run_find(find, root);  // warm-up: both read the same cached folders
  run_walk(root, found);
  constexpr int kRuns = 7;
  std::vector<double> walk, baseline;
  // Taking turns spreads a slow spell of the machine over both sides instead of charging it to
  // one.
  for (int i = 0; i < kRuns; ++i) {
    baseline.push_back(run_find(find, root));
    walk.push_back(run_walk(root, found));
  }
  const bench::Spread w = bench::spread(walk), f = bench::spread(baseline);
  std::printf("scan walk, %lld music files found; %d runs each, interleaved\n", found, kRuns);
  std::printf("  walk  min %.3f  median %.3f  max %.3f s\n", w.min, w.median, w.max);
  std::printf("  find  min %.3f  median %.3f  max %.3f s\n", f.min, f.median, f.max);
  bench::print_ratio("scan walk / find -type f (median)", w.median, f.median, 1.2);
  return 0;
}
