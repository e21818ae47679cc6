#include "core/catalog/local_file_resolution.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

#include "core/foundation/paths.h"
#include "core/foundation/text_fold.h"
#include "platform/platform.h"

namespace sonvale {

namespace {

const QString kVariantMark = QStringLiteral("_sonvale");

QString lookup_key(const QString& name) {
  return platform::file_names_ignore_case() ? name.toCaseFolded() : name;
}

// Folder and name of a clean absolute path.
std::pair<QString, QString> split_path(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return {QString(), path};
  return {slash == 0 ? QStringLiteral("/") : path.left(slash), path.mid(slash + 1)};
}

// The file name without its last extension, as the compression run names its output.
QString file_stem(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot > 0 && dot < name.size() - 1 ? name.left(dot) : name;
}

// Only texts that may be absolute on some system ask Qt, which builds a QFileInfo to tell.
bool is_absolute(const QString& text) {
  if (text.isEmpty()) return false;
  if (text[0] == QLatin1Char('/')) return true;
  const bool may_be = text[0] == QLatin1Char('\\') || text[0] == QLatin1Char(':') ||
                      (text.size() > 1 && text[1] == QLatin1Char(':'));
  return may_be && QDir::isAbsolutePath(text);
}

// A relative path without "." or ".." parts, doubled or trailing slashes: joined under a clean
// folder it is clean already.
bool plainly_clean(const QString& text) {
  if (text.isEmpty() || text.endsWith(QLatin1Char('/')) || text.startsWith(QLatin1Char('.')))
    return false;
  return !text.contains(QLatin1String("//")) && !text.contains(QLatin1String("/."));
}

// A path text from the record: absolute as given, relative under the working folder. A pass
// cleans the joined path instead of resolving it: resolving costs a system call per folder
// level, and an existence test does not need symbolic links resolved.
QString path_under_root(QString text, const QString& root, FileExistenceCache* cache) {
  if (is_absolute(text)) return cache ? QDir::cleanPath(text) : text;
  // Catalogs written on Windows use backslashes between folder names.
  if (QDir::separator() == QLatin1Char('/')) text.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (is_absolute(text)) return cache ? QDir::cleanPath(text) : text;
  if (cache) {
    const QString joined = cache->resolved_root(root) + QLatin1Char('/') + text;
    return plainly_clean(text) ? joined : QDir::cleanPath(joined);
  }
  return resolve_path(QDir(root).filePath(text));
}

// The record members a resolution reads, found in one pass over the record.
struct PathFields {
  const json::Value* local_path = nullptr;
  const json::Value* compression = nullptr;
  const json::Value* compression_compressed_path = nullptr;
};

PathFields path_fields(const Record& record) {
  PathFields f;
  if (!record.IsObject()) return f;
  for (auto it = record.MemberBegin(); it != record.MemberEnd(); ++it) {
    const std::string_view name(it->name.GetString(), it->name.GetStringLength());
    const json::Value** slot = name == "local_path"    ? &f.local_path
                               : name == "compression" ? &f.compression
                               : name == "compression_compressed_path"
                                   ? &f.compression_compressed_path
                                   : nullptr;
    if (slot && !*slot) *slot = &it->value;  // the first of repeated names, as json::member finds
  }
  return f;
}

// A non-empty text after trimming, as a path; else empty.
QString path_value(const json::Value* v, const QString& root, FileExistenceCache* cache) {
  if (!v || !v->IsString() || json::is_big_integer(*v)) return {};
  const std::string_view trimmed = trim_view(json::text(*v));
  if (trimmed.empty()) return {};
  return path_under_root(QString::fromUtf8(trimmed.data(), qsizetype(trimmed.size())), root, cache);
}

// The record's expected file, as local_track_path gives it (cleaned but not resolved in a pass).
QString expected_path(const Record& record, const PathFields& f, const QString& root,
                      FileExistenceCache* cache) {
  if (!cache) return local_track_path(record, root);
  const json::Value* v = f.local_path;
  if (!v || !v->IsString() || json::is_big_integer(*v) || v->GetStringLength() == 0) return {};
  return path_under_root(QString::fromUtf8(v->GetString(), qsizetype(v->GetStringLength())), root,
                         cache);
}

// `path` is clean when a cache is given (path_under_root made it).
bool is_file(const QString& path, FileExistenceCache* cache) {
  if (path.isEmpty()) return false;
  if (cache) return cache->clean_file_exists(path);
  return QFileInfo(path).isFile();
}

QStringList folder_file_names(const QString& folder, FileExistenceCache* cache) {
  if (cache) return cache->file_names(folder);
  QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
  std::sort(names.begin(), names.end());
  return names;
}

bool is_folder(const QString& folder, FileExistenceCache* cache) {
  if (cache) return cache->folder_exists(folder);
  return QFileInfo(folder).isDir();
}

// Names "<stem>_sonvale*.opus" of the sorted `names`, then those ending ".flac", each group in
// code-point order of the names (the order a name sort of the folder gives).
QStringList variant_names(const QStringList& names, const QString& stem) {
  const QString prefix = stem + kVariantMark;
  std::vector<std::pair<std::string, QString>> opus;
  std::vector<std::pair<std::string, QString>> flac;
  // Names sharing a prefix are neighbours in any lexicographic order.
  for (auto it = std::lower_bound(names.begin(), names.end(), prefix); it != names.end(); ++it) {
    if (!it->startsWith(prefix)) break;
    const qsizetype rest = it->size() - prefix.size();
    if (is_partial_compression_name(*it)) continue;
    if (rest >= 5 && it->endsWith(QLatin1String(".opus")))
      opus.emplace_back(it->toStdString(), *it);
    else if (rest >= 5 && it->endsWith(QLatin1String(".flac")))
      flac.emplace_back(it->toStdString(), *it);
  }
  QStringList out;
  for (auto* group : {&opus, &flac}) {
    // UTF-8 byte order is code-point order.
    std::sort(group->begin(), group->end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [key, name] : *group) out << name;
  }
  return out;
}

// The paths the compression run remembered, in the order they are tried.
QStringList compression_candidates(const PathFields& f, const QString& root,
                                   FileExistenceCache* cache) {
  QStringList candidates;
  if (f.compression && f.compression->IsObject()) {
    for (std::string_view key : {"compressed_path", "target_path"})
      if (QString p = path_value(json::member(*f.compression, key), root, cache); !p.isEmpty())
        candidates << p;
  }
  if (QString p = path_value(f.compression_compressed_path, root, cache); !p.isEmpty())
    candidates << p;
  return candidates;
}

// The compressed variants beside the expected file; they exist, as the folder listing shows.
QStringList folder_variants(const QString& expected, FileExistenceCache* cache) {
  if (expected.isEmpty()) return {};
  const auto [dir, name] = split_path(cache ? expected : QDir::cleanPath(expected));
  if (name.isEmpty() || !is_folder(dir, cache)) return {};
  const QStringList names = folder_file_names(dir, cache);
  const QString stem = file_stem(name);
  const QString folder_prefix = dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
  QStringList out = variant_names(names, stem);
  for (QString& variant : out) variant.prepend(folder_prefix);
  return out;
}

QString first_variant(const PathFields& f, const QString& root, const QString& expected,
                      FileExistenceCache* cache) {
  for (const QString& candidate : compression_candidates(f, root, cache))
    if (is_file(candidate, cache)) return candidate;
  const QStringList beside = folder_variants(expected, cache);
  return beside.isEmpty() ? QString() : beside.front();
}

}  // namespace

bool is_partial_compression_name(const QString& file_name) {
  static const QRegularExpression part(QStringLiteral("_sonvale\\d*\\.part\\.[^.]+$"),
                                       QRegularExpression::CaseInsensitiveOption);
  return part.match(file_name).hasMatch();
}

FileExistenceCache::FileExistenceCache() = default;

const QString& FileExistenceCache::resolved_root(const QString& root) {
  auto it = roots_.find(root);
  if (it == roots_.end()) it = roots_.insert(root, resolve_path(root));
  return *it;
}

const FileExistenceCache::Folder& FileExistenceCache::folder(const QString& given) {
  auto it = folders_.find(given);
  if (it != folders_.end()) return it->second;
  const QString path = QDir::cleanPath(given);
  it = folders_.find(path);
  if (it != folders_.end()) return it->second;
  Folder entry;
  const QDir dir(path);
  entry.exists = !path.isEmpty() && dir.exists();
  if (entry.exists) {
    entry.names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
    std::sort(entry.names.begin(), entry.names.end());
    entry.lookup.reserve(entry.names.size());
    for (const QString& name : entry.names) entry.lookup.insert(lookup_key(name), true);
  }
  ++folders_listed_;
  return folders_.emplace(path, std::move(entry)).first->second;
}

bool FileExistenceCache::file_exists(const QString& path) {
  return !path.isEmpty() && clean_file_exists(QDir::cleanPath(path));
}

bool FileExistenceCache::clean_file_exists(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash < 0 || slash == path.size() - 1) return false;
  const Folder& f = folder(slash == 0 ? QStringLiteral("/") : path.left(slash));
  return f.lookup.contains(lookup_key(path.mid(slash + 1)));
}

