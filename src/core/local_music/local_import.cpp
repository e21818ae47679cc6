/*
 * Turns chosen audio files into catalog records in two phases. Each path is resolved and given an
 * identity made from its path and size, then tested against a set of case-folded keys gathered
 * from the existing records. New files are stored first, while the catalog is only read; their
 * records are then appended in a single rewrite callback, which repeats the test on the document
 * it is handed. During an import the key set grows with each accepted file, so a repeated path is
 * caught as well. The preview classifies in the same way but copies nothing.
 */
#include "core/local_music/local_import.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cmath>
#include <mutex>

#include "core/catalog/record.h"
#include "core/foundation/app_log.h"
#include "core/foundation/paths.h"
#include "core/foundation/text_fold.h"
#include "core/foundation/texts.h"
#include "core/local_music/scan_scope.h"
#include "core/safety/snapshots.h"
#include "platform/platform.h"

namespace sonvale {

namespace {

// Guards `copy_fault`. The lock is held while the callback runs, so the callback must not call
// set_local_copy_fault() itself: the mutex is not recursive.
std::mutex copy_fault_mutex;
std::function<bool(qint64)> copy_fault;

bool copy_fault_allows(qint64 written) {
  std::lock_guard lock(copy_fault_mutex);
  return !copy_fault || copy_fault(written);
}

// Both sides of every key comparison go through this, stored keys in add() and looked-up ones in
// is_known(); changing only one side would make catalogued files look new.
std::string folded(std::string_view text) { return fold_case(trim_view(text)); }
std::string folded(const QString& text) { return folded(text.toStdString()); }

// A record's path field as an absolute, resolved path: relative ones lie under `root`.
QString owned_path(const json::Value* field, const QString& root) {
  // An absent, non-text or blank field gives an empty path, which add_path() ignores.
  if (!field || !field->IsString()) return {};
  QString path = QString::fromStdString(std::string(trim_view(json::text(*field))));
  if (path.isEmpty()) return {};
  // Catalog paths carry the separators of the system that wrote them. Where "/" is the separator,
  // "tracks\a.mp3" becomes "tracks/a.mp3"; otherwise the backslash would count as part of a file
  // name.
  if (QDir::separator() == QLatin1Char('/')) path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (!QDir::isAbsolutePath(path)) path = QDir(root).filePath(path);
  return resolve_path(path);
}

double round2(double value) { return std::round(value * 100.0) / 100.0; }

}  // namespace

void set_local_copy_fault(std::function<bool(qint64)> fault) {
  std::lock_guard lock(copy_fault_mutex);
  copy_fault = std::move(fault);
}

// The size is part of the identity: "/Music/A.mp3" with 1000 bytes hashes "/music/a.mp3|1000", so
// the same path with another size gets another signature and another track id.
std::string local_signature(const QString& resolved_path, qint64 size) {
  const std::string text = fold_case(resolved_path.toStdString()) + '|' + std::to_string(size);
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(text.data(), qsizetype(text.size())), QCryptographicHash::Sha1);
  return digest.toHex().left(20).toStdString();
}

std::expected<LocalFile, LocalFileProblem> local_music_file(const QString& path) {
  if (path.trimmed().isEmpty()) return std::unexpected(LocalFileProblem::resolve);
  const QString resolved = resolve_path(path);
  // The type test looks at the resolved path, so its name decides the extension, not the name that
  // was passed in.
  const QFileInfo info(resolved);
  if (!info.isFile() || !is_music_file_name(info.fileName().toStdString()))
    return std::unexpected(LocalFileProblem::type);
  LocalFile file;
  file.path = resolved;
  // This size goes into the signature and is later compared with stored copies in
  // store_local_file(), so both must come from the same reading.
  file.size = info.size();
  file.signature = local_signature(resolved, file.size);
  file.track_id = "local-" + file.signature;
  file.url = file_url(resolved);
  return file;
}

// The keys are copies of text, so the records need to live only as long as this constructor runs.
// `local_path` enters twice, as written and resolved: "tracks/a.mp3" under "/app" also yields
// "/app/tracks/a.mp3", the form a LocalFile's path has.
LocalKnownKeys::LocalKnownKeys(const std::vector<Record*>& records, const QString& root) {
  for (const Record* record : records) {
    for (const std::string& alias : record_identity_aliases(*record)) add(alias);
    for (const char* field : {"download_url", "local_path", "original_source_path"})
      add(json::text_member(*record, field));
    for (const char* field :
         {"local_path", "preview_path", "compression_original_path", "compression_compressed_path"})
      add_path(owned_path(json::member(*record, field), root));
    if (const json::Value* compression = json::member(*record, "compression");
        compression && compression->IsObject()) {
      for (const char* field : {"original_path", "compressed_path"})
        add_path(owned_path(json::member(*compression, field), root));
    }
  }
}

