#pragma once
// The working folder, the fixed paths below it, and small path and size helpers.

#include <QString>
#include <QStringList>
#include <memory>

namespace sonvale {

// The path globals. They are replaced as a whole when the working folder changes; readers take
// a snapshot with paths() at the moment of use, from any thread.
struct PathGlobals {
  QString APP_DIR;
  QString ROOT;
  QString CACHE_DIR;
  QString JSON_PATH;
  QString HTML_PATH;
  QString BUILD_SCRIPT;
  QString SETTINGS_PATH;
  QString CURATION_PATH;
  QString APP_LOG_PATH;
  QString SEARCH_QUEUE_PATH;
  QString LOCAL_SCAN_LOG_PATH;
  QString BACKUP_DIR;
  QString ICON_PATH;
  QString LOGO_PATH;

  QString tracks_dir() const;    // CACHE_DIR/tracks
  QString snapshot_dir() const;  // BACKUP_DIR/snapshots
};

std::shared_ptr<const PathGlobals> paths();

// Sets ROOT to `folder` (leading "~" expanded, resolved) and recomputes every path global.
void configure_paths(const QString& folder);

QString app_dir();

// Everything project_root looks at, so that tests can give each candidate a real folder.
struct RootCandidateSources {
  QString env_root;             // value of SONVALE_ROOT
  QStringList anchors;          // root_hint_anchors()
  QString default_folder;       // the platform's built-in default folder
  bool create_default = false;  // make the default folder when nothing holds a catalog
  QString current_dir;
  QString app_dir;
};

RootCandidateSources root_candidate_sources();  // from the environment of this process
QString project_root(const RootCandidateSources& sources);
QString project_root();

// The folders that may hold the hint file: the program folder, the platform's per-user folder
// (where it has one), the current folder; resolved, each once, in that order.
QStringList root_hint_anchors();
// Test seam: these anchors in place of the real ones; an empty list restores them.
void set_root_hint_anchors(const QStringList& anchors);
QStringList read_root_hints(const QStringList& anchors);
QStringList read_root_hints();
// Writes the hint into every anchor (creating the per-user folder); returns the hint files
// written, empty when none could be.
QStringList write_project_root_hint(const QString& folder, const QStringList& anchors);
QStringList write_project_root_hint(const QString& folder);

// "~" and "~/..." expanded to the home folder.
QString expand_home(const QString& path);
// Absolute, with symbolic links resolved where the path exists; cleaned otherwise.
QString resolve_path(const QString& path);

QString resource_path(const QString& relative);
QString relative_to_root(const QString& path);
// The same against a working folder taken earlier (an operation keeps the paths it began with).
QString relative_to(const QString& root, const QString& path);
bool safe_cache_file(const QString& path);
// A regular file (links resolved) inside `cache_dir`.
bool safe_file_in(const QString& cache_dir, const QString& path);
qint64 folder_size(const QString& folder);
qint64 file_size(const QString& path);
QString file_url(const QString& path);

// True when `folder` holds assets/music_cache/music_library.json.
bool holds_catalog(const QString& folder);

// Copies every file and subfolder below `source` into `target`, merging into existing folders
// and overwriting files of the same name. Links are copied as what they point at (files and
// folders); a link back into a folder being copied is not entered again. Copies all it can and
// returns an empty string, or a message that counts and names what could not be copied.
QString copy_tree(const QString& source, const QString& target);

}  // namespace sonvale
