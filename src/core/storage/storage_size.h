#pragma once
// What the music data takes in the cache folder, and the clean-up of its three audio folders.

#include <QString>
#include <array>

#include "core/foundation/paths.h"
#include "core/foundation/result.h"

namespace sonvale {

struct DatabaseSizeParts {
  qint64 sqlite_bytes = 0;
  qint64 json_bytes = 0;
  qint64 exports_bytes = 0;
  qint64 tracks_bytes = 0;
  qint64 previews_bytes = 0;
  qint64 player_bytes = 0;
  qint64 total_bytes = 0;
  static double mb(qint64 bytes) { return double(bytes) / 1048576.0; }
};

// Measured on every call.
DatabaseSizeParts database_size_parts(const PathGlobals& at);

// The audio folders the clean-up deletes, in this order.
inline constexpr std::array<const char*, 3> CACHE_CLEANUP_FOLDERS{"tracks", "previews",
                                                                  "player_cache"};

struct CacheCleanupStats {
  qint64 files = 0;
  qint64 bytes = 0;  // files whose size cannot be read count with 0
};

CacheCleanupStats cache_cleanup_stats(const PathGlobals& at);

// Deletes the three folders where they lie inside the resolved cache folder; stops at the
// first that cannot be deleted (those before stay deleted).
Result<> delete_music_cache_folders(const PathGlobals& at);

}  // namespace sonvale
