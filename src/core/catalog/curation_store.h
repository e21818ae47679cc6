#pragma once
// The curation store: the user's favourite and reject marks, kept in their own file under
// every identity alias of the marked record, and the one lookup of a record's status.

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/record.h"
#include "core/foundation/json_io.h"
#include "core/foundation/member_index.h"
#include "core/foundation/result.h"

namespace sonvale {

inline constexpr std::string_view kFavorite = "favorite";
inline constexpr std::string_view kReject = "reject";
inline constexpr std::string_view kNeutral = "neutral";

struct CurationSymbol {
  std::string_view status;
  std::string_view symbol;  // UTF-8
};

inline constexpr std::array<CurationSymbol, 3> CURATION_SYMBOLS = {{
    {kFavorite, "\u2605"},
    {kReject, "\u2715"},
    {kNeutral, "\u25cb"},
}};
// A click moves a record to the next status of this cycle.
inline constexpr std::array<std::string_view, 3> CURATION_ORDER = {kFavorite, kReject, kNeutral};
// Any other value, an empty one included, reads as neutral.
inline constexpr std::array<std::string_view, 3> CURATION_ALLOWED = {kFavorite, kReject, kNeutral};

bool is_curation_status(std::string_view status);
// The status as one of the three (anything else is neutral), for comparisons and keys.
std::string_view normalized_curation_status(std::string_view status);
QString curation_symbol(std::string_view status);
std::string_view next_curation_status(std::string_view status);

enum class KeepUnreadable { No, Yes };

struct CurationSnapshot;

// Alias -> the newest waiting change of the curation store, in open-addressed tables: a batch
// of 40 000 aliases goes in without an allocation each. The keys view texts that the store
// keeps alive; the hashes are made beforehand, on all cores. The aliases are spread over shards
// by their hash, so that a batch goes into all shards at once, each in the batch's order.
class WaitingEntries {
 public:
  struct Slot {
    std::string_view alias;
    std::uint64_t hash = 0;
    const json::Value* entry = nullptr;  // null: removed
    std::uint64_t batch = 0;             // 0: an empty slot
  };
  struct Change {
    std::string_view alias;
    std::uint64_t hash = 0;
    const json::Value* entry = nullptr;
  };
  static std::uint64_t hash_of(std::string_view alias);
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  void clear();
  // The slot of `alias`, or null.
  const Slot* find(std::string_view alias) const;
  // Puts the changes of `batch`, in order, keeping the keys already there (their texts stay
  // alive as long as the table is not empty). False when an alias came twice in the batch.
  bool put_batch(const std::vector<Change>& changes, std::uint64_t batch);
  // Drops the changes of the batches up to `batch`.
  void drop_through(std::uint64_t batch);
  template <class F>
  void for_each(F f) const {
    for (const Shard& shard : shards_)
      for (const Slot& slot : shard.cells)
        if (slot.batch) f(slot);
  }

 private:
  struct Shard {
    std::vector<Slot> cells;  // a power of two in size, at most half full
    std::size_t size = 0;
    std::size_t position(std::string_view alias, std::uint64_t hash) const;
    void reserve(std::size_t count);
    void clear();  // keeps the cells
    // False when `batch` itself put `alias` before.
    bool put(std::string_view alias, std::uint64_t hash, const json::Value* entry,
             std::uint64_t batch);
    void drop_through(std::uint64_t batch);
  };
  static constexpr int kShardBits = 4;
  static constexpr std::size_t kShards = std::size_t(1) << kShardBits;
  static std::size_t shard_of(std::uint64_t hash) { return hash >> (64 - kShardBits); }
  template <class Work>
  void each_shard(std::size_t many, const Work& work);
  std::array<Shard, kShards> shards_;
  std::size_t size_ = 0;
};

// The file's object as read, with a lookup from alias to entry.
//
// A batch of marks (defer_entries) does not change the file's object at once: at 10 000 records
// that means 40 000 entries copied into it, and a copy of the whole object first whenever a save
// still reads it. The batch waits beside it instead, and every lookup sees it at once. A save
// takes the object and the batches waiting (pending_snapshot), folds them together on its worker
// (fold) and hands the result back (adopt_fold). Any other change folds the waiting batches in
// first, where it runs, so changes always apply in the order they were made.
class CurationStore {
 public:
  CurationStore();  // version 1, updated now, no entries

