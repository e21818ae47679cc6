#pragma once
// Catalog snapshots: ZIP archives of the catalog file and its companions, taken before every
// operation that rewrites the catalog or runs the generator.

#include <QDateTime>
#include <QString>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "core/foundation/paths.h"

namespace sonvale {

// The files of CACHE_DIR a snapshot holds, in archive order.
inline constexpr std::array<const char*, 10> SNAPSHOT_MEMBERS{
    "music_library.json",     "music_library.sqlite", "music_library_curation.json",
    "sonvale_settings.json",  "music_library.html",   "music_library.csv",
    "music_library.txt",      "music_library.xml",    "music_shortlist.csv",
    "music_shortlist_cli.txt"};

struct ZipInput;

// The listed files that exist in CACHE_DIR as regular files, in the list's order, each under
// its bare name.
std::vector<ZipInput> present_cache_files(const PathGlobals& at,
                                          std::span<const char* const> names);

// Letters and digits (any script), "-" and "_" stay, everything else becomes "_"; cut to 40
// characters; "snapshot" when nothing is left.
QString sanitize_snapshot_reason(const QString& reason);

// "catalog_YYYYMMDD_HHMMSS_<reason>.zip"
QString snapshot_file_name(const QString& reason, const QDateTime& local_time);

struct SnapshotOutcome {
  std::optional<QString> path;  // the written archive
  QString error;                // the system's text when no archive was written
};

// Writes the snapshot into at.snapshot_dir() and appends its log line to at.APP_LOG_PATH; then
// thins the older snapshots (unless the settings switch that off). Blocks on the disk: call it
// on a worker. Never throws; a failure is logged and reported only through the outcome.
SnapshotOutcome take_catalog_snapshot(const QString& reason, const PathGlobals& at,
                                      const QDateTime& local_time);

// The snapshot for the current working folder, now. Callers go on whether or not it worked.
std::optional<QString> create_catalog_snapshot(const QString& reason);

// The message of the manual command: text `catalog_snapshot_done` with the archive's path.
QString catalog_snapshot_done_text(const QString& lang, const QString& path);

}  // namespace sonvale
