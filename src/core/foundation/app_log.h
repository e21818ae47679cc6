#pragma once
// The application log: an append-only text journal of notable actions, one entry per call.

#include <QDateTime>
#include <QString>

namespace sonvale {

// "YYYY-MM-DD HH:MM:SS | message\n" for the given local time.
QString app_log_entry(const QDateTime& local_time, const QString& message);

// Appends one entry to `log_path`, creating its folder with missing parents. The entry goes out
// in a single write to a file opened for appending, so entries from several threads never
// interleave. Any failure is ignored: the log must never stop the caller.
void append_app_log(const QString& log_path, const QString& message);

// The same, to the current working folder's APP_LOG_PATH (taken at each call).
void append_app_log(const QString& message);

}  // namespace sonvale
