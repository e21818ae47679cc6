#pragma once
// The operating system behind one small interface. Logic never tests the platform itself.

#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <string>
#include <vector>

class QObject;
class QProcess;

namespace sonvale::platform {

// Folder holding the running executable, absolute and resolved.
QString executable_dir();

// Name of the application executable as a person types it ("sonvale", "Sonvale.exe").
QString executable_display_name();

// The per-user folder used as working folder when no other candidate holds a catalog.
QString default_data_folder();

// A per-user folder that remembers the working folder for every start ("sonvale_root.txt"
// there), wherever the program was started from; empty where the program folder serves.
QString user_root_hint_folder();

// Whether the default folder is created when nothing else holds a catalog. On Linux the
// program folder is usually not writable, so the per-user data folder is made instead.
bool create_default_data_folder();

// Replaces `target` by `source` in one step (rename over an existing file); a failure holds
// the system's error text. (The core's Result<void> is this type.)
std::expected<void, QString> replace_file(const QString& source, const QString& target);

// Opens an existing regular file for reading, following links, without waiting on a FIFO or a
// device at that path. Returns a native descriptor for QFile::open(fd, ..., AutoCloseHandle) and
// the file's size; -1 with the reason in `error` for anything that is not a regular file.
int open_regular_file(const QString& path, qint64& size, QString& error);

// Creates a new file for writing that did not exist before (O_CREAT | O_EXCL, never through a
// link at that name), with the permissions a new file normally gets. Returns a native descriptor,
// or -1 with the reason in `error`; `name_taken` tells that something already held the name.
int create_new_file(const QString& path, bool& name_taken, QString& error);

// Flushes a file's data to the disk; the descriptor is a native handle from QFile::handle().
bool sync_to_disk(int handle);

// Suffix of executables ("" or ".exe").
QString executable_suffix();

// Whether file names that differ only in letter case name the same file.
bool file_names_ignore_case();

// Which platform wording of the texts applies: "linux" (the system's package managers
// instead of winget/choco), or "" for the texts as they stand.
QString text_variant();

// Keeps an outside program from opening a console window (NO_WINDOW); a no-op where programs
// never get one.
void hide_console_window(QProcess& process);

// Lets a program go on when the reader of its output has gone (the window that started a
// generator run was closed): writes then fail instead of ending the program.
void ignore_broken_pipe();

// Gives memory that was freed back to the system (after a whole catalog went, which the C
// library would otherwise keep in its heaps for later); a no-op where the allocator does so
// by itself.
void release_free_memory();
// Makes the C library map every block of a mebibyte or more on its own and unmap it when it is
// freed, at a fixed size (it would otherwise raise that size as large blocks are freed, and keep
// the next catalog's blocks in its heaps, where freed ones leave holes). Called once at start.
void return_large_blocks_at_once();
// Bytes the C library's heaps hand out now (0 where it cannot tell): set against the resident
// memory, it tells memory in use from memory the heaps keep.
long long heap_bytes_in_use();

// Calls `handler` on the event loop of `context`'s thread when the system asks the program to
// end (SIGTERM, SIGINT, SIGHUP of a log-out on Linux; the console's close and log-off events on
// Windows), so that it can close as its own Exit command does. Call once, early, on the event
// loop's thread; `context` must live until the event loop ends.
void on_termination_request(QObject* context, std::function<void()> handler);

// Asks a windowless child program to end (SIGTERM on Linux). Where a program without a window
// cannot be asked (Windows), it is ended at once.
void ask_process_to_end(QProcess& process);

// An FFmpeg tool ("ffplay", "ffmpeg") by the fixed candidates: the working folder `root`, the
// platform's usual install folders, then the program search path. Empty when none exists.
// Evaluated afresh on every call.
QString find_ffmpeg_tool(const QString& root, const QString& tool);

// The command that installs FFmpeg through the first package manager found (Windows: winget,
// then Chocolatey; Linux: pkexec with apt-get, dnf, zypper or pacman). Empty program for none.
struct InstallCommand {
  QString program;
  QStringList arguments;
  bool empty() const { return program.isEmpty(); }
};
InstallCommand ffmpeg_install_command();

// Interpreters for a person's own generator script: names looked up on the program search path,
// in order, then fixed install places. `python_display_name` names the interpreter in messages.
QStringList python_interpreter_names();
QStringList python_install_locations();
QString python_display_name();

// A browser that shows a page as an app window without browser controls when started with
// "--app=<url>" (Windows: Edge; elsewhere the first Chromium-family browser on the search
// path), or empty. Looked up afresh on every call.
QString find_app_mode_browser();

// Hands an address to the system's default handler: web addresses open in the default browser,
// "file:" addresses with the associated application. False when no handler took it.
bool open_url(const QString& url);
// Test seam: replaces the system handler; null restores it.
void set_url_opener(std::function<bool(const QString& url)> opener);

// ---- local music scan ----
// The folders of the two standard scan scopes, before they are checked for existence:
// "windows" gives the music folders (the user's, the shared one, downloads), "documents" the
// personal folders (documents, music, downloads, desktop). Any other key gives none.
QStringList music_scope_folders(const QString& scope);
// The roots of every reachable drive, before they are checked for existence (Linux: "/" and
// the mounted media below /media, /run/media and /mnt).
QStringList drive_root_candidates();
// Absolute folders the scan leaves out as system folders besides the system folder names
// (Linux: /proc, /sys, /dev, /run); native form, without a trailing separator.
const std::vector<std::string>& system_scan_folders();

// What a folder entry is, seen without following links: a link is neither file nor folder.
enum class EntryKind : unsigned char { folder, file, other };
struct FolderEntry {
  std::string name;  // native encoding (UTF-8 on both systems)
  EntryKind kind;
};
// Lists `folder` (native encoding) without following links, replacing `entries`. False when
// the folder cannot be opened or read; entries read before a read error are kept.
bool list_folder(const std::string& folder, std::vector<FolderEntry>& entries);
// The kind of a path, following links (a root may be a link). Missing or unreadable: other.
EntryKind path_kind(const std::string& path);
// The separator `list_folder`'s callers put between a folder and an entry name.
char native_separator();

// Where the installation puts the program's start-menu entry, and the name of that place in
// the installation self-test ("Windows" for the start menu, "Desktop" for a desktop entry).
QString start_menu_entry();
QString start_menu_area();

}  // namespace sonvale::platform
