#pragma once
// Shared helpers of the benchmarks: timing, the Python baseline, resident memory.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace bench {

// Best wall time of `repeat` runs, in seconds.
inline double best_seconds(int repeat, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < repeat; ++i) {
    QElapsedTimer t;
    t.start();
    work();
    best = std::min(best, double(t.nsecsElapsed()) / 1e9);
  }
  return best;
}

struct PythonBaseline {
  double load = 0;
  double dump = 0;
};

// Runs python_baseline.py on the catalog in this same run.
inline PythonBaseline python_baseline(const QString& bench_dir, const QString& catalog,
                                      int repeat = 1) {
  QProcess p;
  p.start(QStringLiteral("python3"),
          {bench_dir + QStringLiteral("/python_baseline.py"), catalog, QString::number(repeat)});
  p.waitForFinished(-1);
  PythonBaseline b;
  for (const QString& line :
       QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
    const QStringList parts = line.split(QLatin1Char(' '));
    if (parts.size() != 2) continue;
    if (parts[0] == QStringLiteral("load")) b.load = parts[1].toDouble();
    if (parts[0] == QStringLiteral("dump")) b.dump = parts[1].toDouble();
  }
  return b;
}

// Peak resident set size of this process in bytes (VmHWM).
inline qint64 peak_rss_bytes() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  qint64 kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %lld kB", &kb) == 1) break;
  std::fclose(f);
  return kb * 1024;
}

// The spread of repeated measurements.
struct Spread {
  double min = 0, median = 0, max = 0;
};

inline Spread spread(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

inline void print_spread(const char* what, const Spread& s) {
  std::printf("  %-40s min %7.3f s  median %7.3f s  max %7.3f s\n", what, s.min, s.median, s.max);
}

inline void print_ratio(const char* what, double ours, double baseline, double target) {
  const double ratio = baseline > 0 ? ours / baseline : 0;
  std::printf("%-44s %8.3f s  baseline %8.3f s  ratio %.3f  (target <= %.2f) %s\n", what, ours,
              baseline, ratio, target, ratio <= target ? "ok" : "MISSED");
}

// Ratios of our time to the baseline's, one per round, the baseline measured in the same round.
struct Series {
  std::vector<double> ratios;
  void add(double ours, double baseline) { ratios.push_back(baseline > 0 ? ours / baseline : 0); }
};

inline void print_series(const char* what, const Series& s, double goal) {
  if (s.ratios.empty()) return;
  const Spread r = spread(s.ratios);
  std::printf("%-46s ratio min %.4f  median %.4f  max %.4f   goal <= %.3f: %s\n", what, r.min,
              r.median, r.max, goal, r.median <= goal ? "met" : "missed");
}

}  // namespace bench