bool FileExistenceCache::folder_exists(const QString& path) { return folder(path).exists; }

const QStringList& FileExistenceCache::file_names(const QString& path) {
  return folder(path).names;
}

void FileExistenceCache::note_adoption(const Record* record, const QString& path) {
  auto it = adoption_index_.find(record);
  if (it != adoption_index_.end()) {
    adoptions_[it->second].path = path;
    return;
  }
  adoption_index_.emplace(record, adoptions_.size());
  adoptions_.push_back({record, path});
}

std::vector<LocalPathAdoption> FileExistenceCache::take_adoptions() {
  adoption_index_.clear();
  return std::exchange(adoptions_, {});
}

QStringList local_path_candidates(const Record& record, const QString& root,
                                  FileExistenceCache* cache) {
  const PathFields f = path_fields(record);
  return compression_candidates(f, root, cache) +
         folder_variants(expected_path(record, f, root, cache), cache);
}

QString find_local_path_variant(const Record& record, const QString& root,
                                FileExistenceCache* cache) {
  const PathFields f = path_fields(record);
  return first_variant(f, root, expected_path(record, f, root, cache), cache);
}

LocalPathResolution resolve_record_local_path(const Record& record, const QString& root,
                                              FileExistenceCache* cache) {
  LocalPathResolution result;
  const PathFields f = path_fields(record);
  result.path = expected_path(record, f, root, cache);
  if (is_file(result.path, cache)) {
    result.exists = true;
    return result;
  }
  const QString variant = first_variant(f, root, result.path, cache);
  if (variant.isEmpty()) return result;
  result.path = variant;
  result.exists = true;
  result.adopt = true;
  if (cache) cache->note_adoption(&record, variant);
  return result;
}

