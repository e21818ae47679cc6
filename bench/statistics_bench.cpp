// Statistics benchmark: everything the statistics window computes when it opens (four tables
// and every chart) for 100 000 records, against Python's json.load of the same catalog. The two
// run interleaved, the same number of times each.
#include <QDir>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_support.h"
#include "core/catalog/catalog_store.h"
#include "core/statistics/chart_drawing.h"
#include "core/statistics/stats_report.h"

using namespace sonvale;

int main(int argc, char** argv) {
  // Must precede the application object, which reads the variable as it is constructed; no display
  // is needed then.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication qt(argc, argv);
  const QStringList args = QGuiApplication::arguments();
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: bench_statistics DATA_DIR BENCH_DIR\n");
    return 2;
  }
  const QString catalog = args[1] + QStringLiteral("/100000/assets/music_cache/music_library.json");
  CatalogLoad load = load_catalog(catalog);
  if (!load.ok()) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(catalog));
    return 1;
  }
  // The table context receives the addresses of both objects, so they are declared before it and
  // live until main ends.
  CurationStore curation;
  RecordKeys keys;
  const TableContext table = TableContext::make(QStringLiteral("en"), "general", {},
                                                QDir::tempPath(), &curation, &keys, nullptr);
  // An unset, non-numeric, zero or negative value falls back to 5 runs.
  const int runs = qEnvironmentVariableIntValue("BENCH_RUNS") > 0
                       ? qEnvironmentVariableIntValue("BENCH_RUNS")
                       : 5;
  std::vector<double> python, ours, charts;
  std::size_t charts_shown = 0;
  for (int i = 0; i < runs; ++i) {
    python.push_back(bench::python_baseline(args[2], catalog).load);
    // The counter is built inside the timed work, so each run pays for counting the records again
    // as well as for the report. Loading the catalog stays outside.
    ours.push_back(bench::best_seconds(1, [&] {
      const StatsCounter counter(load.catalog.records, QStringLiteral("en"), &table);
      charts_shown = build_stats_report(counter).chart_data.size();
    }));
  }
  // Drawing every chart into its export image, for the export's share of the time.
  const StatsCounter counter(load.catalog.records, QStringLiteral("en"), &table);
  // Prepared once, outside the timing, so the loop below measures drawing alone. Each sample
  // covers all the charts together, and the images are discarded.
  const StatsReport report = build_stats_report(counter);
  for (int i = 0; i < runs; ++i)
    charts.push_back(bench::best_seconds(1, [&] {
      for (const auto& chart : report.chart_data)
        _chart_image(chart.key, chart.title, chart.numeric, chart.items);
    }));
  std::printf("-- %zu records, %zu charts, %d runs each\n", load.catalog.records.size(),
              charts_shown, runs);
  const bench::Spread py = bench::spread(python);
  const bench::Spread st = bench::spread(ours);
  bench::print_spread("python json.load", py);
  bench::print_spread("statistics: tables and charts", st);
  bench::print_spread("drawing every export image", bench::spread(charts));
  // Compares medians: 0.2 s against 0.8 s is a ratio of 0.25. Neither our own catalog load nor the
  // image drawing is part of it.
  bench::print_ratio("statistics of 100000 records / python load", st.median, py.median, 0.5);
  return 0;
}
