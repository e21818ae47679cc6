#include "core/storage/storage_size.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace sonvale {

namespace {

constexpr const char* EXPORT_FILES[] = {
    "music_library.html",  "music_library.csv",       "music_library.txt",
    "music_library.xml",   "music_library.xls",       "music_library.ods",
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

namespace {

// A cache folder as the clean-up sees it: resolved through links, and only when it is a folder
// strictly inside the resolved cache folder; empty otherwise. Counting and deleting use the same
// test, so the figures shown are those of what is deleted.
QString cleanup_folder(const QString& cache, const PathGlobals& at, const char* name) {
  if (cache.isEmpty()) return {};
  const QString resolved = QFileInfo(in_cache(at, name)).canonicalFilePath();
  if (resolved.isEmpty() || !QFileInfo(resolved).isDir()) return {};
  // A folder that leads out of the cache through a link is left alone.
  if (!resolved.startsWith(cache + QLatin1Char('/'))) return {};
  return resolved;
}

QString resolved_cache(const PathGlobals& at) {
  return QFileInfo(at.CACHE_DIR).canonicalFilePath();
}

}  // namespace

// Links below the folders are neither followed nor counted: the deletion removes a link, never
// what it points at.
CacheCleanupStats cache_cleanup_stats(const PathGlobals& at) {
  CacheCleanupStats stats;
  const QString cache = resolved_cache(at);
  for (const char* name : CACHE_CLEANUP_FOLDERS) {
    const QString folder = cleanup_folder(cache, at, name);
    if (folder.isEmpty()) continue;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      it.next();
      const QFileInfo info = it.fileInfo();
      if (info.isSymLink() || !info.isFile()) continue;
      ++stats.files;
      stats.bytes += std::max<qint64>(info.size(), 0);
    }
  }
  return stats;
}

// QDir::removeRecursively removes a link below the folder as the link itself, without entering it.
Result<> delete_music_cache_folders(const PathGlobals& at) {
  const QString cache = resolved_cache(at);
  for (const char* name : CACHE_CLEANUP_FOLDERS) {
    const QString folder = cleanup_folder(cache, at, name);
    if (folder.isEmpty()) continue;
    if (!QDir(folder).removeRecursively())
      return failure(QStringLiteral("%1: could not be deleted completely").arg(folder));
  }
  return {};
}

}  // namespace sonvale
