/*
 * Searches other installations and ZIP archives for records the current catalog lacks, and merges
 * them in. recovery_records_from_sources lists the sources, brings a saved index of their alias
 * lists up to date, chooses record positions from that index, and rereads just the sources that
 * have something to give. Its result is a separate JSON document; merge_recovered_entries copies
 * it into the catalog after checking again against the records held there by then. The order of
 * the sources matters throughout, because the first one to offer a record wins.
 */
#include "core/safety/recovery.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <filesystem>
#include <optional>

#include "core/foundation/app_log.h"
#include "core/safety/record_deletion.h"
#include "core/safety/zip_archive.h"
#include "platform/platform.h"

namespace sonvale {

namespace {

constexpr auto kCatalogName = "music_library.json";

QString catalog_of_root(const QString& root) {
  return QDir(root).filePath(QStringLiteral("assets/music_cache/") + QLatin1String(kCatalogName));
}

// The stamp joins path, size and modification time, so a changed file no longer matches its entry
// in the index and is read again. An empty `root` marks an archive; read_catalog_bytes and
// take_entries branch on it.
std::optional<RecoverySourceFile> source_file(const QString& path, const QString& root) {
  const QFileInfo info(path);
  if (!info.isFile()) return std::nullopt;
  return RecoverySourceFile{path,
                            root,
                            {path, info.size(), info.lastModified().toMSecsSinceEpoch()},
                            info.lastModified()};
}

std::vector<RecoverySourceFile> installation_sources(const PathGlobals& at,
                                                     const QStringList& roots) {
  // Resolved like the candidates below, so that the current catalog is recognised when a root
  // leads to it by another path.
  const QString current = resolve_path(at.JSON_PATH);
  const auto same = [](const QString& a, const QString& b) {
    // Where file names ignore case, C:/Music and c:/music are one folder and must not be listed
    // twice.
    return a.compare(b, platform::file_names_ignore_case() ? Qt::CaseInsensitive
                                                           : Qt::CaseSensitive) == 0;
  };
  QStringList seen;
  std::vector<RecoverySourceFile> sources;
  for (const QString& candidate : roots) {
    if (candidate.isEmpty() || !QFileInfo(candidate).isDir()) continue;
    const QString root = resolve_path(candidate);
    // Compared after resolving, so two candidates that lead to one folder give one source; the
    // earlier candidate keeps its place in the order.
    if (std::any_of(seen.begin(), seen.end(), [&](const QString& s) { return same(s, root); }))
      continue;
    seen << root;
    const QString catalog = catalog_of_root(root);
    if (same(resolve_path(catalog), current)) continue;
    if (auto s = source_file(catalog, root)) sources.push_back(std::move(*s));
  }
  return sources;
}

std::vector<RecoverySourceFile> archive_sources(const PathGlobals& at) {
  std::vector<RecoverySourceFile> sources;
  // Archives in folders below BACKUP_DIR count as well.
  QDirIterator it(at.BACKUP_DIR, {QStringLiteral("*.zip")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext())
    if (auto s = source_file(it.next(), {})) sources.push_back(std::move(*s));
  // Newest first, so that of several archives with the same record the most recent supplies it.
  // The path breaks ties, which keeps the order independent of how the folder is listed.
  std::stable_sort(
      sources.begin(), sources.end(), [](const RecoverySourceFile& a, const RecoverySourceFile& b) {
        return a.stamp.mtime_ms != b.stamp.mtime_ms ? a.stamp.mtime_ms > b.stamp.mtime_ms
                                                    : a.label > b.label;
      });
  return sources;
}

Result<QByteArray> read_catalog_bytes(const RecoverySourceFile& source, qint64 limit) {
  if (!source.root.isEmpty()) {
    QFile file(source.label);
    // Checked before reading, so an oversized file is never loaded into memory.
    if (file.size() > limit) return failure(source.label + QStringLiteral(": too large"));
    if (!file.open(QIODevice::ReadOnly))
      return failure(source.label + QStringLiteral(": ") + file.errorString());
    return file.readAll();
  }
  Result<ZipReader> reader = ZipReader::open(source.label);
  if (!reader) return failure(reader.error());
  // Only the last part of the member's path is compared, so the catalog is found in whatever
  // folder of the archive it lies.
  for (const ZipEntry& entry : reader->entries())
    if (zip_member_base_name(entry.name) == QLatin1String(kCatalogName))
      return reader->read(entry, limit);
  return failure(source.label + QStringLiteral(": holds no catalog"));
}

using AliasLists = std::vector<std::vector<std::string>>;

// The parsed catalog is released on return and only the alias strings live on. No value means the
// source could not be read; an empty list means it was read and holds no records.
std::optional<AliasLists> aliases_of_source(const RecoverySourceFile& source) {
  auto catalog = read_source_catalog(source);
  if (!catalog) return std::nullopt;
  AliasLists lists;
  lists.reserve((*catalog)->records.size());
  for (const Record* r : (*catalog)->records) lists.push_back(record_identity_aliases(*r));
  return lists;
}

// Reads the sources the index does not know yet, a few at a time on all cores: each read holds
// a whole catalog in memory.
bool index_new_sources(RecoveryIndex& index, const std::vector<RecoverySourceFile>& sources,
                       const std::atomic<bool>* cancel) {
  std::vector<RecoverySourceFile> fresh;
  for (const auto& s : sources)
    if (!index.find(s.stamp)) fresh.push_back(s);
  QThreadPool pool;
  // With 16 cores this gives 4 threads, so at most four catalogs are in memory at once.
  pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 4));
  const auto batch_size = std::size_t(pool.maxThreadCount());
  // Cancelling takes effect between batches: one that has started is finished and added. Ten new
  // sources on four threads run as 4, 4 and 2.
  for (std::size_t begin = 0; begin < fresh.size(); begin += batch_size) {
    if (cancel && cancel->load()) return false;
    const std::vector<RecoverySourceFile> batch(
        fresh.begin() + qsizetype(begin),
        fresh.begin() + qsizetype(std::min(fresh.size(), begin + batch_size)));
    // The results keep the order of the batch, so read[i] belongs to batch[i]. The workers only
    // read files; the index is changed below, on the calling thread.
    const QList<std::optional<AliasLists>> read =
        QtConcurrent::blockingMapped<QList<std::optional<AliasLists>>>(
            &pool, batch, [](const RecoverySourceFile& s) { return aliases_of_source(s); });
    // A null pointer records a source that could not be read.
    for (std::size_t i = 0; i < batch.size(); ++i)
      index.add(batch[i].stamp, read[qsizetype(i)] ? &*read[qsizetype(i)] : nullptr);
  }
  return true;
}

// The positions, per source, of the records to take: each distinct alias list is judged once,
// at its first appearance in source order, as later appearances are known by then.
std::vector<std::vector<std::uint32_t>> positions_to_take(
    const RecoveryIndex& index, const std::vector<RecoverySourceFile>& sources, AliasSet& known) {
  // Indexed by list id and shared by all sources, because equal alias lists in different sources
  // have the same id.
  std::vector<bool> judged(index.list_count(), false);
  std::vector<std::vector<std::uint32_t>> take(sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const IndexedSource* source = index.find(sources[i].stamp);
    if (!source || !source->readable) continue;
    std::uint32_t position = 0;
    // The runs are ranges of list ids in record order, and `position` counts records across them.
    // With runs (0, 2) and (3, 1) the positions 0, 1, 2 have the ids 0, 1, 3. If an earlier source
    // had the run (0, 3), only position 2 is still to be judged here. The loop header advances
    // `position`, so it stays in step on a skipped record too.
    for (const auto& [first, count] : source->runs)
      for (std::uint32_t id = first; id < first + count; ++id, ++position) {
        if (judged[id]) continue;
        judged[id] = true;
        const auto& aliases = index.aliases(id);
        // One shared alias is enough to treat two records as the same, even if the rest of their
        // lists differ.
        if (known.contains_any(aliases)) continue;
        take[i].push_back(position);
        // From here on, later records of this and the following sources that share one of these
        // aliases are passed over.
        known.insert_all(aliases);
      }
  }
  return take;
}

// Adds only what is missing, so an `is_new` of false stays false. take_entries calls it after
// carry_file_over, so the date is inferred from the entry with its final local_path.
void complete_entry(Record& entry, json::Allocator& a, const PathGlobals& at) {
  if (!json::member(entry, "is_new")) json::set_member(entry, "is_new", json::Value(true), a);
  if (!json::member(entry, "added_at"))
    json::set_member(entry, "added_at", json::make_string(infer_record_added_at(entry, at.ROOT), a),
                     a);
}

// Copies the records at `positions` out of the source, carrying their files over.
Result<int> take_entries(const RecoverySourceFile& source, const RecoveryIndex& index,
                         const std::vector<std::uint32_t>& positions, const PathGlobals& at,
                         json::Document& entries) {
  auto catalog = read_source_catalog(source);
  if (!catalog) return 0;  // gone since it was indexed
  // Not null here: positions exist only for sources that positions_to_take found in this same
  // index, and it has not changed since.
  const IndexedSource* indexed = index.find(source.stamp);
  // Flattens the runs so that ids[position] names the alias list that was indexed for the record
  // at that position.
  std::vector<std::uint32_t> ids;
  for (const auto& [first, count] : indexed->runs)
    for (std::uint32_t id = first; id < first + count; ++id) ids.push_back(id);
  auto& a = entries.GetAllocator();
  int taken = 0;
  for (std::uint32_t position : positions) {
    // The file may have become shorter since it was indexed.
    if (position >= (*catalog)->records.size() || position >= ids.size()) continue;
    const Record& record = *(*catalog)->records[position];
    if (record_identity_aliases(record) != index.aliases(ids[position]))
      continue;  // changed meanwhile
    // The source catalog and its text are released when this function returns, so the record has
    // to be copied into the allocator of `entries`.
    json::Value entry = json::deep_copy(record, a);
    // Only an installation has a folder to fetch audio from; entries from archives keep the path
    // they hold. The copying happens here, during the search and before the merge, and a failed
    // copy ends the whole search.
    if (!source.root.isEmpty())
      if (const Result<> carried = carry_file_over(entry, a, source.root, at); !carried)
        return failure(carried.error());
    complete_entry(entry, a, at);
    entries.PushBack(std::move(entry), a);
    ++taken;
  }
  return taken;
}

// Lists each readable source, also one that had nothing new. The count is that of all its records,
// not of those taken.
std::vector<RecoverySourceRow> source_rows(const RecoveryIndex& index,
                                           const std::vector<RecoverySourceFile>& sources) {
  std::vector<RecoverySourceRow> rows;
  for (const RecoverySourceFile& s : sources) {
    const IndexedSource* indexed = index.find(s.stamp);
    if (!indexed || !indexed->readable) continue;
    rows.push_back({qint64(indexed->record_count()),
                    s.modified.isValid()
                        ? s.modified.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                        : QString(),
                    s.label});
  }
  // The time text runs from year to second with fixed widths, so comparing it as text puts the
  // newest first among equal counts.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const RecoverySourceRow& a, const RecoverySourceRow& b) {
                     return a.count != b.count ? a.count > b.count : a.modified > b.modified;
                   });
  return rows;
}

