#pragma once
// The rows of the start diagnostics and of the installation self-test, and the error package.
// Every input is taken by the caller on the event loop; these functions only read files.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "core/diagnostics/version_file.h"
#include "core/foundation/paths.h"
#include "core/foundation/result.h"

namespace sonvale {

struct StartDiagnosticsInputs {
  QString lang;
  PathGlobals at;
  qsizetype records_in_memory = 0;
  QString column_state_saved_at;  // the settings value, empty when missing
  QStringList hint_anchors;       // folders that may hold the root hint file
};

// Rows of (field, status, value); status is the `test_ok` or `test_warn` text.
std::vector<QStringList> start_diagnostics_rows(const StartDiagnosticsInputs& in);

struct SelfTestInputs {
  PathGlobals at;
  qsizetype records_in_memory = 0;
  QString ffplay;            // found player, or empty
  QString ffmpeg;            // found encoder, or empty
  QString start_menu_entry;  // where the installation puts its start-menu entry
  QString start_menu_area;   // the row's area name for it
  std::function<Result<VersionFile>()> fetch_version;
};

// Rows of (area, check, status, detail); status "OK" or "WARN".
std::vector<QStringList> release_self_test_rows(const SelfTestInputs& in);

// "sonvale_error_package_YYYYMMDD_HHMMSS.zip" in at.CACHE_DIR with system_info.json and the
// log, catalog, curation, settings and SQLite files. The archive's path, or why there is
// none (an incomplete archive is removed).
Result<QString> write_error_package(const PathGlobals& at, qsizetype records_in_memory,
                                    const QDateTime& now);

}  // namespace sonvale
