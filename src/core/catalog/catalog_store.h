#pragma once
// The catalog file: loading it for display, and the one place that writes it.
//
// Every change follows one cycle under an advisory lock shared with the generator: read the
// file afresh, change that fresh copy, write it atomically (temporary file, flush, rename).
// Reading for display takes no lock.

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "core/catalog/record.h"
#include "core/foundation/json_io.h"
#include "core/foundation/result.h"

class QLockFile;

namespace sonvale {

struct CatalogDigests;

enum class CatalogStatus { Ok, Missing, Unreadable, InvalidJson, NotObject, RecordsNotList };

// A catalog as read from its file. `records` points at the object entries of the document's
// `records` list, in file order; entries that are not objects are not among them. The document
// owns its strings; member names are shared (json::ParseOptions::intern_keys), so whatever is
// taken out of it into another document is copied with json::deep_copy.
struct Catalog {
  // The document's pool, in blocks large enough that the C library maps each on its own
  // (platform::return_large_blocks_at_once): a catalog that goes gives all of it back at once,
  // instead of leaving holes in the heaps that the next one does not fill. Outlives `document`.
  std::unique_ptr<json::Allocator> pool;
  std::unique_ptr<json::Document> document;
  std::vector<Record*> records;
  // The texts of the in-memory fields (scoring/runtime_fields.h), apart from the document's
  // pool, which never gives memory back: computing them again (a language switch) replaces
  // this pool whole instead of growing the document's.
  std::unique_ptr<json::Allocator> runtime_texts;
  // What the file said for each record when it was read (catalog/record_digest.h), for a reload
  // that takes in only the records a rewrite changed; null until the window's read sets it.
  std::shared_ptr<const CatalogDigests> digests;
};

struct CatalogLoad {
  CatalogStatus status = CatalogStatus::Ok;
  QString path;
  QString detail;  // system error text, or parser position and reason
  Catalog catalog;
  bool ok() const { return status == CatalogStatus::Ok; }
};

// `in_memory_fields`: names (literals) that every record gets as null members when it lacks
// them, for fields computed later in memory (scoring/runtime_fields.h); no writer sees them.
CatalogLoad load_catalog(const QString& path, std::span<const char* const> in_memory_fields = {});

// A message for a load that failed, in German for "de" and in English otherwise. `missing_text`
// is the text table's entry for a missing catalog.
QString catalog_problem_message(const CatalogLoad& load, const QString& lang,
                                const QString& missing_text);

// Collects the object entries of a parsed catalog document.
std::vector<Record*> catalog_records(json::Document& document);

// An empty catalog object: records [] and tracks 0.
std::unique_ptr<json::Document> empty_catalog_document();

// Holds the cross-process lock on "<catalog>.lock" for as long as it lives.
class CatalogLock {
 public:
  explicit CatalogLock(const QString& catalog_path);
  ~CatalogLock();
  CatalogLock(const CatalogLock&) = delete;
  CatalogLock& operator=(const CatalogLock&) = delete;
  // Waits up to `timeout_ms` for the lock. A lock left by a dead process is taken over, and so
  // is a lock file without an owner in it (a writer killed before it wrote its name, a full
  // disk) once it is a few seconds old. Something else at the lock's path (a folder, a link, a
  // FIFO) is never waited for: it fails at once.
  bool acquire(int timeout_ms = 30000);
  QString error() const;

 private:
  bool take_over_ownerless_lock();

  std::unique_ptr<QLockFile> lock_;
  QString not_a_lock_;  // why the path cannot be a lock, when it cannot
};

// A change of a catalog made record by record, so that a rewrite holds one record at a time
// (CatalogStore::rewrite_records). Every part may be empty.
struct RecordwiseChange {
  // Forgets what earlier surveys collected: called before each survey of all records, which
  // starts again from the first record when the file turns out to need the whole read.
  std::function<void()> begin;
  // Sees each record (each object entry of `records`), in order, before anything changes.
  std::function<void(const Record& record)> survey;
  // Changes the root's other members; `records` is there, maybe without its entries, and stays
  // as it is. Returns false (with a message) to write nothing.
  std::function<bool(json::Document& root, QString& error)> root;
  // Changes each record, in order, allocating with `allocator`. Runs on a thread of its own
  // while the file is read, so it may only read what the other parts left.
  std::function<void(Record& record, json::Allocator& allocator)> record;
};

// How rewrite_records read the file.
enum class RewriteWay {
  Streamed,  // twice, an entry at a time
  Whole,     // whole, as rewrite reads it (the streaming reader could not take it)
};

class CatalogStore {
 public:
  // `path` empty: the current JSON_PATH at the moment of each call.
  explicit CatalogStore(QString path = {});

  QString path() const;

  // Reads the catalog afresh under the lock, lets `change` modify it and writes it atomically.
  // The document is parsed in place and lives only for this call: anything taken out of it
  // must be copied with json::deep_copy.
  // `change` returns false (with a message) to write nothing. With `create_missing`, a missing
  // catalog starts as an empty one.
  using Change = std::function<bool(json::Document& doc, QString& error)>;
  Result<void> rewrite(const Change& change, bool create_missing = false);

  // The same cycle for a record-wise change, without the whole document: the file is read
  // entry by entry, once for `survey` and the root's other members, then again while the
  // changed records are written one after another. The text, and every message, is the one
  // `rewrite` gives for the same change. Whatever the streaming reader refuses (lone surrogate
  // escapes, invalid text, a root that is not an object, `records` missing or not a list, a
  // missing or unreadable file) goes through `rewrite` with the change applied to the whole
  // document. A file that changes between the two reads is not written.
  Result<RewriteWay> rewrite_records(const RecordwiseChange& change);

  // Replaces the file's records with `records` (copied), sets `tracks` to the number of entries
  // and `last_gui_edit` to now. Entries of the file that are not objects are kept at the end.
  Result<void> write_manifest_records(const std::vector<const Record*>& records);

  // Writes a whole document atomically; the caller holds the lock.
  static Result<void> write_document(const QString& path, const json::Value& document);

 private:
  QString path_;
  std::shared_ptr<std::mutex> mutex_;  // serialises writers within this process
};

// Top-level member helpers used by writers.
void set_timestamp_member(json::Document& doc, std::string_view member);

}  // namespace sonvale