// Blank text is dropped, so records with blank fields never put an empty key into the set.
void LocalKnownKeys::add(std::string_view text) {
  std::string key = folded(text);
  if (!key.empty()) keys_.insert(std::move(key));
}

void LocalKnownKeys::add_path(const QString& path) {
  if (!path.isEmpty()) add(path.toStdString());
}

// One matching key is enough. A catalogued file that has since changed size has a new signature
// and track id, but its address still matches, so it stays known.
bool LocalKnownKeys::is_known(const LocalFile& file) const {
  return contains(folded(file.track_id)) || contains(folded(file.url)) ||
         contains(folded(file.path));
}

void LocalKnownKeys::add_import(const LocalFile& file, const QString& stored_path) {
  // The aliases of the record it becomes: its track id is what identifies it.
  add(file.track_id);
  add(file.url.toStdString());
  add(file.path.toStdString());
  // With the stored copy's path in the set, choosing that copy itself later is also recognised.
  add_path(resolve_path(stored_path));
}

LocalKnownKeys local_music_known_keys(const std::vector<Record*>& records, const QString& root) {
  return LocalKnownKeys(records, root);
}

// The tests run in a fixed order: invalid, known, duplicate. Only files that pass the first two
// enter `signatures`, so a catalogued file chosen twice is "known" both times. For A, A, B with
// only B catalogued the rows are new, duplicate, known.
ImportPreview preview_local_music(const QStringList& paths, const LocalKnownKeys& known) {
  ImportPreview preview;
  std::unordered_set<std::string> signatures;
  for (const QString& path : paths) {
    // The row starts as new and keeps the path as it was given, not the resolved one.
    PreviewRow row{"new", path, ""};
    const auto file = local_music_file(path);
    if (!file) {
      row.status = "invalid";
      row.reason = file.error() == LocalFileProblem::resolve ? "resolve" : "type";
    } else if (known.is_known(*file)) {
      row.status = "known";
      row.reason = "catalog";
    } else if (!signatures.insert(file->signature).second) {
      row.status = "duplicate";
      row.reason = "selection";
    }
    ++preview.counts[row.status];
    preview.rows.push_back(std::move(row));
  }
  return preview;
}

ImportPreview preview_local_music(const QStringList& paths, const QString& catalog_path,
                                  const QString& root) {
  CatalogLoad load = load_catalog(catalog_path);
  const LocalKnownKeys known =
      load.ok() ? LocalKnownKeys(load.catalog.records, root) : LocalKnownKeys();
  return preview_local_music(paths, known);
}

QString preview_status_text(const std::string& status, const QString& lang) {
  if (status == "known") return text(lang, "scan_status_known");
  if (status == "duplicate") return text(lang, "scan_status_duplicate");
  if (status == "invalid") return text(lang, "scan_status_invalid");
  // Any status not named above also gets the text for new files.
  return text(lang, "scan_status_new");
}

namespace {

// Copies `source` to `target` through a uniquely named temporary file beside the target, which
// is renamed only when complete: a failed copy leaves nothing under the target's name.
Result<> copy_keeping_times(const QString& source, const QString& target) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly))
    return failure(QStringLiteral("%1: %2").arg(source, in.errorString()));
  // The temporary file lies in the target's own folder, so the final rename stays within one
  // folder.
  QTemporaryFile out(QFileInfo(target).absolutePath() +
                     QStringLiteral("/.local_import_XXXXXX.part"));
  if (!out.open()) return failure(QStringLiteral("%1: %2").arg(target, out.errorString()));
  QByteArray chunk;
  qint64 written = 0;
  while (!in.atEnd()) {
    chunk = in.read(1 << 20);
    // An empty chunk alone is not a failure; only together with a file error does it end the copy.
    if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
      return failure(QStringLiteral("%1: %2").arg(source, in.errorString()));
    // Asked before the write, with the count of earlier chunks: a file of 2.5 MiB asks with 0,
    // 1048576 and 2097152. An empty file never enters the loop and never asks.
    if (!copy_fault_allows(written))
      return failure(QStringLiteral("%1: No space left on device").arg(target));
    if (out.write(chunk) != chunk.size())
      return failure(QStringLiteral("%1: %2").arg(target, out.errorString()));
    written += chunk.size();
  }
  const QFileInfo info(source);
  // flush() hands Qt's buffer to the system before the sync; both come before the rename, so the
  // target's name appears only once the data has been synced.
  if (!out.flush() || !platform::sync_to_disk(out.handle()))
    return failure(QStringLiteral("%1: %2").arg(target, out.errorString()));
  // Set after the last write, because writing would change the modification time again.
  out.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
  out.setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
  // rename() refuses an existing target, so a file that appeared meanwhile is never replaced.
  if (!out.rename(target)) return failure(QStringLiteral("%1: %2").arg(target, out.errorString()));
  // A QTemporaryFile deletes its file on destruction, even after a rename. Switching this off last
  // keeps the finished copy, while every earlier return still removes the partial one.
  out.setAutoRemove(false);
  return {};
}

}  // namespace

