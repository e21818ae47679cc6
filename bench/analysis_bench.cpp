// Analysis benchmark: every tool of the Tools menu that reads the whole catalog, against the
// catalog's own load (read, parse, records) of the same file, interleaved, in the same run.
// A tool that costs more than the load it follows would make its menu entry feel slow.
#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_support.h"
#include "core/analysis/duplicates.h"
#include "core/analysis/reports.h"
#include "core/analysis/review_tables.h"
#include "core/catalog/catalog_store.h"

using namespace sonvale;

namespace {

// Times seven table and report builders against load_catalog on the same JSON file, then prints a
// spread line and a median ratio for each. For every catalog size found under the data folder, the
// records are loaded once and shared by the tools, while the baseline reads the file again in each
// round. Load and tool alternate within a round, so a slow spell of the machine touches both. Each
// tool is a lambda returning a size, which main adds up and prints.
const QString kEn = QStringLiteral("en");

// Times a single run, so every sample reaches the spread instead of only the best one.
double seconds(const std::function<void()>& work) { return bench::best_seconds(1, work); }

struct Tool {
  const char* name;
  std::function<std::size_t(const RecordList&)>
      run;  // returns a size, so nothing is optimised away
  // Highest accepted ratio of median tool time to median load time; at 1.0 a tool may take as long
  // as the load.
  double target;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString data = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("bench/data");
  const std::vector<Tool> tools = {
      {"duplicate search", [](const RecordList& r) { return duplicate_table(r, kEn).rows.size(); },
       1.0},
      {"acoustic duplicates",
       [](const RecordList& r) { return fingerprint_duplicate_table(r, kEn).rows.size(); }, 1.0},
      {"fingerprint clusters",
       [](const RecordList& r) { return fingerprint_cluster_table(r, kEn, "general").rows.size(); },
       1.0},
      {"best-version assistant",
       [](const RecordList& r) { return best_version_table(r, kEn, "general").rows.size(); }, 1.0},
      {"licence audit CSV", [](const RecordList& r) { return license_audit_csv(r, kEn).size(); },
       1.0},
      {"automatic shortlists",
       [](const RecordList& r) { return automatic_shortlists(r, "general").size(); }, 1.0},
      {"source rating",
       [](const RecordList& r) { return source_rating_table(r, kEn, "general").rows.size(); }, 1.0},
  };
  constexpr int kRuns = 5;
  for (int count : {10000, 50000, 100000}) {
    const QString path =
        QStringLiteral("%1/%2/assets/music_cache/music_library.json").arg(data).arg(count);
    // A size whose catalog is absent is passed over and the other sizes still run.
    if (!QFile::exists(path)) continue;
    CatalogLoad loaded = load_catalog(path);
    const RecordList records = record_list(loaded.catalog.records);
    std::printf("%d records; %d runs each, interleaved with the catalog load\n", count, kRuns);
    for (const Tool& tool : tools) {
      std::vector<double> ours, baseline;
      // Collects sizes from both the loads and the tool, so the number printed in brackets is no
      // row count: 10000 records and 20 rows give 5 * (10000 + 20) = 50100.
      std::size_t sink = 0;
      for (int i = 0; i < kRuns; ++i) {
        baseline.push_back(seconds([&] { sink += load_catalog(path).catalog.records.size(); }));
        ours.push_back(seconds([&] { sink += tool.run(records); }));
      }
      const bench::Spread o = bench::spread(ours), b = bench::spread(baseline);
      std::printf(
          "  %-24s min %.3f  median %.3f  max %.3f s | load min %.3f  median %.3f  max %.3f s "
          "(%zu)\n",
          tool.name, o.min, o.median, o.max, b.min, b.median, b.max, sink);
      // The temporary byte array lives until the call returns, which keeps the constData pointer
      // valid for the print.
      bench::print_ratio(QStringLiteral("  %1 / load (median)")
                             .arg(QString::fromLatin1(tool.name))
                             .toUtf8()
                             .constData(),
                         o.median, b.median, tool.target);
    }
  }
  return 0;
}
