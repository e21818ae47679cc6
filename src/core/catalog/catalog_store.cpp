#include "core/catalog/catalog_store.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <map>
#include <optional>

#include "core/foundation/atomic_file.h"
#include "core/foundation/entry_pipeline.h"
#include "core/foundation/paths.h"
#include "core/foundation/texts.h"

namespace sonvale {

namespace {

constexpr int kStaleLockMs = 120000;
// A writer fills its lock file right after creating it; an empty or garbled file older than
// this has no owner that will ever finish it.
constexpr qint64 kOwnerlessLockGraceMs = 5000;
constexpr int kLockPollMs = 100;
// A large catalog's document takes about a hundred of these.
constexpr std::size_t kPoolBlockBytes = std::size_t(4) << 20;

// Why `path` cannot be a lock file, or empty when it can (missing or a regular file).
QString not_a_lock_file(const QString& path) {
  const QFileInfo info(path);
  if (info.isSymLink()) return QStringLiteral("%1: is a link, not a lock file").arg(path);
  if (!info.exists() || info.isFile()) return {};
  return QStringLiteral("%1: is a %2, not a lock file; remove it so the catalog can be written")
      .arg(path, info.isDir() ? QStringLiteral("folder") : QStringLiteral("special file"));
}

std::shared_ptr<std::mutex> writer_mutex_for(const QString& path) {
  static std::mutex registry_mutex;
  static std::map<QString, std::shared_ptr<std::mutex>> registry;
  std::lock_guard lock(registry_mutex);
  auto& slot = registry[path];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

CatalogStatus status_of(json::ReadStatus s) {
  switch (s) {
    case json::ReadStatus::Ok:
      return CatalogStatus::Ok;
    case json::ReadStatus::Missing:
      return CatalogStatus::Missing;
    case json::ReadStatus::Unreadable:
      return CatalogStatus::Unreadable;
    case json::ReadStatus::Invalid:
      return CatalogStatus::InvalidJson;
  }
  return CatalogStatus::Unreadable;
}

// Reads a catalog document; a problem leaves a message in `load`.
CatalogLoad read_catalog(const QString& path, std::span<const char* const> in_memory_fields = {}) {
  CatalogLoad load;
  load.path = path;
  load.catalog.pool = std::make_unique<json::Allocator>(kPoolBlockBytes);
  auto doc = std::make_unique<json::Document>(load.catalog.pool.get());
  // A copying parse: the document keeps only the strings, not the whole text with its
  // indentation, punctuation and numbers.
  const json::ParseOptions layout{.intern_keys = true, .record_placeholders = in_memory_fields};
  const json::ReadResult read = json::read_file(path, *doc, json::kMaxFileBytes, layout);
  load.status = status_of(read.status);
  load.detail = read.detail;
  if (!load.ok()) return load;
  if (!doc->IsObject()) {
    load.status = CatalogStatus::NotObject;
    return load;
  }
  const json::Value* records = json::member(*doc, "records");
  if (records && !records->IsNull() && !records->IsArray()) {
    load.status = CatalogStatus::RecordsNotList;
    return load;
  }
  load.catalog.records = catalog_records(*doc);
  load.catalog.document = std::move(doc);
  return load;
}

}  // namespace

std::vector<Record*> catalog_records(json::Document& document) {
  std::vector<Record*> out;
  json::Value* records = json::member(document, "records");
  if (!records || !records->IsArray()) return out;
  out.reserve(records->Size());
  for (auto& entry : records->GetArray())
    if (entry.IsObject()) out.push_back(&entry);
  return out;
}

std::unique_ptr<json::Document> empty_catalog_document() {
  auto doc = std::make_unique<json::Document>();
  doc->SetObject();
  auto& a = doc->GetAllocator();
  doc->AddMember("records", json::Value(rapidjson::kArrayType), a);
  doc->AddMember("tracks", 0, a);
  return doc;
}

CatalogLoad load_catalog(const QString& path, std::span<const char* const> in_memory_fields) {
  return read_catalog(path, in_memory_fields);
}

QString catalog_problem_message(const CatalogLoad& load, const QString& lang,
                                const QString& missing_text) {
  const std::vector<TextArg> args{{"path", load.path}, {"detail", load.detail}};
  switch (load.status) {
    case CatalogStatus::Ok:
      return {};
    case CatalogStatus::Missing:
      return missing_text + QStringLiteral(":\n") + load.path;
    case CatalogStatus::Unreadable:
      return text_filled(lang, "catalog_unreadable", args);
    case CatalogStatus::InvalidJson:
      return text_filled(lang, "catalog_invalid_json", args);
    case CatalogStatus::NotObject:
      return text_filled(lang, "catalog_not_object", args);
    case CatalogStatus::RecordsNotList:
      return text_filled(lang, "catalog_records_not_list", args);
  }
  return {};
}

CatalogLock::CatalogLock(const QString& catalog_path)
    : lock_(std::make_unique<QLockFile>(catalog_path + QStringLiteral(".lock"))) {
  lock_->setStaleLockTime(kStaleLockMs);
}

CatalogLock::~CatalogLock() = default;

bool CatalogLock::acquire(int timeout_ms) {
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    not_a_lock_ = not_a_lock_file(lock_->fileName());
    if (!not_a_lock_.isEmpty()) return false;
    const int left = int(std::max<qint64>(0, timeout_ms - waited.elapsed()));
    if (lock_->tryLock(std::min(left, kLockPollMs))) return true;
    if (lock_->error() != QLockFile::LockFailedError) return false;
    if (take_over_ownerless_lock()) continue;
    if (left == 0) return false;
  }
}

bool CatalogLock::take_over_ownerless_lock() {
  qint64 pid = 0;
  QString host, app;
  if (lock_->getLockInfo(&pid, &host, &app) && pid > 0) return false;
  const QFileInfo info(lock_->fileName());
  const qint64 age = info.lastModified().msecsTo(QDateTime::currentDateTime());
  if (!info.isFile() || age < kOwnerlessLockGraceMs) return false;
  return lock_->removeStaleLockFile() || !QFileInfo::exists(lock_->fileName());
}

QString CatalogLock::error() const {
  if (!not_a_lock_.isEmpty()) return not_a_lock_;
  switch (lock_->error()) {
    case QLockFile::NoError:
      return {};
    case QLockFile::LockFailedError:
      return QStringLiteral("%1: held by another program").arg(lock_->fileName());
    case QLockFile::PermissionError:
      return QStringLiteral("%1: Permission denied").arg(lock_->fileName());
    case QLockFile::UnknownError:
      break;
  }
  return QStringLiteral("%1: cannot be created").arg(lock_->fileName());
}

CatalogStore::CatalogStore(QString path) : path_(std::move(path)) {}

QString CatalogStore::path() const { return path_.isEmpty() ? paths()->JSON_PATH : path_; }

Result<void> CatalogStore::write_document(const QString& path, const json::Value& document) {
  // In pieces: the whole text of a large catalog would be held beside its document.
  return write_file_atomic(
      path, [&](const PieceWriter& write) { return json::dump_in_pieces(document, write); });
}

namespace {

// Runs `work` for `file` under the writers' mutex of this process and the catalog lock.
template <class Work>
auto with_writer_locks(const QString& file, const Work& work) -> decltype(work()) {
  auto mutex = writer_mutex_for(file);
  std::lock_guard in_process(*mutex);
  CatalogLock lock(file);
  if (!lock.acquire()) return failure(lock.error());
  return work();
}

// One cycle of `rewrite`, the locks held: read whole, change, write.
Result<void> rewrite_whole(const QString& file, const CatalogStore::Change& change,
                           bool create_missing) {
  CatalogLoad load = read_catalog(file);
  if (load.status == CatalogStatus::Missing && create_missing) {
    load.status = CatalogStatus::Ok;
    load.catalog.document = empty_catalog_document();
  }
  if (!load.ok())
    return failure(
        catalog_problem_message(load, QStringLiteral("en"), QStringLiteral("JSON not found")));
  QString error;
  if (!change(*load.catalog.document, error)) return failure(error);
  return CatalogStore::write_document(file, *load.catalog.document);
}

constexpr std::string_view kRecords = "records";

// The record-wise change as one change of a whole document, in the same order of parts.
CatalogStore::Change whole_document_change(const RecordwiseChange& change) {
  return [&change](json::Document& doc, QString& error) {
    const std::vector<Record*> records = catalog_records(doc);
    if (change.begin) change.begin();
    if (change.survey)
      for (const Record* r : records) change.survey(*r);
    if (change.root && !change.root(doc, error)) return false;
    if (change.record)
      for (Record* r : records) change.record(*r, doc.GetAllocator());
    return true;
  };
}

// What the first read of a streamed rewrite saw, to know the file again in the second.
struct FirstRead {
  std::size_t entries = 0;
  qint64 bytes = 0;
};

// The first read: every record surveyed, the root's other members into `root`. Nothing when
// the file needs the whole read (or gives the whole read's message).
std::optional<FirstRead> survey_records(const QString& file, const RecordwiseChange& change,
                                        json::Document& root) {
  if (change.begin) change.begin();
  FirstRead first;
  const json::ReadResult read =
      json::read_object_entries(file, kRecords, root, [&](json::Value& entry) {
        ++first.entries;
        if (entry.IsObject() && change.survey) change.survey(entry);
        return true;
      });
  // A `records` that is null or missing reads as an empty catalog only through the whole read.
  const json::Value* records = json::member(root, kRecords);
  if (read.status != json::ReadStatus::Ok || !records || !records->IsArray()) return std::nullopt;
  first.bytes = read.bytes;
  return first;
}

// Why the second read did not give the file of the first, or empty when it did.
QString second_read_problem(const json::ReadResult& read, std::size_t entries,
                            const FirstRead& first) {
  if (read.status == json::ReadStatus::Unreadable) return read.detail;
  if (read.status == json::ReadStatus::Ok && entries == first.entries && read.bytes == first.bytes)
    return {};
  return QStringLiteral("changed by another program while it was written; it stays as it is");
}

// The second read, each entry written as soon as it is whole (and changed, for a record), on
// a thread of its own while the read goes on. A read that does not find the file of the first
// abandons the write.
Result<void> write_streamed(const QString& file, const json::Document& root, const FirstRead& first,
                            const RecordwiseChange& change) {
  QString problem;
  const auto entries = [&](const json::EntryWriter& write_entry) {
    json::EntryPipeline pipeline([&](json::Value& entry, json::Allocator& allocator) {
      if (entry.IsObject() && change.record) change.record(entry, allocator);
      return write_entry(entry);
    });
    json::Document again;  // the root's other members once more, not needed
    std::size_t count = 0;
    const json::ReadResult read = json::read_object_entries(
        file, kRecords, again,
        [&](json::Value& entry) { return ++count <= first.entries && pipeline.add(entry); });
    if (!pipeline.finish()) return false;  // the writer knows why
    problem = second_read_problem(read, count, first);
    return problem.isEmpty();
  };
  const Result<void> written = write_file_atomic(file, [&](const PieceWriter& write) {
    return json::dump_streamed_in_pieces(root, kRecords, entries, write);
  });
  if (!problem.isEmpty()) return failure(QStringLiteral("%1: %2").arg(file, problem));
  return written;
}

}  // namespace

Result<void> CatalogStore::rewrite(const Change& change, bool create_missing) {
  const QString file = path();
  return with_writer_locks(file, [&] { return rewrite_whole(file, change, create_missing); });
}

Result<RewriteWay> CatalogStore::rewrite_records(const RecordwiseChange& change) {
  const QString file = path();
  return with_writer_locks(file, [&]() -> Result<RewriteWay> {
    json::Document root;
    const std::optional<FirstRead> first = survey_records(file, change, root);
    if (!first) {
      const Result<void> whole = rewrite_whole(file, whole_document_change(change), false);
      if (!whole) return failure(whole.error());
      return RewriteWay::Whole;
    }
    QString error;
    if (change.root && !change.root(root, error)) return failure(error);
    const Result<void> written = write_streamed(file, root, *first, change);
    if (!written) return failure(written.error());
    return RewriteWay::Streamed;
  });
}

Result<void> CatalogStore::write_manifest_records(const std::vector<const Record*>& records) {
  return rewrite([&](json::Document& doc, QString&) {
    auto& a = doc.GetAllocator();
    json::Value list(rapidjson::kArrayType);
    list.Reserve(rapidjson::SizeType(records.size()), a);
    for (const Record* r : records) list.PushBack(json::deep_copy(*r, a), a);
    if (json::Value* old = json::member(doc, "records"); old && old->IsArray())
      for (auto& entry : old->GetArray())
        if (!entry.IsObject()) list.PushBack(json::Value(entry, a), a);
    const auto count = int64_t(list.Size());
    json::set_member(doc, "records", std::move(list), a);
    json::set_member(doc, "tracks", json::Value(count), a);
    set_timestamp_member(doc, "last_gui_edit");
    return true;
  });
}

void set_timestamp_member(json::Document& doc, std::string_view name) {
  auto& a = doc.GetAllocator();
  json::set_member(doc, name, json::make_string(local_timestamp_now(), a), a);
}

}  // namespace sonvale
