/*
 * Answers the application's platform questions with Win32 calls, the C runtime's file descriptors
 * and Qt. The file functions report failure through their result, with a message where they have a
 * place for one. The tool finders share existing_file, whose empty string means "not found", and
 * fall back to the search path last; ffmpeg_install_command picks its command line from what they
 * find. Console events travel through two file-level variables that on_termination_request fills
 * before it registers the callback.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "platform/platform.h"

namespace sonvale::platform {

QString executable_dir() {
  // MAX_PATH is 260, so this holds 1040 characters, enough for paths beyond the classic limit.
  wchar_t buffer[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
  // The length comes from n, not from a terminator. The result is the folder without the file
  // name, with links resolved: C:\Apps\S\Sonvale.exe gives C:/Apps/S.
  return QFileInfo(QString::fromWCharArray(buffer, int(n))).canonicalPath();
}

QString executable_display_name() { return QStringLiteral("Sonvale.exe"); }

// The built-in default folder of the Windows build.
QString default_data_folder() { return QStringLiteral("E:\\vovuv\\free_music"); }

bool create_default_data_folder() { return false; }

QString user_root_hint_folder() { return {}; }
QString start_menu_entry() {
  return QDir(qEnvironmentVariable("APPDATA"))
      .filePath(QStringLiteral("Microsoft/Windows/Start Menu/Programs/Kestrine/Sonvale"));
}

QString start_menu_area() { return QStringLiteral("Windows"); }

std::expected<void, QString> replace_file(const QString& source, const QString& target) {
  // wchar_t has 16 bits on Windows, so the UTF-16 data can be passed without a copy; it stays
  // valid because neither string changes during the call.
  const auto from = reinterpret_cast<const wchar_t*>(source.utf16());
  const auto to = reinterpret_cast<const wchar_t*>(target.utf16());
  // Write-through makes the call return only once the move is on disk. Copying is not allowed by
  // the flags, so source and target must be on the same volume.
  if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
  return std::unexpected(QStringLiteral("MoveFileEx failed (%1)").arg(GetLastError()));
}

// On success the caller owns the descriptor and must close it; on failure the result is -1 and
// `size` is left as it was.
int open_regular_file(const QString& path, qint64& size, QString& error) {
  // Binary mode stops newline translation, so the bytes read match `size`. The no-inherit flag
  // keeps child processes from holding the file open.
  const int fd =
      _wopen(reinterpret_cast<const wchar_t*>(path.utf16()), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    error = QString::fromLocal8Bit(std::strerror(errno));
    return -1;
  }
  // The open descriptor is examined, not the path, so the answer concerns the very file that will
  // be read. The 64-bit variant is needed for files over 2 GB.
  struct _stat64 st {};
  if (_fstat64(fd, &st) != 0 || !(st.st_mode & _S_IFREG)) {
    error = QStringLiteral("not a regular file");
    _close(fd);
    return -1;
  }
  size = qint64(st.st_size);
  return fd;
}

int create_new_file(const QString& path, bool& name_taken, QString& error) {
  // With _O_EXCL the existence check and the creation are one step, so two callers cannot both
  // create the same name.
  const int fd =
      _wopen(reinterpret_cast<const wchar_t*>(path.utf16()),
             _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  // Set on every call, so a stale true from an earlier attempt is cleared. A taken name also fills
  // `error` below.
  name_taken = fd < 0 && errno == EEXIST;
  if (fd < 0) error = QString::fromLocal8Bit(std::strerror(errno));
  return fd;
}

namespace {
std::function<void()> termination_handler;
QObject* termination_context = nullptr;

BOOL WINAPI note_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT &&
      event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT)
    return FALSE;
  // Windows calls this function on a thread of its own. Queuing moves the handler to the thread of
  // termination_context, whose event loop must be running.
  QMetaObject::invokeMethod(
      termination_context, [] { termination_handler(); }, Qt::QueuedConnection);
  return TRUE;
}
}  // namespace

void on_termination_request(QObject* context, std::function<void()> handler) {
  // Both variables are set before the registration, since an event may arrive as soon as it is
  // made.
  termination_context = context;
  termination_handler = std::move(handler);
  SetConsoleCtrlHandler(note_console_event, TRUE);
}

// A negative handle means there is nothing to flush and counts as success.
bool sync_to_disk(int handle) { return handle < 0 || _commit(handle) == 0; }

bool file_names_ignore_case() { return true; }

QString executable_suffix() { return QStringLiteral(".exe"); }

QString text_variant() { return {}; }

// Must be called before the process is started, because the modifier runs during the start. The
// flag is added with OR so that Qt's own flags survive.
void hide_console_window(QProcess& process) {
  process.setCreateProcessArgumentsModifier(
      [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
}

// terminate() posts WM_CLOSE, which a console program without a window never sees.
void ask_process_to_end(QProcess& process) { process.kill(); }

namespace {

// A folder of that name does not count as found.
QString existing_file(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() ? QDir::toNativeSeparators(info.absoluteFilePath()) : QString();
}

// An unset variable counts as empty, so its candidate is simply skipped.
QString env_folder_file(const char* variable, const QString& relative) {
  const QString base = qEnvironmentVariable(variable);
  if (base.isEmpty()) return {};
  return existing_file(QDir(base).filePath(relative));
}

QString find_winget() {
  QString found =
      env_folder_file("LOCALAPPDATA", QStringLiteral("Microsoft/WindowsApps/winget.exe"));
  if (found.isEmpty())
    found = env_folder_file("ProgramFiles", QStringLiteral("WindowsApps/winget.exe"));
  if (found.isEmpty()) found = QStandardPaths::findExecutable(QStringLiteral("winget"));
  return found;
}

// The fixed folder comes first, so a program started before the install changed its search path
// can still find the tool.
QString find_choco() {
  QString found = existing_file(QStringLiteral("C:\\ProgramData\\chocolatey\\bin\\choco.exe"));
  if (found.isEmpty()) found = QStandardPaths::findExecutable(QStringLiteral("choco"));
  return found;
}

}  // namespace

// For root D:/Music and tool ffprobe the order is D:/Music/ffprobe.exe, C:\Tools\ffmpeg\bin,
// C:\ffmpeg\bin, then the search path.
QString find_ffmpeg_tool(const QString& root, const QString& tool) {
  const QString exe = tool + QStringLiteral(".exe");
  QStringList fixed = {QStringLiteral("C:\\Tools\\ffmpeg\\bin\\") + exe,
                       QStringLiteral("C:\\ffmpeg\\bin\\") + exe};
  // An empty root must be left out: QDir would take it as the current directory.
  if (!root.isEmpty()) fixed.prepend(QDir(root).filePath(exe));
  for (const QString& candidate : fixed) {
    const QString found = existing_file(candidate);
    if (!found.isEmpty()) return found;
  }
  return QStandardPaths::findExecutable(tool);
}

InstallCommand ffmpeg_install_command() {
  const QString winget = find_winget();
  if (!winget.isEmpty()) {
    // The switches answer the agreement questions in advance, and -e demands an exact match of the
    // id.
    return {winget,
            {QStringLiteral("install"), QStringLiteral("--id"), QStringLiteral("Gyan.FFmpeg"),
             QStringLiteral("-e"), QStringLiteral("--silent"),
             QStringLiteral("--accept-package-agreements"),
             QStringLiteral("--accept-source-agreements")}};
  }
  const QString choco = find_choco();
  if (!choco.isEmpty()) {
    return {choco,
            {QStringLiteral("install"), QStringLiteral("ffmpeg"), QStringLiteral("-y"),
             QStringLiteral("--no-progress")}};
  }
  // An empty command tells the caller that neither package manager was found.
  return {};
}

QStringList python_interpreter_names() {
  return {QStringLiteral("python.exe"), QStringLiteral("py.exe")};
}

QStringList python_install_locations() {
  return {QStringLiteral("C:\\Python311\\python.exe"), QStringLiteral("C:\\Python312\\python.exe")};
}

QString python_display_name() { return QStringLiteral("python.exe"); }

// Edge in its two install folders (an unset variable counts as an empty folder name), then on
// the search path.
QString find_app_mode_browser() {
  const QString relative = QStringLiteral("Microsoft/Edge/Application/msedge.exe");
  for (const char* variable : {"ProgramFiles(x86)", "ProgramFiles"}) {
    const QString candidate = QDir(qEnvironmentVariable(variable)).filePath(relative);
    if (QFileInfo(candidate).isFile()) return QDir::toNativeSeparators(candidate);
  }
  return QStandardPaths::findExecutable(QStringLiteral("msedge.exe"));
}

// Windows has no broken-pipe signal; a failed write just returns an error.
void ignore_broken_pipe() {}

void release_free_memory() {}

void return_large_blocks_at_once() {}

long long heap_bytes_in_use() { return 0; }

}  // namespace sonvale::platform
