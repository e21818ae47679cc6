/*
 * Decides which records are worth a compression attempt and names the files such an attempt
 * writes. Each attempt is remembered through a signature built from path, size and modification
 * time, so a source that has changed since no longer matches and becomes a candidate again.
 * Candidates carry pointers to the caller's records, which must outlive the list. For the files,
 * leftovers are removed first and a free name is chosen afterwards.
 */
#include "core/storage/compression_attempts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "core/catalog/local_file_resolution.h"
#include "core/foundation/paths.h"
#include "core/foundation/texts.h"
#include "core/storage/compression_profiles.h"

namespace sonvale {

namespace {

// Converts the file clock to the system clock, so the number counts from the system clock's epoch.
// An unreadable time gives nothing, which file_signature turns into "missing".
std::optional<long long> modification_ns(const QString& path) {
  std::error_code error;
  const auto stamp = std::filesystem::last_write_time(path.toStdString(), error);
  if (error) return std::nullopt;
  const auto system = std::chrono::file_clock::to_sys(stamp);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(system.time_since_epoch()).count();
}

// exists() follows links and is false for a dangling one; the second test keeps that name occupied
// too.
bool name_taken(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

}  // namespace

QString file_signature(const QString& path) {
  const QString resolved = resolve_path(path);
  const QFileInfo info(resolved);
  const std::optional<long long> ns = info.isFile() ? modification_ns(resolved) : std::nullopt;
  if (!ns) return resolved + QStringLiteral("|missing");
  return QStringLiteral("%1|%2|%3").arg(resolved).arg(info.size()).arg(*ns);
}

QString compression_signature(const Record& record, const QString& root) {
  return file_signature(local_track_path(record, root));
}

// A "compressed" status settles it without looking at the file. Any other status counts only while
// the stored signature equals the current one, so a failed or skipped source is tried again once
// its size, time or path differs.
bool compression_attempted(const Record& record, const QString& root) {
  const json::Value* attempt = json::member(record, "compression");
  if (!attempt || !attempt->IsObject()) return false;
  if (json::text_member(*attempt, "status") == "compressed") return true;
  const json::Value* signature = json::member(*attempt, "source_signature");
  if (!signature || !signature->IsString()) return false;
  return QString::fromStdString(std::string(json::text(*signature))) ==
         compression_signature(record, root);
}

std::vector<CompressionCandidate> compression_candidates(const std::vector<const Record*>& records,
                                                         bool force, const PathGlobals& at) {
  std::vector<CompressionCandidate> candidates;
  for (const Record* record : records) {
    const QString file = local_track_path(*record, at.ROOT);
    if (file.isEmpty() || !known_source_extension(file)) continue;
    if (!safe_file_in(at.CACHE_DIR, file)) continue;
    if (!force && compression_attempted(*record, at.ROOT)) continue;
    candidates.push_back({record, file, QFileInfo(file).size()});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.bytes > b.bytes; });
  return candidates;
}

// Fractions are cut off, not rounded: 125.9 becomes 125 and gives "2m 05s".
QString format_eta(std::optional<double> seconds, const QString& lang) {
  if (!seconds || *seconds < 0 || !std::isfinite(*seconds)) return text(lang, "eta_unknown");
  const auto whole = static_cast<long long>(*seconds);
  if (whole < 60) return QStringLiteral("%1s").arg(whole);
  return QStringLiteral("%1m %2s").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// For "a.b.flac" and ".opus" this tries "a.b_sonvale.opus", then "a.b_sonvale2.opus", and so on.
// Only the final name is tested; the partial name takes the same number.
CompressedNames compressed_file_names(const QString& source, const QString& extension) {
  const QFileInfo info(source);
  const QDir folder = info.dir();
  const QString stem = info.completeBaseName() + QStringLiteral("_sonvale");
  for (int n = 1;; ++n) {
    const QString name = n == 1 ? stem : stem + QString::number(n);
    const QString final_path = folder.filePath(name + extension);
    if (name_taken(final_path)) continue;
    return {final_path, folder.filePath(name + QStringLiteral(".part") + extension)};
  }
}

// The wildcard only preselects; a file goes only if its name passes the stricter name test and it
// lies in the cache.
void remove_stale_partial_files(const QString& source, const QString& cache_dir) {
  const QFileInfo info(source);
  const QDir folder = info.dir();
  const QStringList names =
      folder.entryList({info.completeBaseName() + QStringLiteral("_sonvale*.part.*")},
                       QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : names) {
    const QString path = folder.filePath(name);
    if (is_partial_compression_name(name) && safe_file_in(cache_dir, path)) QFile::remove(path);
  }
}

}  // namespace sonvale
