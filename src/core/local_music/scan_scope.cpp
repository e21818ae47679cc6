/*
 * Decides which file names count as music, which folders a scan leaves out, and which root folders
 * a scope stands for. The name tests work on string views and fold ASCII letters only. The root
 * functions work on Qt strings: a scope selects candidate paths, and unique_existing_paths reduces
 * them to resolved, existing and distinct folders or files in their first order. Text typed for a
 * root passes through normalize_custom_root before that step.
 */
#include "core/local_music/scan_scope.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <set>

#include "core/foundation/paths.h"
#include "platform/platform.h"

namespace sonvale {

namespace {

// Bytes outside A to Z pass unchanged, so multi-byte UTF-8 characters stay intact.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// `text` equal to the lower-case ASCII `lower` when letters are compared without case.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (ascii_lower(text[i]) != lower[i]) return false;
  return true;
}

}  // namespace

std::string_view file_suffix(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A suffix needs a character on both sides of its dot: ".mp3" and "song." give nothing. The
  // result is a view into `name` with its letters as written, so callers compare without case.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= name.size()) return {};
  return name.substr(dot);
}

bool is_music_file_name(std::string_view name) {
  const std::string_view suffix = file_suffix(name);
  // The listed extensions have four or five characters with their dot, so other lengths are mostly
  // turned away before the search. A longer extension in the list would need a higher bound here.
  if (suffix.size() < 2 || suffix.size() > 5) return false;
  return std::ranges::any_of(MUSIC_SCAN_EXTENSIONS, [&](std::string_view ext) {
    return equals_ignoring_case(suffix, ext);
  });
}

bool is_system_folder_name(std::string_view name) {
  return std::ranges::any_of(SYSTEM_SCAN_EXCLUDE_NAMES,
                             [&](std::string_view n) { return equals_ignoring_case(name, n); });
}

bool is_system_folder(std::string_view path, std::string_view name) {
  if (is_system_folder_name(name)) return true;
  const auto& folders = platform::system_scan_folders();
  // Unlike the name test, this compares the whole path exactly, so its spelling and separators
  // must match the platform's list.
  return std::ranges::find(folders, path) != folders.end();
}

bool scope_uses_path(const QString& scope) {
  return scope == QLatin1String("folder") || scope == QLatin1String("partition");
}

QStringList unique_existing_paths(const QStringList& paths) {
  const bool fold = platform::file_names_ignore_case();
  QStringList kept;
  std::set<QString> seen;
  for (const QString& path : paths) {
    if (path.isEmpty()) continue;
    const QString resolved = QFileInfo(expand_home(path)).canonicalFilePath();
    if (resolved.isEmpty()) continue;  // missing or not resolvable
    // The folded text serves only as the key; the path kept has the spelling of its first
    // occurrence.
    const QString key = fold ? resolved.toCaseFolded() : resolved;
    if (!seen.insert(key).second) continue;
    kept << QDir::toNativeSeparators(resolved);
  }
  return kept;
}

QString normalize_custom_root(const QString& text) {
  QString value = text.trimmed();
  while (value.startsWith(QLatin1Char('"'))) value.remove(0, 1);
  while (value.endsWith(QLatin1Char('"'))) value.chop(1);
  // Removing the quotes can expose inner blanks: `" D: "` becomes ` D: ` and only then `D:`.
  value = value.trimmed();
  // On Windows a bare "D:" means the current folder of that drive, not its root.
  if (platform::native_separator() == '\\' && value.size() == 2 && value[1] == QLatin1Char(':') &&
      value[0].isLetter()) {
    value += QLatin1Char('\\');
  }
  return value;
}

QStringList windows_drive_roots() {
  return unique_existing_paths(platform::drive_root_candidates());
}

QStringList common_music_roots(const QString& scope, const QString& custom_path) {
  if (scope == QLatin1String("windows") || scope == QLatin1String("documents"))
    return unique_existing_paths(platform::music_scope_folders(scope));
  if (scope_uses_path(scope)) {
    if (custom_path.trimmed().isEmpty()) return {};
    // Text made only of quotes passes the check above, becomes empty here and is then dropped as
    // an empty path.
    return unique_existing_paths({normalize_custom_root(custom_path)});
  }
  if (scope == QLatin1String("all")) return windows_drive_roots();
  return {};
}

QString initial_scan_scope(const QString& stored_scope, const QString& stored_path) {
  const bool known = std::ranges::any_of(SCAN_SCOPES, [&](const ScanScope& s) {
    return stored_scope == QLatin1String(s.key.data(), qsizetype(s.key.size()));
  });
  const QString scope = known ? stored_scope : QStringLiteral("windows");
  const bool standard = scope == QLatin1String("windows") || scope == QLatin1String("documents");
  // An unknown key has already become "windows", so a stored path that exists turns it into
  // "folder" too.
  if (standard && !stored_path.trimmed().isEmpty() &&
      QFileInfo::exists(expand_home(normalize_custom_root(stored_path)))) {
    return QStringLiteral("folder");
  }
  return scope;
}

}  // namespace sonvale
