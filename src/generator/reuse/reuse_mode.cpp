/*
 * Brings the catalog up to date in one pass: read it, analyse files that lack values, group the
 * fingerprints, then write the catalog and its exports. The slow analysis runs without the catalog
 * lock, so its outcome is collected in RunFindings under record identities and does not depend on
 * the records first read. The write step takes the lock, compares the file's signature with the
 * one noted at the start and merges the findings into whichever copy is current. Analysis has to
 * precede grouping, which reads the new fingerprints from the records in memory.
 */
#include "generator/reuse/reuse_mode.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <future>
#include <map>

#include "core/catalog/catalog_store.h"
#include "core/foundation/paths.h"
#include "generator/analysis/batch_analysis.h"
#include "generator/analysis/fingerprint_groups.h"
#include "generator/exports/exports.h"
#include "generator/progress.h"
#include "generator/reuse/catalog_merge.h"

namespace sonvale::generator {

namespace {

// A title that is empty once its whitespace is collapsed gives way to the file name.
QString label_of(const Record& record, const QString& path) {
  const QString title =
      QString::fromStdString(python_str(json::member(record, "title"))).simplified();
  return title.isEmpty() ? QFileInfo(path).fileName() : title;
}

// Analyses every record whose file exists and lacks values; results go into `findings` and
// into the records read (so that the grouping sees the new fingerprints).
void analyse_missing(const std::vector<Record*>& records, json::Allocator& a, const QString& root,
                     RunFindings& findings, const Progress& progress) {
  std::vector<QString> paths;
  std::vector<QString> labels;
  // Records that point to the same file share one job: for the paths a, b, a the jobs are 0 and 1,
  // and the targets hold 0, 1, 0.
  std::map<QString, std::size_t> job_of_path;
  std::vector<std::pair<Record*, std::size_t>> targets;
  for (Record* record : records) {
    if (!needs_analysis(*record, findings.reanalyze)) continue;
    const QString path = audio_path_of(*record, root);
    if (path.isEmpty() || !QFileInfo(path).isFile()) continue;
    // The current size is the index a new path is about to get; a known path keeps its earlier
    // index.
    auto [it, fresh] = job_of_path.try_emplace(path, paths.size());
    if (fresh) {
      paths.push_back(path);
      labels.push_back(label_of(*record, path));
    }
    targets.emplace_back(record, it->second);
  }
  progress.line(QStringLiteral("[2/5] Analysing %1 tracks on %2 cores")
                    .arg(paths.size())
                    .arg(QThread::idealThreadCount()));
  if (paths.empty()) return;
  // Asked only when there is work, so a run with nothing to analyse does not need ffmpeg. Without
  // it the run still goes on to the grouping and the exports.
  if (findings.settings.ffmpeg.isEmpty()) {
    progress.error(QStringLiteral("ffmpeg not found: %1 tracks stay without analysis values")
                       .arg(paths.size()));
    return;
  }
  findings.results = analyze_tracks(paths, findings.settings, &progress, labels);
  for (const auto& [record, job] : targets) {
    // A skipped job gets no entry in `result_of`, so the merge adds no analysis values for it.
    if (findings.results[job].outcome == AnalysisOutcome::Skipped) continue;
    // If two records have the same identity, the first job entered is the one the merge uses for
    // both.
    findings.result_of.try_emplace(record_identity(*record), job);
    apply_analysis(*record, findings.results[job], findings.settings, a, findings.reanalyze);
  }
}

// A fast summary of what the grouping depends on; equal summaries give equal groups.
std::string groups_digest(const std::vector<GroupInput>& inputs,
                          const std::vector<std::string>* groups) {
  std::size_t h = 0x9e3779b97f4a7c15ull;
  const auto mix = [&h](std::string_view s) {
    // The running value is folded into each step, so the digest depends on the order of the
    // strings as well as on their content.
    h ^= std::hash<std::string_view>{}(s) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  };
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    mix(inputs[i].identity);
    mix(inputs[i].fingerprint);
    // Without `groups` this hashes the state as read; with them, the state this run leaves behind,
    // which the next run compares with what it reads.
    mix(groups ? (*groups)[i] : inputs[i].existing_group);
  }
  // Three inputs and h = 0xab give "v1-3-00000000000000ab".
  return QStringLiteral("v1-%1-%2")
      .arg(inputs.size())
      .arg(qulonglong(h), 16, 16, QLatin1Char('0'))
      .toStdString();
}

// Decides groups for the records that have a fingerprint. The decisions go into the findings only;
// the records read keep their old groups.
void group_fingerprints(const json::Document& doc, const std::vector<Record*>& records,
                        RunFindings& findings, const Progress& progress) {
  std::vector<GroupInput> inputs;
  inputs.reserve(records.size());
  for (const Record* r : records) {
    const std::string_view fp = json::text_member(*r, "audio_fingerprint");
    if (fp.empty()) continue;
    inputs.push_back({record_identity(*r), std::string(json::text_member(*r, "fingerprint_group")),
                      std::string(fp)});
  }
  const std::string before = groups_digest(inputs, nullptr);
  // A matching digest leaves `findings.groups` empty, so the merge changes no group. Reanalysis
  // forces the grouping even when the digest matches.
  if (!findings.reanalyze && json::text_member(doc, kGroupsDigestMember) == before) {
    findings.groups_digest = before;
    progress.line(QStringLiteral("[3/5] Fingerprint groups: unchanged since the last run"));
    return;
  }
  const GroupResult result = assign_fingerprint_groups(inputs);
  std::vector<std::string> after(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // An input that was not judged keeps its group, and the digest has to include that kept group
    // to describe what the catalog will hold.
    after[i] = result.judged[i] ? result.groups[i] : inputs[i].existing_group;
    if (!result.judged[i]) continue;
    auto [it, fresh] = findings.groups.try_emplace(inputs[i].identity, result.groups[i]);
    // For a repeated identity the first group that is not empty wins: "" then "g1" ends as "g1",
    // while "g1" then "g2" stays "g1".
    if (!fresh && it->second.empty()) it->second = result.groups[i];
  }
  findings.groups_digest = groups_digest(inputs, &after);
  progress.line(QStringLiteral("[3/5] Fingerprint groups: %1 groups with %2 records")
                    .arg(result.group_count)
                    .arg(result.grouped_records));
}

// What identifies one version of the catalog file. Every writer replaces the file through a
// rename, so an unchanged signature means the file is still the one this run read.
struct FileSignature {
  // The value -1 marks a missing file, which therefore differs from an empty one of size 0. Two
  // looks at a missing file compare equal.
  qint64 size = -1;
  QDateTime modified;
  // Can reveal a replacement that kept both the size and the modification time.
  QDateTime changed;
  bool operator==(const FileSignature&) const = default;
};

FileSignature signature_of(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return {};
  return {info.size(), info.lastModified(), info.metadataChangeTime()};
}

struct CatalogRead {
  CatalogLoad load;
  FileSignature signature;
};

// An empty `error` means the catalog was written, though single exports may still have failed;
// `exports` tells which. `bad_catalog` accompanies an error and selects the exit code.
struct WriteOutcome {
  QString error;
  bool bad_catalog = false;
  MergeCounts counts;
  ExportOutcome exports;
};

// Under the lock shared with the application: the catalog as it is now (the copy this run
// read when nobody changed it meanwhile, else a fresh read), the findings merged into it, and
// the file written atomically while the exports are prepared from the same records. The
// exports are put in place only once the catalog is written, and before the lock is let go:
// two runs never interleave their catalog and exports.
WriteOutcome write_catalog_and_exports(CatalogRead& read, const RunFindings& findings,
                                       const PathGlobals& p, const std::string& refresh,
                                       const Progress& progress) {
  WriteOutcome out;
  if (!QDir().mkpath(p.CACHE_DIR)) {
    out.error = QStringLiteral("%1: cannot create the folder").arg(p.CACHE_DIR);
    return out;
  }
  CatalogLock lock(p.JSON_PATH);
  // The first attempt does not wait, so that the notice can be printed before the second one does.
  if (!lock.acquire(0)) {
    progress.line(
        QStringLiteral("Waiting for the catalog lock: another program is writing the catalog"));
    if (!lock.acquire()) {
      out.error = lock.error();
      return out;
    }
  }
  // This has to happen under the lock: another run holding it may have its own temporary exports
  // in this folder.
  if (const int leftovers = remove_leftover_temps(p.CACHE_DIR); leftovers > 0)
    progress.line(
        QStringLiteral("Removed %1 temporary export files of an earlier run").arg(leftovers));
  // The reused copy already holds this run's analysis values and the merge applies them again; a
  // fresh read receives them here for the first time.
  CatalogLoad load = signature_of(p.JSON_PATH) == read.signature ? std::move(read.load)
                                                                 : load_catalog(p.JSON_PATH);
  // Covers a first run as well as a catalog that disappeared during the analysis: either way the
  // merge starts from an empty document.
  if (load.status == CatalogStatus::Missing) {
    load.status = CatalogStatus::Ok;
    load.catalog.document = empty_catalog_document();
  }
  // A fresh read can fail although the first one succeeded. The file is then left untouched.
  if (!load.ok()) {
    out.error =
        catalog_problem_message(load, QStringLiteral("en"), QStringLiteral("JSON not found"));
    out.bad_catalog = true;
    return out;
  }
  out.counts = merge_findings(*load.catalog.document, findings, p.ROOT, refresh);
  std::vector<const Record*> records;
  // These pointers reach into the merged document, which the export thread reads while the catalog
  // is being written. Nothing may change the document until `exports.get()` returns.
  for (const Record* r : catalog_records(*load.catalog.document)) records.push_back(r);
  // A thread of its own: the exports fan out over the shared thread pool themselves.
  std::future<PreparedExports> exports = std::async(
      std::launch::async, [&] { return prepare_exports(records, p.ROOT, p.CACHE_DIR, refresh); });
  const Result<void> written = CatalogStore::write_document(p.JSON_PATH, *load.catalog.document);
  if (written)
    progress.line(QStringLiteral("[4/5] Catalog written: %1 records, %2 analysed in this run")
                      .arg(out.counts.records)
                      .arg(out.counts.analysed));
  // Waited for even when the write failed, because the prepared files have to be known before they
  // can be discarded.
  const PreparedExports prepared = exports.get();
  if (!written) {
    discard_exports(prepared);
    out.error = written.error();
    return out;
  }
  progress.line(QStringLiteral("[5/5] HTML page and exports in %1").arg(p.CACHE_DIR));
  out.exports = commit_exports(prepared, progress);
  return out;
}

}  // namespace