// Only the last suffix is split off: song.live.mp3 with counter 2 becomes song.live_2.mp3, and a
// name without a suffix just gets _2 at its end.
QString copy_name(const QFileInfo& old, int counter) {
  const QString suffix = old.suffix();
  return old.completeBaseName() + QStringLiteral("_%1").arg(counter) +
         (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

// Copies under a temporary name, keeping the file's times, and renames it into place.
Result<> copy_with_times(const QString& from, const QString& to) {
  const QString temp = to + QStringLiteral(".part");
  // QFile::copy does not overwrite, so a .part file left by an interrupted copy would make this
  // one fail.
  QFile::remove(temp);
  if (QFile source(from); !source.copy(temp))
    return failure(from + QStringLiteral(": ") + source.errorString());
  std::error_code ec;
  const auto from_path = std::filesystem::path(QFile::encodeName(from).toStdString());
  const auto temp_path = std::filesystem::path(QFile::encodeName(temp).toStdString());
  // Done before the rename, so the file appears under its final name with its content and time
  // already set. Errors in `ec` are not reported: a copy with another time still counts.
  std::filesystem::last_write_time(temp_path, std::filesystem::last_write_time(from_path, ec), ec);
  if (const auto replaced = platform::replace_file(temp, to); !replaced) {
    QFile::remove(temp);
    return failure(to + QStringLiteral(": ") + replaced.error());
  }
  return {};
}

}  // namespace

// The order is one of precedence, since the first source with a record supplies it. Entries that
// lead to the same folder are dropped in installation_sources.
QStringList default_installation_roots(const PathGlobals& at) {
  return {platform::default_data_folder(), at.APP_DIR, QDir::currentPath()};
}

// Installations come before archives, so for a record found in both the installation's copy is
// taken, the one whose audio file can be carried over.
std::vector<RecoverySourceFile> recovery_source_files(const PathGlobals& at,
                                                      const QStringList& installation_roots) {
  std::vector<RecoverySourceFile> sources = installation_sources(at, installation_roots);
  for (auto& s : archive_sources(at)) sources.push_back(std::move(s));
  return sources;
}

Result<std::unique_ptr<SourceCatalog>> read_source_catalog(const RecoverySourceFile& source,
                                                           qint64 limit) {
  Result<QByteArray> bytes = read_catalog_bytes(source, limit);
  if (!bytes) return failure(bytes.error());
  auto catalog = std::make_unique<SourceCatalog>();
  // The text moves to its final place before parsing, because parsing in place leaves the
  // document's strings pointing into this buffer. The records in turn point into the document, so
  // all three have to live together.
  catalog->text = std::move(*bytes);
  if (json::parse_in_place(catalog->text, catalog->document).failed)
    return failure(source.label + QStringLiteral(": not valid JSON"));
  // Valid JSON that is not an object gives a catalog without records, not an error.
  if (catalog->document.IsObject()) catalog->records = catalog_records(catalog->document);
  return catalog;
}

AliasSet alias_set(const std::vector<Record*>& records) {
  std::vector<AliasDigest> digests;
  // Four aliases per record is only an estimate for the allocation; a larger number makes the
  // vector grow.
  digests.reserve(records.size() * 4);
  for (const Record* r : records)
    for (const std::string& a : record_identity_aliases(*r)) digests.push_back(alias_digest(a));
  return AliasSet(std::move(digests));
}

Result<RecoveryFinding> recovery_records_from_sources(const PathGlobals& at, AliasSet known,
                                                      const QStringList& installation_roots,
                                                      const std::atomic<bool>* cancel) {
  const std::vector<RecoverySourceFile> sources = recovery_source_files(at, installation_roots);
  const QString index_file = recovery_index_path(at.BACKUP_DIR);
  RecoveryIndex index = RecoveryIndex::load(index_file);
  // The result is looked at only after the index has been saved, so that batches read before a
  // cancel are not lost.
  const bool complete = index_new_sources(index, sources, cancel);
  std::vector<SourceStamp> stamps;
  for (const auto& s : sources) stamps.push_back(s.stamp);
  // Drops entries for files that are gone or have changed, which would otherwise pile up in the
  // index.
  index.keep_only(stamps);
  // The index only saves work: a check goes on when it cannot be written. What a cancelled
  // check has read is kept for the next one.
  if (QFileInfo(at.BACKUP_DIR).isDir()) (void)index.save(index_file);
  if (!complete) return failure(QStringLiteral("cancelled"));

  const auto take = positions_to_take(index, sources, known);
  RecoveryFinding finding;
  finding.entries = std::make_shared<json::Document>(rapidjson::kArrayType);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // A source without new records is not opened a second time.
    if (take[i].empty()) continue;
    const Result<int> taken = take_entries(sources[i], index, take[i], at, *finding.entries);
    if (!taken) return failure(taken.error());
    if (*taken > 0)
      finding.source_labels << QStringLiteral("%1: %2").arg(*taken).arg(sources[i].label);
  }
  finding.source_rows = source_rows(index, sources);
  return finding;
}

