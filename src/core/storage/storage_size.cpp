#include "storage/storage_size.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace sonvale {

namespace {

constexpr const char* EXPORT_FILES[] = {
    "music_library.html", "music_library.csv", "music_library.txt",
    "music_library.xml",  "music_library.xls", "music_library.ods",
    "music_shortlist.csv", "music_shortlist_cli.txt", "music_library_curation.json"};

QString in_cache(const PathGlobals& at, const char* name) {
  return QDir(at.CACHE_DIR).filePath(QString::fromLatin1(name));
}

}  // namespace

DatabaseSizeParts database_size_parts(const PathGlobals& at) {
  DatabaseSizeParts parts;
  parts.sqlite_bytes = file_size(in_cache(at, "music_library.sqlite"));
  parts.json_bytes = file_size(at.JSON_PATH);
  for (const char* name : EXPORT_FILES) parts.exports_bytes += file_size(in_cache(at, name));
  parts.tracks_bytes = folder_size(in_cache(at, "tracks"));
  parts.previews_bytes = folder_size(in_cache(at, "previews"));
  parts.player_bytes = folder_size(in_cache(at, "player_cache"));
  parts.total_bytes = parts.sqlite_bytes + parts.json_bytes + parts.exports_bytes +
                      parts.tracks_bytes + parts.previews_bytes + parts.player_bytes;
  return parts;
}

CacheCleanupStats cache_cleanup_stats(const PathGlobals& at) {
  CacheCleanupStats stats;
  for (const char* name : CACHE_CLEANUP_FOLDERS) {
    QDirIterator it(in_cache(at, name), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      it.next();
      const QFileInfo info = it.fileInfo();
      if (!info.isFile()) continue;
      ++stats.files;
      stats.bytes += std::max<qint64>(info.size(), 0);
    }
  }
  return stats;
}

Result<> delete_music_cache_folders(const PathGlobals& at) {
  const QString cache = QFileInfo(at.CACHE_DIR).canonicalFilePath();
  if (cache.isEmpty()) return {};
  for (const char* name : CACHE_CLEANUP_FOLDERS) {
    const QString folder = in_cache(at, name);
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    if (resolved.isEmpty() || !QFileInfo(resolved).isDir()) continue;
    // A folder that leads out of the cache through a link is left alone.
    if (!resolved.startsWith(cache + QLatin1Char('/'))) continue;
    if (!QDir(resolved).removeRecursively())
      return failure(QStringLiteral("%1: could not be deleted completely").arg(resolved));
  }
  return {};
}

}  // namespace sonvale
