/*
 * Formats a time-stamped line and appends it to the log file, opening and closing the file for
 * each entry, so callers share no handle and no lock. The form without a path takes it from the
 * current paths and hands over to the other.
 */
#include "core/foundation/app_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/foundation/paths.h"

namespace sonvale {

QString app_log_entry(const QDateTime& local_time, const QString& message) {
  return local_time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" | ") +
         message + QLatin1Char('\n');
}

void append_app_log(const QString& log_path, const QString& message) {
  // Without a path, nothing is created on the disk.
  if (log_path.isEmpty()) return;
  const QByteArray entry = app_log_entry(QDateTime::currentDateTime(), message).toUtf8();
  QDir().mkpath(QFileInfo(log_path).absolutePath());
  QFile file(log_path);
  // Unbuffered append: the whole entry reaches the file in one write() on an O_APPEND handle.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return;
  file.write(entry);
  file.close();
}

void append_app_log(const QString& message) { append_app_log(paths()->APP_LOG_PATH, message); }

}  // namespace sonvale
