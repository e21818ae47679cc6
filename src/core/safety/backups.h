#pragma once
// Backups of the catalog and its companion files, and restoring such an archive (a backup or
// a snapshot) into the cache folder: the whole archive is checked first, and the files are
// then replaced together or not at all.

#include <QDateTime>
#include <QString>
#include <array>
#include <functional>

#include "core/foundation/paths.h"
#include "core/foundation/result.h"

namespace sonvale {

// The files of CACHE_DIR a backup holds, in archive order; also the only names a restore writes.
inline constexpr std::array<const char*, 10> BACKUP_MEMBERS{
    "music_library.json",     "music_library_curation.json", "sonvale_settings.json",
    "music_library.sqlite",   "music_library.html",          "music_library.csv",
    "music_library.txt",      "music_library.xml",           "music_shortlist.csv",
    "music_shortlist_cli.txt"};

// "sonvale_backup_YYYYMMDD_HHMMSS.zip"
QString backup_file_name(const QDateTime& local_time);

// Writes the backup into BACKUP_DIR and logs it. A failure leaves no archive behind.
Result<QString> create_backup(const PathGlobals& at, const QDateTime& local_time);

// Largest member a restore accepts; a member that inflates beyond it is refused as a zip bomb.
inline constexpr qint64 kRestoreMemberLimit = qint64(2) << 30;

struct RestoreOptions {
  qint64 member_limit = kRestoreMemberLimit;
  // Takes the "restore" snapshot once the archive is checked; a failure stops the restore,
  // because without it the replaced files could not be brought back.
  std::function<Result<>()> take_snapshot;
};

struct RestoreOutcome {
  // Bare names written into CACHE_DIR. Empty: the archive holds none of the ten names, and
  // nothing was changed (no snapshot either).
  QStringList restored;
};

// Fails when the archive is no ZIP, a member is damaged or too large, a catalog, curation or
// settings member is not a JSON object, the snapshot fails, or a file cannot be put in place.
// Every failure leaves CACHE_DIR as it was. When the archive holds a name more than once, the
// last one wins; only the final component of a member's path counts, so folders and ".." in
// the archive cannot place a file anywhere else.
Result<RestoreOutcome> restore_backup_archive(const QString& archive, const PathGlobals& at,
                                              const RestoreOptions& options);

}  // namespace sonvale
