#include "platform/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace sonvale::platform {

QString executable_dir() {
  const QFileInfo exe(QStringLiteral("/proc/self/exe"));
  const QString target = exe.canonicalFilePath();
  if (!target.isEmpty()) return QFileInfo(target).absolutePath();
  return QDir::currentPath();
}

QString executable_display_name() {
  const QFileInfo exe(QStringLiteral("/proc/self/exe"));
  const QString target = exe.canonicalFilePath();
  return target.isEmpty() ? QStringLiteral("sonvale") : QFileInfo(target).fileName();
}

QString default_data_folder() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return QDir(base).filePath(QStringLiteral("Sonvale"));
}

bool create_default_data_folder() { return true; }

QString replace_file(const QString& source, const QString& target) {
  const QByteArray from = QFile::encodeName(source);
  const QByteArray to = QFile::encodeName(target);
  if (::rename(from.constData(), to.constData()) == 0) return {};
  return QString::fromLocal8Bit(std::strerror(errno));
}

bool sync_to_disk(int handle) { return handle < 0 || ::fsync(handle) == 0; }

QString executable_suffix() { return {}; }

QString text_variant() { return QStringLiteral("linux"); }

}  // namespace sonvale::platform
