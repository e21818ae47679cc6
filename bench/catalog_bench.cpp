// Catalog benchmark: load (read, parse, identity and aliases), the rewrite cycle, the curation
// save of one click (read whole into a second document, and record by record as the window
// saves it) and peak memory, each against Python's json.load / json.dump of the same file in
// the same run.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "bench_support.h"
#include "core/catalog/catalog_store.h"
#include "core/catalog/curation_marks.h"
#include "core/catalog/record.h"
#include "core/foundation/paths.h"

using namespace sonvale;

namespace {

// Measures loading a catalog, rewriting it and saving one changed mark, with Python's load and
// dump times of the same file as the yardstick. For each size present, main times the load on the
// original file, then makes a temporary copy and runs the three writing steps on it one after
// another. The click is prepared once, outside the timing, and both ways of saving it receive the
// same store and changes. For the largest size the program starts itself again with --memory to
// read the peak of a process that does nothing but load.
QString catalog_of(const QString& data, int count) {
  return QStringLiteral("%1/%2/assets/music_cache/music_library.json").arg(data).arg(count);
}

// Summing the lengths makes use of every identity and alias result; the timed caller ignores the
// total.
std::size_t load_with_identities(const QString& path) {
  CatalogLoad load = load_catalog(path);
  std::size_t n = 0;
  for (Record* r : load.catalog.records) {
    n += record_identity(*r).size();
    n += record_identity_aliases(*r).size();
  }
  return n;
}

// Marks the middle record as favorite through a full store rewrite. The new value is built with
// the document's own allocator, so its memory belongs to the document it is put into. A failure is
// printed, but the elapsed time still counts.
void rewrite_one(const QString& path) {
  CatalogStore store(path);
  const auto result = store.rewrite([](json::Document& doc, QString&) {
    auto records = catalog_records(doc);
    Record& r = *records[records.size() / 2];
    json::set_member(r, "curation_status", json::make_string("favorite", doc.GetAllocator()),
                     doc.GetAllocator());
    return true;
  });
  if (!result) std::fprintf(stderr, "rewrite failed: %s\n", qPrintable(result.error()));
}

// The store and the changed record of a click on the record in the middle.
struct Click {
  // Curation state after the click, from which both save variants take what they write.
  CurationStore store;
  // Identity of the clicked record with its new status; it stays empty when the catalog has no
  // records.
  CurationMarks changed;
};

// Loads the catalog only to build the click; the loaded document is released on return, and the
// caller keeps just the store and the change map.
Click click_in_the_middle(const QString& path) {
  Click click;
  CatalogLoad load = load_catalog(path);
  if (load.catalog.records.empty()) return click;
  Record& r = *load.catalog.records[load.catalog.records.size() / 2];
  set_record_curation(click.store, r, record_identity_aliases(r), kFavorite, "2026-01-01 00:00:00",
                      load.catalog.document->GetAllocator());
  click.changed[record_identity(r)] = std::string(kFavorite);
  return click;
}

// Applies the click to the whole parsed document inside the rewrite callback, which is the
// costlier path to compare with saving record by record.
void save_click_whole(const QString& path, const Click& click) {
  const auto result = CatalogStore(path).rewrite([&](json::Document& doc, QString&) {
    write_store_status_to_document(doc, click.store, click.changed, "2026-01-01 00:00:01");
    return true;
  });
  if (!result) std::fprintf(stderr, "rewrite failed: %s\n", qPrintable(result.error()));
}

// Hands the store a change built by store_status_change instead of editing a document here, with
// the same click and time stamp as the whole save, so the two timings are comparable.
void save_click_record_by_record(const QString& path, const Click& click) {
  const auto result = CatalogStore(path).rewrite_records(
      store_status_change(click.store, click.changed, "2026-01-01 00:00:01"));
  if (!result) std::fprintf(stderr, "rewrite failed: %s\n", qPrintable(result.error()));
}

// Prints the peak first and the identity total second, separated by a space; main depends on that
// order when it parses the output. The catalog is still loaded when the peak is read.
int memory_probe(const QString& path) {
  CatalogLoad load = load_catalog(path);
  std::size_t n = 0;
  for (Record* r : load.catalog.records) n += record_identity(*r).size();
  std::printf("%lld %zu\n", (long long)bench::peak_rss_bytes(), n);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  // Must come before the usage check and the normal run, because the child process also has three
  // arguments and would otherwise take --memory for the data folder.
  if (args.size() == 3 && args[1] == QStringLiteral("--memory")) return memory_probe(args[2]);
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: bench_catalog DATA_DIR BENCH_DIR\n");
    return 2;
  }
  const QString data = args[1];
  const QString bench_dir = args[2];
  for (int count : {10000, 50000, 100000}) {
    const QString path = catalog_of(data, count);
    if (!QFileInfo::exists(path)) continue;
    std::printf("-- %d records, %.1f MB\n", count, QFileInfo(path).size() / 1048576.0);
    const auto py = bench::python_baseline(bench_dir, path);
    const double load = bench::best_seconds(3, [&] { load_with_identities(path); });
    bench::print_ratio("load + identity + aliases / python load", load, py.load, 0.5);
    // Work on a copy in a folder of its own, so the data set stays as made.
    QTemporaryDir work(data + QStringLiteral("/catalog_bench_XXXXXX"));
    const QString copy = work.filePath(QStringLiteral("music_library.json"));
    // All writing steps share this one copy, so the click is built from a catalog that rewrite_one
    // has already changed.
    QFile::copy(path, copy);
    const double cycle = bench::best_seconds(3, [&] { rewrite_one(copy); });
    bench::print_ratio("rewrite cycle / python load+dump", cycle, py.load + py.dump, 0.25);
    const Click click = click_in_the_middle(copy);
    const double whole = bench::best_seconds(3, [&] { save_click_whole(copy, click); });
    bench::print_ratio("curation save, whole / python load+dump", whole, py.load + py.dump, 0.5);
    const double by_record =
        bench::best_seconds(3, [&] { save_click_record_by_record(copy, click); });
    bench::print_ratio("curation save, by record / python load+dump", by_record, py.load + py.dump,
                       0.5);
    if (count == 100000) {
      QProcess probe;
      // The peak resident size of a process never goes down, so reading it here would include the
      // earlier rewrites. A fresh process shows the load alone.
      probe.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory"), path});
      probe.waitForFinished(-1);
      const qint64 peak =
          QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char(' '))[0].toLongLong();
      const double ratio = double(peak) / double(QFileInfo(path).size());
      std::printf("%-44s %8.1f MB  file %8.1f MB  ratio %.2f  (target <= 3.00) %s\n",
                  "peak memory holding the catalog / file size", peak / 1048576.0,
                  QFileInfo(path).size() / 1048576.0, ratio, ratio <= 3.0 ? "ok" : "MISSED");
    }
  }
  return 0;
}