  const json::Document& document() const {
    settle();
    drop_removed();
    return *doc_;
  }
  // The file's object as it stands, shared instead of copied: a worker may read (and dump) it
  // while the store changes, because a change to a shared object copies it first.
  std::shared_ptr<const json::Document> snapshot() const {
    settle();
    drop_removed();
    return doc_;
  }
  // The file's object and the batches waiting beside it, shared with a worker, which folds
  // them into an object of its own (fold); nothing is copied here.
  std::shared_ptr<const CurationSnapshot> pending_snapshot() const;
  // On a worker: a store of the snapshot's object with its batches applied in order.
  static CurationStore fold(const CurationSnapshot& snapshot);
  // Takes a fold of one of this store's snapshots as its object, and drops the batches it
  // holds; batches made since stay waiting. A fold of another store, or older than the object
  // held, is ignored.
  void adopt_fold(CurationStore&& folded);
  // How many batches wait beside the object.
  std::size_t pending_batches() const;
  // A store over a snapshot (a worker's read-only view; a change would copy it first).
  static CurationStore from_snapshot(std::shared_ptr<const json::Document> snapshot);
  // For changes the class does not offer; the lookup is rebuilt on the next use.
  json::Document& document_for_change();

  // The `tracks` entry of an alias (any JSON type), or null.
  const json::Value* entry(std::string_view alias) const;
  // Stores a copy of `entry` under `alias`, replacing an older entry whole.
  void set_entry(std::string_view alias, const json::Value& entry);
  bool remove_entry(std::string_view alias);
  // Makes room in the lookup for `count` entries (before a batch of set_entry).
  void reserve_entries(std::size_t count);
  // One change of a batch: `alias` takes `entry`, or loses its entry when `entry` is null.
  struct EntryChange {
    std::string_view alias;
    const json::Value* entry = nullptr;
  };
  // A batch of changes, in order, that waits beside the file's object (see the class). The
  // entries live in `pools`, which the store keeps; the aliases are copied. True when no alias
  // came twice in the batch.
  bool defer_entries(const std::vector<EntryChange>& changes, std::vector<json::Document> pools);
  // Sets the top-level `updated` (the entries' lookup stays valid); waits with the batches
  // while any wait.
  void set_updated(std::string_view now);
  std::size_t size() const;
  // Where an unusable curation file was kept when this store was read, else empty.
  const QString& kept_aside() const { return kept_aside_; }
  // How often the alias lookup was built from the whole file's object so far.
  std::size_t lookup_builds() const { return lookup_builds_; }
  // Builds the alias lookup (and counts what the waiting batches change) now, so that several
  // threads may look up at once afterwards.
  void prepare_lookup() const {
    if (index_stale_) reindex();
    if (count_stale_) recount_waiting();
  }

  struct Batch;  // a batch of changes waiting beside the file's object

 private:
  friend CurationStore load_curation_data(const QString& path, KeepUnreadable keep);
  friend CurationStore curation_store_from_text(std::string_view text);
  // Takes a parsed file object as the store (version and tracks made sound).
  void adopt(json::Document& doc);
  json::Value& tracks();
  // The object for a change: copied first while a snapshot of it is held elsewhere.
  json::Document& own() const;
  void reindex() const;
  // Takes the removed entries out of the file's object in one pass, keeping the order of the
  // others; their positions change, so the lookup is made again on its next use.
  void drop_removed() const;

  // The `tracks` object, or null.
  const json::Value* tracks_object() const;
  // The entry of `alias` in the file's object alone.
  const json::Value* stored_entry(std::string_view alias) const;
  // Applies the waiting batches to the file's object here and now.
  void settle() const;
  void forget_waiting() const;
  void apply(const Batch& batch);
  // The changes themselves, on the file's object.
  void put_entry(std::string_view alias, const json::Value& entry);
  bool drop_entry(std::string_view alias);
  void put_updated(std::string_view now);
  // Counts what the waiting batches add to and take from the object's entries.
  void recount_waiting() const;

