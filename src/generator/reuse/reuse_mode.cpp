#include "generator/reuse/reuse_mode.h"

#include "catalog/catalog_store.h"
#include "foundation/paths.h"
#include "generator/analysis/batch_analysis.h"
#include "generator/analysis/fingerprint_groups.h"
#include "generator/exports/exports.h"
#include "generator/progress.h"
#include "generator/reuse/catalog_merge.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <set>

namespace sonvale::generator {

namespace {

QString label_of(const Record& record, const QString& path) {
  const QString title = QString::fromStdString(python_str(json::member(record, "title"))).simplified();
  return title.isEmpty() ? QFileInfo(path).fileName() : title;
}

// Analyses every record whose file exists and lacks values; results go into `findings` and
// into the records read (so that the grouping sees the new fingerprints).
void analyse_missing(const std::vector<Record*>& records, json::Allocator& a, const QString& root,
                     RunFindings& findings, const Progress& progress) {
  std::vector<QString> paths;
  std::vector<QString> labels;
  std::map<QString, std::size_t> job_of_path;
  std::vector<std::pair<Record*, std::size_t>> targets;
  for (Record* record : records) {
    if (!needs_analysis(*record, findings.reanalyze)) continue;
    const QString path = local_track_path(*record, root);
    if (path.isEmpty() || !QFileInfo(path).isFile()) continue;
    auto [it, fresh] = job_of_path.try_emplace(path, paths.size());
    if (fresh) {
      paths.push_back(path);
      labels.push_back(label_of(*record, path));
    }
    targets.emplace_back(record, it->second);
  }
  progress.line(QStringLiteral("[2/5] Analysing %1 tracks on %2 threads").arg(paths.size()).arg(QThread::idealThreadCount()));
  if (paths.empty()) return;
  if (findings.settings.ffmpeg.isEmpty()) {
    progress.error(QStringLiteral("ffmpeg not found: %1 tracks stay without analysis values").arg(paths.size()));
    return;
  }
  findings.results = analyze_tracks(paths, findings.settings, &progress, labels);
  for (const auto& [record, job] : targets) {
    if (findings.results[job].outcome == AnalysisOutcome::Skipped) continue;
    findings.result_of.try_emplace(record_identity(*record), job);
    apply_analysis(*record, findings.results[job], findings.settings, a, findings.reanalyze);
  }
}

void group_fingerprints(const std::vector<Record*>& records, RunFindings& findings, const Progress& progress) {
  std::vector<GroupInput> inputs;
  inputs.reserve(records.size());
  for (const Record* r : records) {
    const std::string_view fp = json::text_member(*r, "audio_fingerprint");
    if (fp.empty()) continue;
    inputs.push_back({record_identity(*r), std::string(json::text_member(*r, "fingerprint_group")), std::string(fp)});
  }
  const GroupResult result = assign_fingerprint_groups(inputs);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (!result.judged[i]) continue;
    auto [it, fresh] = findings.groups.try_emplace(inputs[i].identity, result.groups[i]);
    if (!fresh && it->second.empty()) it->second = result.groups[i];
  }
  progress.line(QStringLiteral("[3/5] Fingerprint groups: %1 groups with %2 records").arg(result.group_count).arg(result.grouped_records));
}

// Reads the catalog afresh under the lock shared with the application, merges and writes it
// atomically. The load is returned so that the exports show exactly what was written.
CatalogLoad write_catalog(const QString& path, const RunFindings& findings, const QString& root,
                          const std::string& refresh, MergeCounts& counts, QString& error) {
  // A new working folder has no cache folder yet, and the lock file lives there.
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    error = QStringLiteral("%1: cannot create the folder").arg(QFileInfo(path).absolutePath());
    return {};
  }
  CatalogLock lock(path);
  if (!lock.acquire()) {
    error = lock.error();
    return {};
  }
  CatalogLoad load = load_catalog(path);
  if (load.status == CatalogStatus::Missing) {
    load.status = CatalogStatus::Ok;
    load.catalog.document = empty_catalog_document();
  }
  if (!load.ok()) {
    error = catalog_problem_message(load, QStringLiteral("en"), QStringLiteral("JSON not found"));
    return load;
  }
  counts = merge_findings(*load.catalog.document, findings, root, refresh);
  load.catalog.records = catalog_records(*load.catalog.document);
  if (const CatalogWriteResult w = CatalogStore::write_document(path, *load.catalog.document); !w) error = w.error;
  return load;
}

int fail_catalog(const CatalogLoad& load, const Progress& progress) {
  progress.error(QStringLiteral("build_music_library: ") +
                 catalog_problem_message(load, QStringLiteral("en"), QStringLiteral("JSON not found")));
  return kExitBadCatalog;
}

}  // namespace

int run_reuse_mode(const GeneratorOptions& options) {
  QElapsedTimer timer;
  timer.start();
  const Progress progress(options.verbose);
  configure_paths(QDir::currentPath());
  const auto p = paths();
  progress.line(QStringLiteral("Working folder: %1").arg(p->ROOT));

  CatalogLoad load = load_catalog(p->JSON_PATH);
  const bool missing = load.status == CatalogStatus::Missing;
  if (!load.ok() && !missing) return fail_catalog(load, progress);
  std::unique_ptr<json::Document> doc = missing ? empty_catalog_document() : std::move(load.catalog.document);
  const std::vector<Record*> records = catalog_records(*doc);
  progress.line(missing ? QStringLiteral("[1/5] No catalog yet: starting an empty one at %1").arg(p->JSON_PATH)
                        : QStringLiteral("[1/5] Read %1: %2 records").arg(p->JSON_PATH).arg(records.size()));

  RunFindings findings;
  findings.reanalyze = options.reanalyze;
  findings.settings.ffmpeg = find_ffmpeg(p->ROOT);
  findings.settings.min_duration = options.min_duration_or_default();
  findings.settings.loopable_min_duration = options.loopable_min_duration_or_default();
  analyse_missing(records, doc->GetAllocator(), p->ROOT, findings, progress);
  group_fingerprints(records, findings, progress);

  const std::string refresh = local_timestamp_now();
  MergeCounts counts;
  QString write_error;
  const CatalogLoad written = write_catalog(p->JSON_PATH, findings, p->ROOT, refresh, counts, write_error);
  if (!write_error.isEmpty()) {
    progress.error(QStringLiteral("build_music_library: the catalog was not written: %1").arg(write_error));
    return written.status == CatalogStatus::Ok ? kExitFailure : kExitBadCatalog;
  }
  progress.line(QStringLiteral("[4/5] Catalog written: %1 records, %2 took analysis values").arg(counts.records).arg(counts.analysed));

  std::vector<const Record*> exported;
  for (const Record* r : written.catalog.records) exported.push_back(r);
  progress.line(QStringLiteral("[5/5] Writing the HTML page and exports to %1").arg(p->CACHE_DIR));
  const ExportOutcome exports = write_all_exports(exported, p->ROOT, p->CACHE_DIR, refresh, progress);
  for (const QString& e : exports.errors) progress.error(QStringLiteral("build_music_library: export failed: %1").arg(e));
  progress.always(QStringLiteral("Done in %1 s: %2 records, %3 analysed, %4 exports written%5")
                      .arg(timer.elapsed() / 1000.0, 0, 'f', 2)
                      .arg(counts.records)
                      .arg(counts.analysed)
                      .arg(exports.written.size())
                      .arg(exports.ok() ? QString() : QStringLiteral(", %1 failed").arg(exports.errors.size())));
  return exports.ok() ? kExitOk : kExitFailure;
}

}  // namespace sonvale::generator
