// The local scan log (one JSON object a line): the read, and its CSV and HTML export.
#include <QFile>

#include "../fuzz_support.h"
#include "core/local_music/scan_log.h"

using namespace sonvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const PathGlobals& at = fuzz::working_folder();
  fuzz::put_file(at.LOCAL_SCAN_LOG_PATH, fuzz::bytes(data, size));
  const QString app_log = at.CACHE_DIR + QStringLiteral("/scan_log_fuzz_app.log");
  ScanLogEntries read = load_scan_log_entries(at.LOCAL_SCAN_LOG_PATH, app_log);
  QFile::remove(app_log);
  for (const auto& entry : read.entries.GetArray())
    fuzz::check(entry.IsObject(), "a log entry that is no object");
  const std::string csv = scan_logs_csv(read.entries);
  const std::string html = scan_logs_html(read.entries);
  // The page has one script of its own; markup in the log is escaped.
  std::size_t scripts = 0;
  for (auto pos = html.find("<script"); pos != std::string::npos;
       pos = html.find("<script", pos + 1))
    ++scripts;
  fuzz::check(scripts == 1, "markup of the log reached the HTML export");
  return 0;
}
