#pragma once
// The PNG export of a statistics window's charts: the file names, the time-stamped folder and
// the writing itself. Safe to run on a worker thread: it reads only the copied chart
// data.

#include <QDateTime>
#include <QString>
#include <atomic>
#include <functional>
#include <string_view>
#include <vector>

#include "core/foundation/result.h"
#include "core/statistics/stats_report.h"

namespace sonvale {

// "key_title" cleaned to letters, digits, "-", "_" and ".", at most 120 characters, ".png".
QString _safe_chart_filename(std::string_view key, const QString& title);
// The file names of all charts in order; a name that an earlier chart already took (compared
// without case, as Windows does) gets "_2", "_3", ... before ".png".
std::vector<QString> chart_file_names(const std::vector<ChartData>& charts_shown);
// "sonvale_charts_YYYYMMDD_HHMMSS".
QString chart_export_folder_name(const QDateTime& local_time);
// Whether PNG images can be written at all.
bool png_export_available();

struct ChartExport {
  QString folder;       // full path of the created folder
  int written = 0;      // files actually written
  QString failed_path;  // the folder or file that could not be written; empty when all went well
  QString error;        // the system's reason for that failure
};

// Creates the folder inside `parent` and writes one PNG per chart, each under a temporary name
// and then renamed over a file of the same name. Stops at the first failure; the images
// already written stay. `progress` (may be empty) hears (done, total) after each file.
ChartExport export_chart_images(const std::vector<ChartData>& charts_shown, const QString& parent,
                                const QDateTime& local_time,
                                const std::function<void(int, int)>& progress = {});

}  // namespace sonvale
