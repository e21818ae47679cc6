// The local music scan on Linux: the XDG folders as scope roots, mounted media as drives, and a
// folder listing straight from readdir (the walk lists every folder of a drive, so it must cost
// no more than the listing itself).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QStandardPaths>
#include <QStorageInfo>

#include "platform/platform.h"

namespace sonvale::platform {

namespace {

QString standard_folder(QStandardPaths::StandardLocation location) {
  return QStandardPaths::writableLocation(location);
}

// Links count as other here only if the caller's mode came from a call that does not follow them:
// list_folder asks that way, path_kind does not.
EntryKind kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::folder;
  if (S_ISREG(mode)) return EntryKind::file;
  return EntryKind::other;
}

}  // namespace

QStringList music_scope_folders(const QString& scope) {
  const QString music = standard_folder(QStandardPaths::MusicLocation);
  const QString downloads = standard_folder(QStandardPaths::DownloadLocation);
  if (scope == QLatin1String("windows")) {
    const QString shared = standard_folder(QStandardPaths::PublicShareLocation);
    QStringList folders{music};
    // Without the test, an empty location would turn into a "Music" folder relative to the current
    // one.
    if (!shared.isEmpty()) folders << QDir(shared).filePath(QStringLiteral("Music"));
    folders << downloads;
    return folders;
  }
  if (scope == QLatin1String("documents")) {
    return {standard_folder(QStandardPaths::DocumentsLocation), music, downloads,
            standard_folder(QStandardPaths::DesktopLocation)};
  }
  return {};
}

QStringList drive_root_candidates() {
  QStringList roots{QStringLiteral("/")};
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    const QString root = volume.rootPath();
    // The closing slash matters: a volume at "/mnt/usb" is added, one mounted on "/mnt" itself is
    // not.
    if (root.startsWith(QLatin1String("/media/")) ||
        root.startsWith(QLatin1String("/run/media/")) || root.startsWith(QLatin1String("/mnt/"))) {
      roots << root;
    }
  }
  return roots;
}

const std::vector<std::string>& system_scan_folders() {
  static const std::vector<std::string> folders{"/proc", "/sys", "/dev", "/run"};
  return folders;
}

bool list_folder(const std::string& folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  // O_DIRECTORY makes the open fail for anything but a folder, so a FIFO at this path cannot block
  // it.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  // fdopendir takes over the descriptor only when it succeeds; on failure it must be closed here,
  // later closedir does it.
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  for (;;) {
    // readdir returns null both at the end and on an error. Only errno tells them apart, and it is
    // not reset by a successful call.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      ok = errno == 0;
      break;
    }
    const char* name = entry->d_name;
    // Skips exactly "." and "..", which would lead a walk back into the same or the parent folder.
    // Hidden names such as ".music" stay.
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    EntryKind kind = EntryKind::other;
    switch (entry->d_type) {
      case DT_DIR:
        kind = EntryKind::folder;
        break;
      case DT_REG:
        kind = EntryKind::file;
        break;
      case DT_UNKNOWN: {
        // Some file systems do not say; ask without following a link.
        struct stat info {};
        // The name is looked up relative to the open folder, so no full path has to be built. An
        // entry that vanished in the meantime is left out without failing the listing.
        if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        kind = kind_of_mode(info.st_mode);
        break;
      }
      default:
        break;
    }
    // The name is copied now, because the next readdir may overwrite its buffer.
    entries.push_back({name, kind});
  }
  ::closedir(dir);
  return ok;
}

EntryKind path_kind(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return EntryKind::other;
  return kind_of_mode(info.st_mode);
}

char native_separator() { return '/'; }

}  // namespace sonvale::platform
