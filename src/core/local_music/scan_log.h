#pragma once
// The scan log: one JSON object per line, appended after every scan; and its export into a
// CSV file and a sortable one-file HTML page.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/json_io.h"
#include "core/foundation/result.h"
#include "core/foundation/text_escape.h"  // html_escape

namespace sonvale {

inline constexpr int SCAN_LOG_SAMPLE_SIZE = 50;

struct ScanLogEntry {
  QString time;  // end of the scan, local "%Y-%m-%d %H:%M:%S"
  bool stopped = false;
  QStringList roots;
  bool recursive = true;
  bool exclude_system = true;
  std::int64_t processed = 0;
  std::int64_t skipped_system = 0;
  std::int64_t found = 0;
  std::optional<double> seconds;  // rounded to 2 decimals
  QStringList sample;             // the first SCAN_LOG_SAMPLE_SIZE found paths
};

// The entry of a scan that ended at `end`; `start_seconds` and `now_seconds` on the monotonic
// clock (no start: no duration). `found_paths` may hold more than the sample.
ScanLogEntry make_scan_log_entry(bool stopped, std::int64_t found, std::int64_t processed,
                                 std::int64_t skipped, const QStringList& roots, bool recursive,
                                 bool exclude_system, std::optional<double> start_seconds,
                                 double now_seconds, const QStringList& found_paths,
                                 const QDateTime& end = QDateTime::currentDateTime());

// The entry's line: members in order, ", " and ": " as separators, non-ASCII as itself, with
// the closing line feed.
std::string scan_log_line(const ScanLogEntry& entry);

// Appends the line to `log_path`, creating its folder; a file that does not end with a line
// feed gets one first, so a damaged last line never swallows the new one.
Result<> append_scan_log(const QString& log_path, const ScanLogEntry& entry);

// write_scan_log: appends and notes it in the application log (`app_log_path`), or notes the
// failure there instead.
void write_scan_log(const QString& log_path, const QString& app_log_path, const ScanLogEntry& entry,
                    const QString& lang);

// Every object line of the log, in order; a missing file gives none. A line that does not
// parse is passed over and named in the application log; a read error ends the reading there.
struct ScanLogEntries {
  json::Document entries{rapidjson::kArrayType};  // array of objects
  int damaged_lines = 0;
  std::size_t size() const { return entries.Size(); }
};
ScanLogEntries load_scan_log_entries(const QString& log_path, const QString& app_log_path);

// The export's columns, in order.
const std::vector<std::string>& scan_log_columns();
// A cell as the export writes it: lists joined by "; ", True/False, shortest numbers, "" for a
// missing or null value.
std::string scan_log_cell(const json::Value* value);

std::string scan_logs_csv(const json::Value& entries);
std::string scan_logs_html(const json::Value& entries);

struct ScanLogExport {
  QString csv_path;
  QString html_path;
};
// Writes "sonvale_scan_logs_<stamp>.csv" and ".html" into `folder`. A name that exists as
// anything but a regular file (a link, a folder) is refused, so nothing outside the folder is
// ever written through it. A failure names the file.
Result<ScanLogExport> export_scan_logs(const QString& folder, const json::Value& entries,
                                       const QDateTime& now = QDateTime::currentDateTime());

}  // namespace sonvale
