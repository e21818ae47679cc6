// The local music scan on Windows: the known folders of the user and of the public profile as
// scope roots, the logical drives (removable, fixed, network, RAM disk) as drives.
#include <windows.h>

#include <QDir>
#include <QStandardPaths>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"

namespace sonvale::platform {

namespace {

QString home_folder(const char* name) {
  return QDir(QDir::homePath()).filePath(QString::fromLatin1(name));
}

QString public_folder() {
  const QString value = qEnvironmentVariable("PUBLIC");
  return value.isEmpty() ? QStringLiteral("C:\\Users\\Public") : value;
}

// The detour through char8_t marks the bytes as UTF-8; a path built from a plain std::string would
// read them in the system code page and garble names outside ASCII.
std::filesystem::path native_path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The reverse of native_path, so names from list_folder can be joined and passed back in.
std::string utf8_name(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

QStringList music_scope_folders(const QString& scope) {
  if (scope == QLatin1String("windows")) {
    return {home_folder("Music"), QDir(public_folder()).filePath(QStringLiteral("Music")),
            home_folder("Downloads")};
  }
  if (scope == QLatin1String("documents")) {
    return {home_folder("Documents"), home_folder("Music"), home_folder("Downloads"),
            home_folder("Desktop")};
  }
  return {};
}

QStringList drive_root_candidates() {
  QStringList roots;
  const DWORD mask = ::GetLogicalDrives();
  // Zero means the call failed. Every letter from C to Z is then offered without the type filter
  // below.
  if (mask == 0) {
    for (char letter = 'C'; letter <= 'Z'; ++letter)
      roots << QStringLiteral("%1:\\").arg(QLatin1Char(letter));
    return roots;
  }
  for (int bit = 0; bit < 26; ++bit) {
    // Bit 0 stands for A: a mask of 12 (binary 1100) gives C and D.
    if ((mask & (DWORD(1) << bit)) == 0) continue;
    const QString root = QStringLiteral("%1:\\").arg(QLatin1Char(char('A' + bit)));
    // The call expects a root with its trailing backslash. Optical drives and letters without a
    // usable root fall out.
    const UINT type = ::GetDriveTypeW(reinterpret_cast<LPCWSTR>(root.utf16()));
    if (type == DRIVE_REMOVABLE || type == DRIVE_FIXED || type == DRIVE_REMOTE ||
        type == DRIVE_RAMDISK) {
      roots << root;
    }
  }
  return roots;
}

const std::vector<std::string>& system_scan_folders() {
  static const std::vector<std::string> folders;
  return folders;
}

bool list_folder(const std::string& folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  std::error_code error;
  // The error_code overloads report an unreadable folder as a value, where the plain ones would
  // throw.
  std::filesystem::directory_iterator it(native_path(folder), error);
  if (error) return false;
  // A failed increment turns the iterator into the end iterator, so the loop stops and the final
  // return reports the error.
  for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
    if (error) return false;
    // symlink_status describes the link itself, where status would describe its target.
    const std::filesystem::file_status status = it->symlink_status(error);
    // One entry that cannot be queried is left out. The next successful increment clears the
    // error, so it does not make the whole listing fail.
    if (error) continue;
    EntryKind kind = EntryKind::other;
    if (std::filesystem::is_directory(status))
      kind = EntryKind::folder;
    else if (std::filesystem::is_regular_file(status))
      kind = EntryKind::file;
    // Junctions and links are not followed.
    if (std::filesystem::is_symlink(status)) kind = EntryKind::other;
    entries.push_back({utf8_name(it->path().filename()), kind});
  }
  return !error;
}

EntryKind path_kind(const std::string& path) {
  std::error_code error;
  // Unlike the listing, this follows links, so a root that is a link to a folder counts as a
  // folder.
  const std::filesystem::file_status status = std::filesystem::status(native_path(path), error);
  if (error) return EntryKind::other;
  if (std::filesystem::is_directory(status)) return EntryKind::folder;
  if (std::filesystem::is_regular_file(status)) return EntryKind::file;
  return EntryKind::other;
}

char native_separator() { return '\\'; }

}  // namespace sonvale::platform