int run_reuse_mode(const GeneratorOptions& options) {
  QElapsedTimer timer;
  timer.start();
  const Progress progress(options.verbose);
  configure_paths(QDir::currentPath());
  const auto p = paths();
  progress.line(QStringLiteral("Working folder: %1").arg(p->ROOT));

  CatalogRead read;
  // Taken before the load on purpose. If the file is replaced between the two calls, the
  // signatures differ at writing time and the catalog is read again; in the opposite order, old
  // records would pass for the new file and overwrite it.
  read.signature = signature_of(p->JSON_PATH);
  read.load = load_catalog(p->JSON_PATH);
  const bool missing = read.load.status == CatalogStatus::Missing;
  // A missing catalog counts as an empty one, but an unreadable one ends the run before any
  // analysis.
  if (!read.load.ok() && !missing) {
    progress.error(
        QStringLiteral("build_music_library: ") +
        catalog_problem_message(read.load, QStringLiteral("en"), QStringLiteral("JSON not found")));
    return kExitBadCatalog;
  }
  if (missing) read.load.catalog.document = empty_catalog_document();
  // `doc` and `records` refer to a document that the write step may move away, so neither may be
  // used after that call.
  json::Document& doc = *read.load.catalog.document;
  const std::vector<Record*> records = catalog_records(doc);
  progress.line(
      missing
          ? QStringLiteral("[1/5] No catalog yet: starting an empty one at %1").arg(p->JSON_PATH)
          : QStringLiteral("[1/5] Read %1: %2 records").arg(p->JSON_PATH).arg(records.size()));

  RunFindings findings;
  findings.reanalyze = options.reanalyze;
  findings.settings.ffmpeg = find_ffmpeg(p->ROOT);
  findings.settings.min_duration = options.min_duration_or_default();
  findings.settings.loopable_min_duration = options.loopable_min_duration_or_default();
  analyse_missing(records, doc.GetAllocator(), p->ROOT, findings, progress);
  group_fingerprints(doc, records, findings, progress);

  // The timestamp is fixed before any wait for the lock, and the catalog and the exports share it.
  const WriteOutcome out =
      write_catalog_and_exports(read, findings, *p, local_timestamp_now(), progress);
  if (!out.error.isEmpty()) {
    progress.error(
        QStringLiteral("build_music_library: the catalog was not written: %1").arg(out.error));
    return out.bad_catalog ? kExitBadCatalog : kExitFailure;
  }
  // The catalog is already on disk here, so a failed export is reported and changes the exit code
  // but does not undo the catalog.
  for (const QString& e : out.exports.errors)
    progress.error(QStringLiteral("build_music_library: export failed: %1").arg(e));
  // 1500 ms is shown as 1.50 s. The last placeholder stays empty unless exports failed, when it
  // becomes for instance ", 2 failed".
  progress.always(QStringLiteral("Done in %1 s: %2 records, %3 analysed, %4 exports written%5")
                      .arg(timer.elapsed() / 1000.0, 0, 'f', 2)
                      .arg(out.counts.records)
                      .arg(out.counts.analysed)
                      .arg(out.exports.written.size())
                      .arg(out.exports.ok()
                               ? QString()
                               : QStringLiteral(", %1 failed").arg(out.exports.errors.size())));
  return out.exports.ok() ? kExitOk : kExitFailure;
}

}  // namespace sonvale::generator