  // Shared by copies of this store: which store the snapshots and folds came from.
  std::uint64_t lineage_ = 0;
  std::uint64_t next_batch_ = 1;
  std::uint64_t folded_through_ = 0;  // the last batch the file's object holds
  mutable std::vector<std::shared_ptr<const Batch>> batches_;   // waiting, oldest first
  mutable WaitingEntries waiting_;                              // alias -> newest change
  mutable std::vector<std::shared_ptr<char[]>> waiting_texts_;  // what the keys view
  mutable std::ptrdiff_t waiting_count_ = 0;  // entries the batches add (or take, below 0)
  mutable bool count_stale_ = false;
  mutable std::optional<std::string> waiting_updated_;
  // A removed entry leaves the lookup at once and the document when it is next read whole, so
  // removing many entries costs one pass over the file's object, not one per entry.
  mutable std::shared_ptr<json::Document> doc_;
  mutable json::MemberIndex index_;  // positions in `tracks`
  mutable bool index_stale_ = true;
  mutable std::vector<rapidjson::SizeType> removed_;  // positions in `tracks`
  mutable std::size_t lookup_builds_ = 0;
  QString kept_aside_;
};

// The file's object and the batches waiting beside it, as a worker folds them (CurationStore).
struct CurationSnapshot {
  std::shared_ptr<const json::Document> object;
  std::vector<std::shared_ptr<const CurationStore::Batch>> batches;
  std::optional<std::string> updated;
  std::uint64_t lineage = 0;
  std::uint64_t through = 0;  // the last batch it holds
};

// Reads the curation file; never fails. Anything but a JSON object gives a new, unsaved store;
// an object gets `version` 1 when it has none and an empty `tracks` when it is not an object.
// With `KeepUnreadable::Yes` (the window's reads), an unusable non-empty file is first moved
// aside as "<name>.unreadable-YYYYMMDD_HHMMSS", so a later save cannot destroy the marks it
// held; the store then names that copy in `kept_aside()`.
CurationStore load_curation_data(const QString& path, KeepUnreadable keep = KeepUnreadable::No);
// The same from the file's text (a worker's copy of the store as it is being saved).
CurationStore curation_store_from_text(std::string_view text);

// Sets `updated` to now and writes the store atomically; the store keeps its contents either
// way.
Result<void> save_curation_data(CurationStore& store, const QString& path);
// Sets `updated` to now and gives the file's text, for a save that runs on a worker.
std::string curation_file_text(CurationStore& store);

// A store entry for `record`: status, its title and creator as text, updated.
json::Value make_curation_entry(const Record& record, std::string_view status,
                                std::string_view updated, json::Allocator& allocator);

// The record's current status: the first alias with an entry of a known status decides, else
// the record's own `curation_status`, else neutral.
std::string_view curation_status(const CurationStore& store, const Record& record);
// The same with the record's aliases already at hand.
std::string_view curation_status(const CurationStore& store, const Record& record,
                                 const std::vector<std::string>& aliases);

struct CurationMergeResult {
  bool changed = false;  // the store took marks from record fields
  bool saved = false;
  QString error;  // a failed save; the load goes on
};

// Brings store and records in line after a catalog load: a record's own favourite or reject
// enters the store under all its aliases; otherwise a stored mark is copied into the in-memory
// record's `curation_status` (with `allocator`, the records' document allocator). Saves the
// store to `path` when it changed.
CurationMergeResult merge_curation_from_records(CurationStore& store,
                                                const std::vector<Record*>& records,
                                                json::Allocator& allocator, const QString& path);
// The same with each record's aliases already at hand (the window computes them once per load).
using AliasLookup = std::function<const std::vector<std::string>&(const Record*)>;
CurationMergeResult merge_curation_from_records(CurationStore& store,
                                                const std::vector<Record*>& records,
                                                json::Allocator& allocator, const QString& path,
                                                const AliasLookup& aliases_of);

}  // namespace sonvale
