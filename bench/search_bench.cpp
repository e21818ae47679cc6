// Search benchmark on 100 000 records: what a search's summary costs on the event loop (the
// known set of every identity alias before the run, and the count of new records against it
// after the reload), against the alias computation every catalog reload does anyway
// (RecordKeys::prepare on the same records), measured in the same run, interleaved, the same
// number of rounds each; the ratio prints as min/median/max over the rounds.
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <vector>

#include "bench_support.h"
#include "core/catalog/catalog_store.h"
#include "core/search/search_request.h"
#include "core/table/table_view.h"

using namespace sonvale;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: bench_search DATA_DIR BENCH_DIR [ROUNDS]\n");
    return 2;
  }
  const int rounds = args.size() > 3 ? std::max(1, args[3].toInt()) : 5;
  const QString path = args[1] + QStringLiteral("/100000/assets/music_cache/music_library.json");
  if (!QFileInfo::exists(path)) {
    std::fprintf(stderr, "no catalog at %s\n", qPrintable(path));
    return 2;
  }
  CatalogLoad load = load_catalog(path);
  const std::vector<Record*>& records = load.catalog.records;
  // The records before a search: all but the last thousand, which the search "adds".
  const std::vector<Record*> before(records.begin(),
                                    records.end() - std::min<std::ptrdiff_t>(1000, records.size()));
  std::vector<double> baseline, summary, ratio;
  long long fresh = 0;
  for (int round = 0; round < rounds; ++round) {
    RecordKeys keys;
    baseline.push_back(bench::best_seconds(1, [&] { keys.prepare(records); }));
    summary.push_back(bench::best_seconds(1, [&] {
      const AliasSet known = catalog_identity_set(before, keys);
      fresh = search_result_counts(known, records, keys).fresh;
    }));
    ratio.push_back(summary.back() / std::max(1e-9, baseline.back()));
  }
  std::printf("search summary on %zu records (%lld new)\n", records.size(), fresh);
  bench::print_spread("reload's alias computation (baseline)", bench::spread(baseline));
  bench::print_spread("known set + count of new tracks", bench::spread(summary));
  const bench::Spread r = bench::spread(ratio);
  std::printf("  ratio summary / baseline                 min %7.3f    median %7.3f    max %7.3f\n",
              r.min, r.median, r.max);
  return 0;
}