Result<> carry_file_over(Record& entry, json::Allocator& a, const QString& source_root,
                         const PathGlobals& at) {
  const QString field =
      QString::fromStdString(python_str(json::member(entry, "local_path"))).trimmed();
  if (field.isEmpty()) return {};
  // A relative path belongs to the installation the record came from, so it is resolved against
  // that root, not against this one.
  const QString old_file = resolve_path(record_file_path(field, source_root));
  const QString here = local_track_path(entry, at.ROOT);
  // The entry stays as it is when its path already leads to a file here, or when the old file is
  // gone; neither is an error.
  if ((!here.isEmpty() && QFileInfo::exists(here)) || !QFileInfo(old_file).isFile()) return {};
  const QFileInfo old(old_file);
  const QDir tracks(at.tracks_dir());
  QString target = tracks.filePath(old.fileName());
  // A file of the same name and size is taken to be the same track and used without copying. If
  // song.mp3 exists with another size, song_2.mp3 is tried, then song_3.mp3, until a name is free
  // or the size matches.
  for (int counter = 2; QFileInfo::exists(target) && QFileInfo(target).size() != old.size();
       ++counter)
    target = tracks.filePath(copy_name(old, counter));
  if (!QDir().mkpath(tracks.path()))
    return failure(tracks.path() + QStringLiteral(": cannot create folder"));
  if (!QFileInfo::exists(target))
    if (const Result<> copied = copy_with_times(old_file, target); !copied) return copied;
  // Needed also when nothing was copied, because the entry must then point to the file found under
  // that name.
  json::set_member(entry, "local_path",
                   json::make_string(relative_to_root(target).toStdString(), a), a);
  return {};
}

