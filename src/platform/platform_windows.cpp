#include "platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <io.h>
#include <windows.h>

namespace sonvale::platform {

QString executable_dir() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
  return QFileInfo(QString::fromWCharArray(buffer, int(n))).canonicalPath();
}

QString executable_display_name() { return QStringLiteral("Sonvale.exe"); }

// The built-in default folder of the Windows build.
QString default_data_folder() { return QStringLiteral("E:\\vovuv\\free_music"); }

bool create_default_data_folder() { return false; }

QString replace_file(const QString& source, const QString& target) {
  const auto from = reinterpret_cast<const wchar_t*>(source.utf16());
  const auto to = reinterpret_cast<const wchar_t*>(target.utf16());
  if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
  return QStringLiteral("MoveFileEx failed (%1)").arg(GetLastError());
}

bool sync_to_disk(int handle) { return handle < 0 || _commit(handle) == 0; }

QString executable_suffix() { return QStringLiteral(".exe"); }

QString text_variant() { return {}; }

}  // namespace sonvale::platform
