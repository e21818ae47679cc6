#pragma once
// Thinning of the automatic snapshots: every generator run takes one, so without thinning a
// person who curates a lot fills the disk. Recent snapshots all stay, older ones are kept one
// a day and then one a week; the person's own ("manual") and those before a deletion stay.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <string_view>
#include <vector>

#include "core/foundation/paths.h"

namespace sonvale {

namespace settings_keys {
// false switches thinning off; missing means on.
inline constexpr std::string_view snapshot_thinning = "snapshot_thinning";
}  // namespace settings_keys

struct SnapshotFile {
  QString path;
  QDateTime time;  // local time from the file name
  QString reason;  // the sanitised reason from the file name
};

// "catalog_YYYYMMDD_HHMMSS_<reason>.zip"; anything else is no snapshot of ours.
std::optional<SnapshotFile> parse_snapshot_file_name(const QString& path);

// The snapshots to remove at `now`: all of the last 24 hours stay, then the newest of each day
// for 30 days, then the newest of each week; "manual" and "delete" snapshots and the newest of
// each reason always stay.
QStringList snapshots_to_thin(std::vector<SnapshotFile> files, const QDateTime& now);

struct ThinOutcome {
  int removed = 0;
  QStringList errors;  // files that could not be removed
};

// Thins at.snapshot_dir(); files that are not snapshots are left alone. Logs what it removed.
ThinOutcome thin_snapshots(const PathGlobals& at, const QDateTime& now);

// The setting `snapshot_thinning` as the settings file holds it (on when missing).
bool snapshot_thinning_enabled(const PathGlobals& at);

}  // namespace sonvale
