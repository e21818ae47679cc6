/*
 * Implements the platform interface with POSIX and glibc calls and Qt's standard paths. Most
 * functions stand alone and keep no state: they look things up on each call and report failure as
 * an empty value, -1 or an error text. The exception is on_termination_request, which shares a
 * global socket pair with its signal handler so that a signal reaches the event loop as an
 * ordinary read. The signal and allocator settings apply to the whole process.
 */
#include <fcntl.h>
#include <malloc.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace sonvale::platform {

QString executable_dir() {
  const QFileInfo exe(QStringLiteral("/proc/self/exe"));
  // Resolving the link gives the real program folder even when the start went through a symbolic
  // link. If that fails, the current folder stands in.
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

// The program folder of an installed program is not writable for the person: the XDG config
// folder (~/.config/Sonvale) is.
QString user_root_hint_folder() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  // An empty base must not reach QDir, which takes it as the current folder and would give a
  // relative path.
  return base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("Sonvale"));
}

QString start_menu_entry() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
  return QDir(base).filePath(QStringLiteral("sonvale.desktop"));
}

QString start_menu_area() { return QStringLiteral("Desktop"); }

std::expected<void, QString> replace_file(const QString& source, const QString& target) {
  const QByteArray from = QFile::encodeName(source);
  const QByteArray to = QFile::encodeName(target);
  // rename() works only within one file system and fails with EXDEV across two, so the source has
  // to be written on the target's file system.
  if (::rename(from.constData(), to.constData()) == 0) return {};
  return std::unexpected(QString::fromLocal8Bit(std::strerror(errno)));
}

int open_regular_file(const QString& path, qint64& size, QString& error) {
  // O_NONBLOCK keeps open() from waiting for a writer when the path is a FIFO.
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = QString::fromLocal8Bit(std::strerror(errno));
    return -1;
  }
  struct stat st {};
  // Asking the open descriptor rather than the path means that the check and the later reads
  // concern the same file. A folder also opens for reading and is turned away here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = QStringLiteral("not a regular file");
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Reads block normally again from here on. The caller owns the descriptor, and the size is only
  // that of this moment.
  size = qint64(st.st_size);
  return fd;
}

int create_new_file(const QString& path, bool& name_taken, QString& error) {
  // O_EXCL makes the existence test and the creation one step, so of two programs racing for a
  // name only one gets it. The umask narrows 0666, for example to 0644 with 022.
  const int fd = ::open(QFile::encodeName(path).constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  // errno is read before any other call can change it.
  name_taken = fd < 0 && errno == EEXIST;
  if (fd < 0) error = QString::fromLocal8Bit(std::strerror(errno));
  return fd;
}

// A negative handle has nothing to flush and counts as success. QFile's own buffer must be flushed
// before, since fsync sees only what reached the kernel.
bool sync_to_disk(int handle) { return handle < 0 || ::fsync(handle) == 0; }

bool file_names_ignore_case() { return false; }

QString executable_suffix() { return {}; }

QString text_variant() { return QStringLiteral("linux"); }

void hide_console_window(QProcess&) {}

// Returns without waiting; the program may handle or ignore SIGTERM.
void ask_process_to_end(QProcess& process) { process.terminate(); }

QString find_ffmpeg_tool(const QString& root, const QString& tool) {
  if (!root.isEmpty()) {
    const QFileInfo local(QDir(root).filePath(tool));
    if (local.isFile() && local.isExecutable()) return local.absoluteFilePath();
  }
  return QStandardPaths::findExecutable(tool);
}

InstallCommand ffmpeg_install_command() {
  // pkexec asks for the password in the desktop's own dialog; without it nothing can install.
  const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
  if (pkexec.isEmpty()) return {};
  const QString ffmpeg = QStringLiteral("ffmpeg");
  // The order is the preference. The flags answer the confirmation question in advance, so the
  // install does not wait for input.
  const std::pair<const char*, QStringList> managers[] = {
      {"apt-get", {QStringLiteral("install"), QStringLiteral("-y"), ffmpeg}},
      {"dnf", {QStringLiteral("install"), QStringLiteral("-y"), ffmpeg}},
      {"zypper", {QStringLiteral("--non-interactive"), QStringLiteral("install"), ffmpeg}},
      {"pacman", {QStringLiteral("-S"), QStringLiteral("--noconfirm"), ffmpeg}},
  };
  for (const auto& [name, arguments] : managers) {
    const QString manager = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (manager.isEmpty()) continue;
    // pkexec gets the manager's full path as its first argument, for example "/usr/bin/apt-get
    // install -y ffmpeg".
    return {pkexec, QStringList{manager} + arguments};
  }
  return {};
}

QStringList python_interpreter_names() {
  return {QStringLiteral("python3"), QStringLiteral("python")};
}

QStringList python_install_locations() { return {}; }

QString python_display_name() { return QStringLiteral("python3"); }

QString find_app_mode_browser() {
  for (const char* name : {"microsoft-edge", "google-chrome", "chromium"}) {
    const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (!found.isEmpty()) return found;
  }
  return {};
}

namespace {

// The classic self-pipe: the signal handler may only write a byte; the event loop reads it.
int termination_pipe[2] = {-1, -1};

// Only async-signal-safe calls are allowed here. errno is restored because the signal may land
// between a failed call and the code that reads its errno. A failed write is ignored: when the
// buffer is full, a wake-up is already waiting.
extern "C" void note_termination_signal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const auto n = ::write(termination_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void on_termination_request(QObject* context, std::function<void()> handler) {
  // A later call changes nothing; the first handler stays in force.
  if (termination_pipe[0] >= 0) return;
  // Non-blocking ends keep the signal handler from hanging in write() and let the draining loop
  // stop once the socket is empty. If no pair can be made, the signals keep their previous action.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, termination_pipe) != 0)
    return;
  auto* notifier = new QSocketNotifier(termination_pipe[0], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [handler = std::move(handler)] {
    char bytes[16];
    // Unread bytes would fire the notifier again at once. Signals that arrive together before this
    // read lead to one handler call.
    while (::read(termination_pipe[0], bytes, sizeof bytes) > 0) {
    }
    handler();
  });
  struct sigaction action {};
  action.sa_handler = note_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // Installed last, so that the first signal already finds the socket pair and notifier in place.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

void ignore_broken_pipe() { ::signal(SIGPIPE, SIG_IGN); }

void release_free_memory() { ::malloc_trim(0); }

void return_large_blocks_at_once() { ::mallopt(M_MMAP_THRESHOLD, 1 << 20); }

long long heap_bytes_in_use() {
  const struct mallinfo2 info = ::mallinfo2();
  // Blocks that were mapped on their own are counted only in hblkhd, so both fields are needed for
  // the total.
  return static_cast<long long>(info.uordblks + info.hblkhd);
}

}  // namespace sonvale::platform
