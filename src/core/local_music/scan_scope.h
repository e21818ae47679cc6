#pragma once
// What the local scan looks for and where: music file extensions, system folders, the five
// scopes and the root folders each one stands for.

#include <QString>
#include <QStringList>
#include <array>
#include <string_view>

namespace sonvale {

inline constexpr std::array<std::string_view, 3> LOSSLESS_SOURCE_EXTENSIONS{".wav", ".aif",
                                                                            ".aiff"};
inline constexpr std::array<std::string_view, 7> LOSSY_SOURCE_EXTENSIONS{
    ".mp3", ".aac", ".m4a", ".ogg", ".oga", ".opus", ".wma"};
// The union of both sets and ".flac".
inline constexpr std::array<std::string_view, 11> MUSIC_SCAN_EXTENSIONS{
    ".wav", ".aif", ".aiff", ".mp3", ".aac", ".m4a", ".ogg", ".oga", ".opus", ".wma", ".flac"};

inline constexpr std::array<std::string_view, 8> SYSTEM_SCAN_EXCLUDE_NAMES{
    "$recycle.bin", "program files", "program files (x86)", "system volume information", "appdata",
    "windows",      "recovery",      "programdata"};

// The last extension of a file name as a path's suffix is taken (".mp3" of "a.b.MP3"; a name
// that starts with its only dot, or ends with a dot, has none), in lower case.
std::string_view file_suffix(std::string_view name);
// True when the name's suffix, in lower case, is a music extension.
bool is_music_file_name(std::string_view name);
// True when the folder name, compared without case, is a system folder name.
bool is_system_folder_name(std::string_view name);
// A system folder by its name, or one of the platform's absolute system folders.
bool is_system_folder(std::string_view path, std::string_view name);

// The scopes, in the order of the drop-down.
struct ScanScope {
  std::string_view key;
  std::string_view label_key;
};
inline constexpr std::array<ScanScope, 5> SCAN_SCOPES{{
    {"windows", "scan_scope_windows"},
    {"documents", "scan_scope_documents"},
    {"folder", "scan_scope_folder"},
    {"partition", "scan_scope_partition"},
    {"all", "scan_scope_all"},
}};
// True for the scopes that take their root from the path field.
bool scope_uses_path(const QString& scope);

// Each path with "~" expanded, absolute and resolved; kept if it exists and was not kept before
// (compared without case where the platform's file names ignore case, exactly otherwise);
// order kept.
QStringList unique_existing_paths(const QStringList& paths);
// Blanks and surrounding double quotes removed; a bare drive letter ("D:") gets its root
// separator where drives have letters.
QString normalize_custom_root(const QString& text);
// The roots of all reachable drives.
QStringList windows_drive_roots();
// The existing root folders of a scope; `folder` and `partition` take the custom text.
QStringList common_music_roots(const QString& scope, const QString& custom_path = {});

// The scope the window opens with: an unknown key becomes "windows"; "windows" or "documents"
// with a stored path that exists becomes "folder".
QString initial_scan_scope(const QString& stored_scope, const QString& stored_path);

}  // namespace sonvale