Result<RecoveryMerge> merge_recovered_entries(const json::Value& entries,
                                              const QStringList& source_labels,
                                              const PathGlobals& at, CatalogStore& store) {
  RecoveryMerge merge;
  // Tells apart the two ways `written` can be false without an error text from the callback:
  // nothing to add, or a save that failed afterwards.
  bool wrote = false;
  const Result<void> written = store.rewrite([&](json::Document& doc, QString& error) {
    json::Value* records = json::member(doc, "records");
    auto& a = doc.GetAllocator();
    if (!records) {
      json::set_member(doc, "records", json::Value(rapidjson::kArrayType), a);
      // Looked up again because the list did not exist at the first lookup.
      records = json::member(doc, "records");
    }
    if (!records->IsArray()) {
      error = QStringLiteral("the catalog's records are not a list");
      return false;
    }
    // Built from the catalog as it is now, not from the set the search used, since records may
    // have come in between.
    AliasSet fresh = alias_set(catalog_records(doc));
    // Entries another merge or a search has added meanwhile are left out.
    for (const auto& entry : entries.GetArray()) {
      if (!entry.IsObject()) continue;
      std::vector<std::string> aliases = record_identity_aliases(entry);
      if (fresh.contains_any(aliases)) continue;
      // Also keeps out a second entry within `entries` that shares an alias with one just added.
      fresh.insert_all(aliases);
      records->PushBack(json::deep_copy(entry, a), a);
      ++merge.added;
    }
    merge.total = int(records->Size());
    // Returning false with no error text leaves the catalog unwritten. `merge.total` is already
    // set, so the caller still learns the current size.
    if (merge.added == 0) return false;
    // The size is read before set_member runs. Adding a member can move the object's members and
    // leave `records` pointing at the old place, so it is not used after this line.
    json::set_member(doc, "tracks", json::Value(int64_t(records->Size())), a);
    json::Value info(rapidjson::kObjectType);
    info.AddMember("updated", json::make_string(local_timestamp_now(), a), a);
    info.AddMember("added", merge.added, a);
    json::Value labels(rapidjson::kArrayType);
    for (const QString& label : source_labels)
      labels.PushBack(json::make_string(label.toStdString(), a), a);
    info.AddMember("sources", std::move(labels), a);
    json::set_member(doc, "catalog_recovery", std::move(info), a);
    wrote = true;
    return true;
  });
  // An empty error with `wrote` unset means there was nothing to add, which counts as success with
  // `added` at 0. With `wrote` set the callback had finished and the saving failed.
  if (!written && (wrote || !written.error().isEmpty())) return failure(written.error());
  if (wrote)
    append_app_log(at.APP_LOG_PATH,
                   QStringLiteral("Katalog-Rettung: ") + source_labels.join(QStringLiteral("; ")));
  return merge;
}

}  // namespace sonvale
