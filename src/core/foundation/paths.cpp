/*
 * Decides which folder the program works in, derives the fixed paths below it, and offers helpers
 * that resolve, compare, measure and copy paths. project_root picks the folder from the
 * environment, hint files and built-in candidates; configure_paths turns a folder into a complete
 * PathGlobals and publishes it; paths hands out the current set. Most helpers compare paths only
 * after resolve_path or canonicalFilePath, so that links and different spellings of one folder
 * agree. Two separate mutexes guard the published set and the anchor override.
 */
#include "core/foundation/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <atomic>
#include <mutex>

#include "core/foundation/atomic_file.h"
#include "core/foundation/build_constants.h"
#include "platform/platform.h"

namespace sonvale {

namespace {

// Guards only the pointer. A published PathGlobals is not changed any more, so readers use their
// snapshot without the lock, and the shared pointer keeps an older set alive until its last reader
// lets go.
std::mutex paths_mutex;
std::shared_ptr<const PathGlobals> current_paths;

constexpr qint64 kMaxHintBytes = 64 * 1024;

QString join(const QString& a, const QString& b) { return QDir(a).filePath(b); }

// APP_DIR / relative if it exists, else ROOT / relative if it exists, else APP_DIR / relative.
QString resource_path_under(const PathGlobals& p, const QString& relative) {
  const QString in_app = join(p.APP_DIR, relative);
  if (QFileInfo::exists(in_app)) return in_app;
  // An installed program lives in <prefix>/bin and its pictures in <prefix>/share/sonvale.
  const QString installed = join(p.APP_DIR, QStringLiteral("../share/sonvale/") + relative);
  if (QFileInfo::exists(installed)) return QDir::cleanPath(installed);
  // ROOT is empty until configure_paths has run; joining it then would search relative to the
  // current folder.
  if (!p.ROOT.isEmpty()) {
    const QString in_root = join(p.ROOT, relative);
    if (QFileInfo::exists(in_root)) return in_root;
  }
  return in_app;
}

QString catalog_under(const QString& folder) {
  return join(folder, QStringLiteral("assets/music_cache/music_library.json"));
}

}  // namespace

QString PathGlobals::tracks_dir() const { return join(CACHE_DIR, QStringLiteral("tracks")); }
QString PathGlobals::snapshot_dir() const { return join(BACKUP_DIR, QStringLiteral("snapshots")); }

QString app_dir() {
  static const QString dir = platform::executable_dir();
  return dir;
}

QString expand_home(const QString& path) {
  if (path == QStringLiteral("~")) return QDir::homePath();
  // Only a tilde followed by a separator is expanded, and mid(1) keeps that separator: "~/Music"
  // becomes the home folder plus "/Music", while "~other/Music" stays as it is.
  if (path.startsWith(QStringLiteral("~/")) || path.startsWith(QStringLiteral("~\\")))
    return QDir::homePath() + path.mid(1);
  return path;
}

QString resolve_path(const QString& path) {
  const QFileInfo info(expand_home(path));
  // canonicalFilePath is empty for a path that does not exist. Such a path is only made absolute
  // and cleaned as text, so "/a/../b" gives "/b" and links in it stay unresolved.
  const QString canonical = info.canonicalFilePath();
  if (!canonical.isEmpty()) return canonical;
  return QDir::cleanPath(info.absoluteFilePath());
}

std::shared_ptr<const PathGlobals> paths() {
  std::lock_guard lock(paths_mutex);
  // Before configure_paths has run, callers get a set with only APP_DIR filled instead of a null
  // pointer.
  if (!current_paths) {
    auto p = std::make_shared<PathGlobals>();
    p->APP_DIR = app_dir();
    current_paths = p;
  }
  return current_paths;
}

void configure_paths(const QString& folder) {
  auto p = std::make_shared<PathGlobals>();
  p->APP_DIR = app_dir();
  p->ROOT = resolve_path(folder);
  p->CACHE_DIR = join(p->ROOT, QStringLiteral("assets/music_cache"));
  p->JSON_PATH = join(p->CACHE_DIR, QStringLiteral("music_library.json"));
  p->HTML_PATH = join(p->CACHE_DIR, QStringLiteral("music_library.html"));
  const QString own_script = join(p->ROOT, QStringLiteral("build_music_library.py"));
  // A build script in the working folder takes precedence over the one beside the program.
  p->BUILD_SCRIPT = QFileInfo::exists(own_script)
                        ? own_script
                        : join(p->APP_DIR, QStringLiteral("build_music_library.py"));
  p->SETTINGS_PATH = join(p->CACHE_DIR, QStringLiteral("sonvale_settings.json"));
  p->CURATION_PATH = join(p->CACHE_DIR, QStringLiteral("music_library_curation.json"));
  p->APP_LOG_PATH = join(p->CACHE_DIR, QStringLiteral("sonvale_app.log"));
  p->SEARCH_QUEUE_PATH = join(p->CACHE_DIR, QStringLiteral("sonvale_search_queue.json"));
  p->LOCAL_SCAN_LOG_PATH = join(p->CACHE_DIR, QStringLiteral("sonvale_local_scan_log.jsonl"));
  p->BACKUP_DIR = join(p->CACHE_DIR, QStringLiteral("backups"));
  // The new set is passed in directly because resource_path would still read the previously
  // published one. ROOT must be set by now, as it is one of the places searched.
  p->ICON_PATH = resource_path_under(*p, QStringLiteral("assets/sonvale.ico"));
  p->LOGO_PATH = resource_path_under(*p, QStringLiteral("assets/sonvale_logo_64.png"));
  // Locked only for the swap: the file checks above do not hold up readers, and nobody sees a
  // half-filled set.
  std::lock_guard lock(paths_mutex);
  current_paths = p;
}

namespace {
std::mutex anchors_mutex;
QStringList anchors_override;
}  // namespace

void set_root_hint_anchors(const QStringList& anchors) {
  std::lock_guard lock(anchors_mutex);
  anchors_override = anchors;
}

QStringList root_hint_anchors() {
  {
    // The lock covers just the look at the override and ends before the disk is touched below.
    std::lock_guard lock(anchors_mutex);
    if (!anchors_override.isEmpty()) return anchors_override;
  }
  QStringList anchors;
  for (const QString& folder :
       {app_dir(), platform::user_root_hint_folder(), QDir::currentPath()}) {
    if (folder.isEmpty()) continue;
    const QString resolved = resolve_path(folder);
    // Compared after resolving, so a program started from its own folder yields one anchor for
    // both, not two.
    if (!anchors.contains(resolved)) anchors << resolved;
  }
  return anchors;
}

QStringList read_root_hints(const QStringList& anchors) {
  QStringList hints;
  for (const QString& anchor : anchors) {
    QFile file(join(anchor, ROOT_HINT_NAME));
    if (!file.open(QIODevice::ReadOnly)) continue;
    // A path is short; a huge hint file is not a hint.
    if (file.size() > kMaxHintBytes) continue;
    const QString text = QString::fromUtf8(file.readAll()).trimmed();
    // Bytes that are not valid UTF-8 decode to the replacement character. Such a text no longer
    // names the intended folder, so the hint is dropped.
    if (!text.isEmpty() && !text.contains(QChar::ReplacementCharacter)) hints << text;
  }
  return hints;
}

QStringList read_root_hints() { return read_root_hints(root_hint_anchors()); }

QStringList write_project_root_hint(const QString& folder, const QStringList& anchors) {
  // Stored resolved, so the hint does not depend on the current folder of the process that reads
  // it later. read_root_hints trims the newline off again.
  const QByteArray line = resolve_path(folder).toUtf8() + '\n';
  QStringList written;
  for (const QString& anchor : anchors) {
    // A missing per-user folder is made by the write.
    const QString hint = join(anchor, ROOT_HINT_NAME);
    if (write_file_atomic(hint, line.toStdString())) written << hint;
  }
  return written;
}

QStringList write_project_root_hint(const QString& folder) {
  return write_project_root_hint(folder, root_hint_anchors());
}

bool holds_catalog(const QString& folder) { return QFileInfo(catalog_under(folder)).isFile(); }

RootCandidateSources root_candidate_sources() {
  RootCandidateSources s;
  s.env_root = qEnvironmentVariable("SONVALE_ROOT").trimmed();
  s.anchors = root_hint_anchors();
  s.default_folder = platform::default_data_folder();
  s.create_default = platform::create_default_data_folder();
  s.current_dir = QDir::currentPath();
  s.app_dir = app_dir();
  return s;
}

QString project_root(const RootCandidateSources& sources) {
  // The order is the precedence: environment, hints in anchor order, default folder, current
  // folder, program folder. The first one that holds a catalog wins, so an environment value
  // without a catalog loses to a hint with one.
  QStringList candidates;
  if (!sources.env_root.trimmed().isEmpty()) candidates << sources.env_root.trimmed();
  candidates << read_root_hints(sources.anchors);
  candidates << sources.default_folder << sources.current_dir << sources.app_dir;
  for (const QString& candidate : candidates) {
    if (candidate.isEmpty()) continue;
    const QString resolved = resolve_path(candidate);
    if (holds_catalog(resolved)) return resolved;
  }
  // Nothing holds a catalog yet. The default folder is used if it exists or may be created now;
  // otherwise the program folder is the last resort.
  if (!sources.default_folder.isEmpty()) {
    if (QFileInfo(sources.default_folder).isDir()) return resolve_path(sources.default_folder);
    if (sources.create_default && QDir().mkpath(sources.default_folder))
      return resolve_path(sources.default_folder);
  }
  return resolve_path(sources.app_dir);
}

QString project_root() { return project_root(root_candidate_sources()); }

QString resource_path(const QString& relative) { return resource_path_under(*paths(), relative); }

QString relative_to(const QString& root, const QString& path) {
  const QString base = resolve_path(root);
  const QString resolved = resolve_path(path);
  // The closing slash keeps "/data/music2" from counting as inside "/data/music". A root of "/"
  // already ends in one and must not get a second.
  const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
  // A path outside the root comes back exactly as it was given, not in its resolved form.
  if (resolved != base && !resolved.startsWith(prefix)) return path;
  return QDir::toNativeSeparators(QDir(base).relativeFilePath(resolved));
}

QString relative_to_root(const QString& path) { return relative_to(paths()->ROOT, path); }

bool safe_file_in(const QString& cache_dir, const QString& path) {
  if (path.isEmpty() || cache_dir.isEmpty()) return false;
  const QFileInfo info(path);
  // Links and ".." are resolved before the comparison, so a link inside the cache that points
  // outside it is refused. A missing file resolves to an empty string and is refused as well.
  const QString resolved = info.canonicalFilePath();
  if (resolved.isEmpty()) return false;
  if (!QFileInfo(resolved).isFile()) return false;
  const QString cache = QFileInfo(cache_dir).canonicalFilePath();
  if (cache.isEmpty()) return false;
  return resolved.startsWith(cache + QLatin1Char('/'));
}

bool safe_cache_file(const QString& path) { return safe_file_in(paths()->CACHE_DIR, path); }

qint64 folder_size(const QString& folder) {
  qint64 total = 0;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QFileInfo info = it.fileInfo();
    // Links add nothing, and the iterator does not descend into linked folders unless told to, so
    // only content stored below the folder itself counts.
    if (info.isFile() && !info.isSymLink()) total += info.size();
  }
  return total;
}

