/*
 * Finds records whose local file is missing and works out how each can be repaired. The analysis
 * only reads: it proposes a file found elsewhere, else a download, else reports the loss.
 * Relinking changes the record and returns that change, while the cache target is just a path
 * computed for a download.
 */
#include "core/storage/catalog_repair.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "core/catalog/local_file_resolution.h"
#include "core/foundation/paths.h"

namespace sonvale {

namespace {

QString field_text(const Record& record, std::string_view name) {
  return QString::fromStdString(python_str(json::member(record, name)));
}

// A directory at the path does not count, nor does an empty path.
bool file_exists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

// Only the last suffix is kept, with its point: "Song.FLAC" gives ".flac" and "a.tar.gz" gives
// ".gz".
QString lower_suffix(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
}

}  // namespace

bool has_download_url(const Record& record) {
  return !field_text(record, "download_url").trimmed().isEmpty();
}

std::vector<RepairRow> analyze_catalog_repair(const std::vector<const Record*>& records,
                                              const QString& root) {
  std::vector<RepairRow> rows;
  // One cache serves the searches for all records of this run.
  FileExistenceCache cache;
  for (const Record* record : records) {
    const QString path = local_track_path(*record, root);
    if (file_exists(path)) continue;
    // The row starts as missing and is replaced when a remedy exists. A file already on disk is
    // preferred to a download, so a record with both is offered for relinking. The last cell holds
    // the path found or the address to load from.
    RepairRow row{QStringLiteral("missing"), field_text(*record, "title"), path, {}};
    if (const QString variant = find_local_path_variant(*record, root, &cache); !variant.isEmpty())
      row = {QStringLiteral("relink"), row.title, path, variant};
    else if (has_download_url(*record))
      row = {QStringLiteral("download"), row.title, path,
             field_text(*record, "download_url").trimmed()};
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<RecordChange> relink_compressed_variant(Record& record, const QString& root,
                                                      json::Allocator& allocator) {
  if (file_exists(local_track_path(record, root))) return std::nullopt;
  const QString variant = find_local_path_variant(record, root);
  if (variant.isEmpty()) return std::nullopt;
  RecordChange change(adopt_record_local_path(record, variant, root, allocator));
  // Read after the adoption, so the change carries the new path. The copy is made with the
  // change's own allocator, so its value does not depend on the record's memory.
  change.set("local_path",
             json::deep_copy(*json::member(record, "local_path"), change.fields.GetAllocator()));
  return change;
}

QString cache_target_for_record(const Record& record, const PathGlobals& at) {
  const QString current = local_track_path(record, at.ROOT);
  // A path already inside the cache directory is kept, so the download fills the place the record
  // points to.
  if (safe_file_in(at.CACHE_DIR, current)) return resolve_path(current);
  const QString url = field_text(record, "download_url").trimmed();
  // The name is a hash of title, creator and address, so the same three values lead to the same
  // file name again.
  const std::string stem =
      sha1_prefix16(python_str(json::member(record, "title")) +
                    python_str(json::member(record, "creator")) + url.toStdString());
  // Taking only the path of the address leaves a query out: "/a/Song.MP3?x=1" gives ".mp3". The
  // suffix of the current file is the second choice, ".audio" the last.
  QString extension = lower_suffix(QUrl(url).path());
  if (extension.isEmpty()) extension = lower_suffix(current);
  if (extension.isEmpty()) extension = QStringLiteral(".audio");
  return QDir(resolve_path(at.tracks_dir()))
      .filePath(QStringLiteral("redownload_") + QString::fromStdString(stem) + extension);
}

// Applies the same test as analyze_catalog_repair, so for the same files the count equals its
// number of rows, without searching for variants.
int count_missing_files(const std::vector<const Record*>& records, const QString& root) {
  int missing = 0;
  for (const Record* record : records)
    if (!file_exists(local_track_path(*record, root))) ++missing;
  return missing;
}

}  // namespace sonvale
