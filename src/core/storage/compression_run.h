#pragma once
// One compression run, on a worker thread: each candidate re-encoded with ffmpeg, largest
// first, until a target size of the tracks folder is reached. The catalog is never held
// locked while a track encodes: each track's result is merged into a fresh read right after
// that track, so a run closed midway keeps everything it did and loses nothing others wrote.

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/catalog/record.h"
#include "core/foundation/paths.h"
#include "core/foundation/result.h"

namespace sonvale {

struct CompressionProgress {
  int place = 0;  // from 1
  int total = 0;
  const Record* record = nullptr;  // valid during the call only
  QString method;
  qint64 source_bytes = 0;
  QString eta;
};

struct CompressionRunRequest {
  std::vector<std::string> keys;  // record identities
  std::optional<double> target_tracks_mb;
  bool force = false;
  std::string profile_key;
  QString lang;  // of the remaining-time text and the error for a missing ffmpeg
  std::function<void(const CompressionProgress&)> progress;  // called on the worker
  const std::atomic_bool* cancel = nullptr;  // set: no further track starts, the encode stops
  std::shared_ptr<const PathGlobals> at;     // the working folder when the command started
  QString ffmpeg;                            // empty: looked up at the start of the run
};

struct CompressionRunResult {
  int changed = 0;
  int skipped = 0;
  int failed = 0;
  double saved = 0;  // MiB
  bool cancelled = false;
  QStringList log_lines;  // German, for the application log
};

// The run; an error (no ffmpeg, catalog unreadable or unwritable) ends it with the message.
Result<CompressionRunResult> compress_records_by_keys(const CompressionRunRequest& request);

// ffmpeg's arguments for reading a source's duration from its input report, and for the full
// decode that checks an encoded file before it is adopted.
QStringList probe_arguments(const QString& source);
QStringList verify_arguments(const QString& encoded);

// Parses "Duration: 00:03:12.45" from ffmpeg's report on an input; nothing for "N/A".
std::optional<double> parse_ffmpeg_duration(const QString& output);

}  // namespace sonvale