qint64 file_size(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() ? info.size() : 0;
}

QString file_url(const QString& path) {
  return QUrl::fromLocalFile(resolve_path(path)).toString(QUrl::FullyEncoded);
}

namespace {

// Copies the entries of `from` into `to`, following links to files and folders. `chain` holds
// the resolved folders from the top down to `from`, so a link back up is never entered again.
void copy_folder(const QString& from, const QString& to, const QString& skip_prefix,
                 QStringList& chain, QStringList& failures) {
  // Listed before the target is made: a target inside the source is no entry of its own.
  const auto entries = QDir(from).entryInfoList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  if (!QDir().mkpath(to)) {
    failures << QStringLiteral("%1: cannot create folder").arg(to);
    return;
  }
  for (const QFileInfo& info : entries) {
    // The slash added below lets the target folder itself match the prefix: for a target "/t",
    // "/t" becomes "/t/" and is skipped, while "/t2/" is copied.
    const QString resolved = resolve_path(info.filePath());
    // A target inside the source is not copied into itself.
    if (QString(resolved + QLatin1Char(u'/')).startsWith(skip_prefix)) continue;
    const QString destination = join(to, info.fileName());
    if (info.isDir()) {
      // Only folders on the way down to here are in the chain. With "/a/b/up" linking to "/a", the
      // link is skipped, but two sibling links to one folder are both copied.
      if (chain.contains(resolved)) continue;  // a link cycle: its content is copied already
      chain << resolved;
      copy_folder(info.filePath(), destination, skip_prefix, chain, failures);
      // Must balance the push above, or a later sibling leading to the same folder would be taken
      // for a cycle.
      chain.removeLast();
    } else if (!info.isFile()) {
      failures << QStringLiteral("%1: %2").arg(
          info.filePath(), info.isSymLink() ? QStringLiteral("the link leads nowhere")
                                            : QStringLiteral("not a regular file"));
    } else if (QFileInfo::exists(destination) && !QFile::remove(destination)) {
      // QFile::copy does not overwrite, so an existing destination has to be removed first; if
      // that fails, this entry is reported and the loop goes on.
      failures << QStringLiteral("%1: cannot replace file").arg(destination);
    } else if (QFile file(info.filePath()); !file.copy(destination)) {
      failures << QStringLiteral("%1: %2").arg(info.filePath(), file.errorString());
    }
  }
}

}  // namespace

QString copy_tree(const QString& source, const QString& target) {
  if (!QFileInfo(source).isDir()) return QStringLiteral("%1: No such folder").arg(source);
  // Starts with the source itself, so a link back to the very top is recognised too.
  QStringList chain{resolve_path(source)};
  QStringList failures;
  copy_folder(source, target, resolve_path(target) + QLatin1Char('/'), chain, failures);
  if (failures.isEmpty()) return {};
  // The count covers all failures, the list only the first 20: with 25 failures the message says
  // 25, names 20 and ends in "...".
  constexpr int kListed = 20;
  QString message = QStringLiteral("%1 not copied:\n%2")
                        .arg(failures.size())
                        .arg(failures.mid(0, kListed).join(u'\n'));
  if (failures.size() > kListed) message += QStringLiteral("\n...");
  return message;
}

}  // namespace sonvale