std::string adopt_record_local_path(Record& record, const QString& path, const QString& root,
                                    json::Allocator& allocator) {
  std::string before = record_identity(record);
  const std::string stored = relative_to(root, path).toStdString();
  json::set_member(record, "local_path", json::make_string(stored, allocator), allocator);
  return before;
}

PathUpdateResult persist_record_path_update(CatalogStore& store, const std::string& identity_before,
                                            const Record& changed) {
  bool matched = false;
  const Result<void> written = store.rewrite([&](json::Document& doc, QString&) {
    for (Record* entry : catalog_records(doc)) {
      if (record_identity(*entry) != identity_before) continue;
      auto& a = doc.GetAllocator();
      const json::Value* path = json::member(changed, "local_path");
      json::set_member(*entry, "local_path",
                       path ? json::Value(*path, a) : json::Value(rapidjson::kNullType), a);
      set_timestamp_member(doc, "last_gui_edit");
      matched = true;
      return true;
    }
    return false;
  });
  if (matched)
    return written.has_value() ? PathUpdateResult{}
                               : PathUpdateResult{PathUpdateStatus::Failed, written.error()};
  // The change declines without a message when no entry matches; a read failure has one.
  if (written.error().isEmpty()) return {PathUpdateStatus::NoMatch, {}};
  return {PathUpdateStatus::Failed, written.error()};
}

QString resolve_and_adopt_local_path(Record& record, const QString& root,
                                     json::Allocator& allocator, CatalogStore& store) {
  const LocalPathResolution found = resolve_record_local_path(record, root);
  if (!found.adopt) return found.path;
  const std::string before = adopt_record_local_path(record, found.path, root, allocator);
  // Silent by design: the record keeps its new path until the next load either way.
  (void)persist_record_path_update(store, before, record);
  return found.path;
}

}  // namespace sonvale