Result<PreparedFile> store_local_file(const LocalFile& file, const QString& tracks_dir) {
  PreparedFile prepared{file, file.path, false};
  if (safe_cache_file(file.path)) return prepared;  // already in the cache: used where it is
  const QString extension = QLatin1Char('.') + QFileInfo(file.path).suffix().toLower();
  const QString stem = QStringLiteral("local_") + QString::fromStdString(file.signature);
  const QDir dir(tracks_dir);
  QString target = dir.filePath(stem + extension);
  // Stops at the first name that is free or holds a file of the same size, which is taken as this
  // file's earlier copy. If local_X.mp3 exists with another size, local_X_2.mp3 is tried next,
  // then local_X_3.mp3.
  for (int counter = 2; QFileInfo(target).exists() && QFileInfo(target).size() != file.size;
       ++counter)
    target = dir.filePath(QStringLiteral("%1_%2%3").arg(stem).arg(counter).arg(extension));
  prepared.stored_path = target;
  // Reached with an existing target only when the sizes agree; `copied` then stays false.
  if (QFileInfo(target).exists()) return prepared;
  if (Result<> copied = copy_keeping_times(file.path, target); !copied)
    return failure(copied.error());
  prepared.copied = true;
  return prepared;
}

Result<PreparedImport> prepare_local_import(const QStringList& paths, const ImportPlaces& places,
                                            const QString& lang, const ImportProgress& progress) {
  CatalogLoad load = load_catalog(places.catalog_path);
  if (load.status == CatalogStatus::Missing)
    return failure(text(lang, "missing_json") + QStringLiteral(":\n") + places.catalog_path);
  if (!load.ok()) return failure(catalog_problem_message(load, lang, text(lang, "missing_json")));
  // Built once from the catalog as it is now and extended in the loop; append_local_imports()
  // builds its own set from the later read.
  LocalKnownKeys known(load.catalog.records, places.root);
  if (!QDir().mkpath(places.tracks_dir))
    return failure(QStringLiteral("%1: cannot create the folder").arg(places.tracks_dir));
  PreparedImport prepared;
  for (int i = 0; i < paths.size(); ++i) {
    // Three paths report 0, 1 and 2 of 3 before each file; the call after the loop reports 3 of 3
    // with an empty path.
    if (progress) progress(i, int(paths.size()), paths[i]);
    const auto file = local_music_file(paths[i]);
    if (!file) continue;  // vanished or not music: counted nowhere
    if (known.is_known(*file)) {
      ++prepared.known;
      continue;
    }
    Result<PreparedFile> stored = store_local_file(*file, places.tracks_dir);
    if (!stored) return failure(stored.error());
    // Added at once, so a path listed twice is stored once and its second occurrence counts as
    // known.
    known.add_import(stored->file, stored->stored_path);
    prepared.files.push_back(std::move(*stored));
  }
  if (progress) progress(int(paths.size()), int(paths.size()), {});
  return prepared;
}

