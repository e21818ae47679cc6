#pragma once
// Downloading a record's original again (`download_url`): a "file:" address is copied, any
// other is fetched with an HTTP GET. The file arrives under a temporary name beside its target
// and replaces the target only when it is complete, so a failed download never damages the
// file that was there. Blocks the calling thread: run it on a worker.

#include <QString>
#include <atomic>
#include <optional>

#include "core/catalog/record.h"
#include "core/foundation/paths.h"
#include "core/foundation/result.h"
#include "core/storage/record_merge.h"

namespace sonvale {

inline constexpr char DOWNLOAD_USER_AGENT[] = "Sonvale/1.0";

struct DownloadOptions {
  int timeout_ms = 60000;  // for connecting and for each read
  qint64 max_bytes = qint64(4) << 30;
  const std::atomic_bool* cancel = nullptr;
};

struct OriginalDownload {
  QString path;         // the downloaded file, absolute
  RecordChange change;  // `local_path`, `size_mb` set; the compression fields removed
};

// Nothing when the record has no `download_url` or its "file:" source does not exist; an error
// for a failed transfer (the record and the old file are then untouched). A "file:" source
// that is the target itself counts as downloaded. The log line goes to at.APP_LOG_PATH.
Result<std::optional<OriginalDownload>> download_original_for_record(
    const Record& record, const PathGlobals& at, const DownloadOptions& options = {});

}  // namespace sonvale
