/*
 * Decides from file names alone which snapshots can go, then deletes them. Names are parsed into
 * time and reason, the list is sorted newest first, and a snapshot is removed only if a newer one
 * covers both its reason and its day or week. The selection touches no files and takes the time as
 * an argument; deletion and logging happen in `thin_snapshots`, which does not consult the setting
 * itself.
 */
#include "core/safety/snapshot_retention.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <set>

#include "core/foundation/app_log.h"
#include "core/foundation/json_io.h"
#include "core/foundation/settings_store.h"

namespace sonvale {

namespace {

constexpr qint64 kKeepAllSeconds = 24 * 3600;
constexpr qint64 kDailySeconds = 30 * 24 * 3600;

bool always_kept_reason(const QString& reason) {
  return reason == QStringLiteral("manual") || reason == QStringLiteral("delete");
}

// The bucket a snapshot falls into, or nothing for those kept anyway by their age.
std::optional<std::pair<int, qint64>> age_bucket(const SnapshotFile& f, const QDateTime& now) {
  const qint64 age = f.time.secsTo(now);
  if (age < kKeepAllSeconds) return std::nullopt;  // also a time ahead of the clock
  // Days are calendar days, not 24-hour spans. At 15:00, yesterday's snapshots from 10:00 and
  // 12:00 share a bucket, while one from 16:00 is under 24 hours old and takes none.
  if (age < kDailySeconds) return std::pair{0, f.time.date().toJulianDay()};
  int year = 0;
  // The ISO week can belong to a neighbouring year, so its own year is used: 30 December 2024
  // gives 202501, together with 1 January 2025.
  const int week = f.time.date().weekNumber(&year);
  return std::pair{1, qint64(year) * 100 + week};
}

}  // namespace

std::optional<SnapshotFile> parse_snapshot_file_name(const QString& path) {
  static const QRegularExpression pattern(QStringLiteral(R"(^catalog_(\d{8}_\d{6})_(.+)\.zip$)"));
  const auto match = pattern.match(QFileInfo(path).fileName());
  if (!match.hasMatch()) return std::nullopt;
  const QDateTime time =
      QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMdd_HHmmss"));
  // The pattern checks only digits; a month 13 matches it and is turned away here.
  if (!time.isValid()) return std::nullopt;
  return SnapshotFile{path, time, match.captured(2)};
}

QStringList snapshots_to_thin(std::vector<SnapshotFile> files, const QDateTime& now) {
  // Newest first, so the first snapshot met in a bucket or of a reason is the one kept.
  std::sort(files.begin(), files.end(), [](const SnapshotFile& a, const SnapshotFile& b) {
    // The path decides between equal times, so the result doesn't depend on the order of the
    // input.
    return a.time != b.time ? a.time > b.time : a.path > b.path;
  });
  std::set<QString> reasons_seen;
  std::set<std::pair<int, qint64>> buckets_seen;
  QStringList remove;
  for (const SnapshotFile& f : files) {
    const bool newest_of_reason = reasons_seen.insert(f.reason).second;
    const auto bucket = age_bucket(f, now);
    // Entered even when the reason already saves the snapshot: a "manual" one that is the newest
    // of its day fills the bucket, and an older automatic one that day goes unless it is the
    // newest of its reason.
    const bool newest_of_bucket = !bucket || buckets_seen.insert(*bucket).second;
    if (newest_of_reason || newest_of_bucket || always_kept_reason(f.reason)) continue;
    remove << f.path;
  }
  return remove;
}

ThinOutcome thin_snapshots(const PathGlobals& at, const QDateTime& now) {
  std::vector<SnapshotFile> files;
  const QDir folder(at.snapshot_dir());
  for (const QFileInfo& info :
       folder.entryInfoList({QStringLiteral("*.zip")}, QDir::Files | QDir::NoSymLinks)) {
    if (auto f = parse_snapshot_file_name(info.absoluteFilePath())) files.push_back(std::move(*f));
  }
  ThinOutcome outcome;
  for (const QString& path : snapshots_to_thin(std::move(files), now)) {
    QFile file(path);
    // A failed removal is noted and the loop goes on with the other files.
    if (file.remove())
      ++outcome.removed;
    else
      outcome.errors << path + QStringLiteral(": ") + file.errorString();
  }
  if (outcome.removed > 0)
    append_app_log(
        at.APP_LOG_PATH,
        QStringLiteral("Katalog-Snapshots ausgedünnt: %1 entfernt").arg(outcome.removed));
  for (const QString& error : outcome.errors)
    append_app_log(at.APP_LOG_PATH, QStringLiteral("Katalog-Snapshot nicht entfernt: ") + error);
  return outcome;
}

bool snapshot_thinning_enabled(const PathGlobals& at) {
  json::Document settings;
  // A missing or unreadable settings file counts as thinning switched on.
  if (json::read_file(at.SETTINGS_PATH, settings).status != json::ReadStatus::Ok ||
      !settings.IsObject())
    return true;
  return setting_bool(settings, settings_keys::snapshot_thinning, true);
}

}  // namespace sonvale