// The members are allocated from `a`, so the record may only be added to a document that uses this
// allocator. AddMember does not look for an existing key, so each key must be put once.
void build_local_record(json::Value& record, const PreparedFile& file, const QString& root,
                        const QString& lang, const std::string& now, json::Allocator& a) {
  record.SetObject();
  const auto put_text = [&](const char* key, const std::string& value) {
    record.AddMember(json::make_string(key, a), json::make_string(value, a), a);
  };
  const std::string url = file.file.url.toStdString();
  put_text("track_id", file.file.track_id);
  const QFileInfo source(file.file.path);
  // Only the last extension is cut: "Song.live.mp3" becomes "Song.live". A name such as ".mp3"
  // leaves an empty stem, and the whole file name serves as the title.
  const QString stem = source.completeBaseName();
  put_text("title", (stem.isEmpty() ? source.fileName() : stem).toStdString());
  put_text("creator", "Local file");
  put_text("source", "Local scan");
  put_text("license", "");
  put_text("license_notice", text(lang, "local_license_notice").toStdString());
  put_text("download_url", url);
  put_text("page_url", url);
  const QString stored = resolve_path(file.stored_path);
  const QString base = resolve_path(root);
  // The trailing slash keeps a sibling folder out: "/data/app2/a.mp3" does not lie inside
  // "/data/app". A root that already ends in a slash, such as "/", gets no second one.
  const bool inside =
      stored.startsWith(base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/'));
  const QString local = inside ? QDir(base).relativeFilePath(stored) : stored;
  put_text("local_path", QDir::toNativeSeparators(local).toStdString());
  put_text("original_source_path", QDir::toNativeSeparators(file.file.path).toStdString());
  json::Value keywords(rapidjson::kArrayType);
  keywords.PushBack(json::make_string("local-scan", a), a);
  record.AddMember(json::make_string("keywords", a), keywords, a);
  record.AddMember(json::make_string("is_new", a), json::Value(true), a);
  put_text("added_at", now);
  // The size is that of the stored file in units of 1024 * 1024 bytes: 5000000 bytes give 4.77.
  record.AddMember(json::make_string("size_mb", a),
                   json::Value(round2(double(QFileInfo(stored).size()) / 1024.0 / 1024.0)), a);
}

Result<ImportCounts> append_local_imports(const PreparedImport& prepared, CatalogStore& store,
                                          const QString& root, const QString& lang,
                                          const QDateTime& now) {
  ImportCounts counts{0, prepared.known};
  if (prepared.files.empty()) return counts;
  const std::string stamp = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
  // Tells a deliberate stop from a real failure, since the callback returns false for both.
  bool nothing_new = false;
  const Result<void> written = store.rewrite([&](json::Document& doc, QString& error) {
    json::Value* records = json::member(doc, "records");
    if (!records || !records->IsArray()) {
      error = QStringLiteral("%1: records is not a list").arg(store.path());
      return false;
    }
    // Checked again: a generator run that ended since step one may have added the same files.
    LocalKnownKeys known(catalog_records(doc), root);
    // Each record must use the document's own allocator, because the array takes over its memory.
    auto& a = doc.GetAllocator();
    for (const PreparedFile& file : prepared.files) {
      if (known.is_known(file.file)) {
        ++counts.known;
        continue;
      }
      json::Value record;
      build_local_record(record, file, root, lang, stamp, a);
      // PushBack moves the value and leaves `record` null, hence a fresh one for each file. It may
      // also relocate the array; `known` holds only text copies and is unaffected.
      records->PushBack(record, a);
      known.add_import(file.file, file.stored_path);
      ++counts.added;
    }
    if (counts.added == 0) {
      nothing_new = true;
      return false;
    }
    // Read after the appends, so it counts old and new records together.
    const auto total = std::int64_t(records->Size());
    json::set_member(doc, "tracks", json::Value(total), a);
    json::set_member(doc, "last_local_scan_import", json::make_string(stamp, a), a);
    return true;
  });
  if (!written && !nothing_new) return failure(written.error());
  return counts;
}

Result<ImportCounts> import_local_music(const QStringList& paths, const ImportPlaces& places,
                                        const QString& lang, const ImportProgress& progress) {
  Result<PreparedImport> prepared = prepare_local_import(paths, places, lang, progress);
  if (!prepared) return failure(prepared.error());
  if (prepared->files.empty()) return ImportCounts{0, prepared->known};
  // Taken only when there is something to append, after the long copying and before the catalog is
  // rewritten.
  create_catalog_snapshot(QStringLiteral("local_scan"));
  CatalogStore store(places.catalog_path);
  Result<ImportCounts> counts = append_local_imports(*prepared, store, places.root, lang);
  if (counts && counts->added > 0) {
    append_app_log(QStringLiteral("Lokale Musik importiert: %1 neu, %2 bekannt")
                       .arg(counts->added)
                       .arg(counts->known));
  }
  return counts;
}

}  // namespace sonvale
