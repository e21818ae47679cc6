/*
 * Keeps curation entries in a JSON document reached through an alias index, with batches of newer
 * changes waiting in a sharded hash table laid over it. Lookups ask the waiting table first and
 * the document second, so a deferred batch shows at once while the document stays untouched.
 * Waiting changes enter the document in two ways: settle() applies them in place before a direct
 * edit, or pending_snapshot(), fold() and adopt_fold() prepare a merged copy elsewhere and swap it
 * in. The document is copied on write while shared, and removed members only have their positions
 * noted until drop_removed() compacts the object.
 */
#include "core/catalog/curation_store.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "core/foundation/atomic_file.h"
#include "core/foundation/parallel.h"
#include "core/foundation/settings_store.h"
#include "core/foundation/text_fold.h"

namespace sonvale {

namespace {

// A value that is missing or fails truthy() gives an empty string, so callers need no null check.
std::string field_text(const json::Value& object, std::string_view key) {
  const json::Value* v = json::member(object, key);
  return truthy(v) ? python_str(v) : std::string();
}

// A status read from a record or an entry: its text, trimmed.
std::string trimmed_status(const json::Value& object) {
  // The view points into a temporary string, so it is copied before that string goes at the end of
  // the statement.
  return std::string(trim_view(field_text(object, "status")));
}

// Null for an unknown status. curation_symbol() dereferences the result unchecked, so each allowed
// status, and neutral, needs a row in the table.
const CurationSymbol* symbol_entry(std::string_view status) {
  for (const auto& s : CURATION_SYMBOLS)
    if (s.status == status) return &s;
  return nullptr;
}

// A JSON object with a repeated name means its last value at the first place, as other
// readers of the file see it.
void collapse_repeated_members(json::Value& object, json::Allocator& a) {
  // The keys view the object's own names, which holds because nothing changes the object during
  // this loop.
  std::unordered_map<std::string_view, rapidjson::SizeType> first;
  bool repeated = false;
  rapidjson::SizeType i = 0;
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it, ++i)
    if (!first.emplace(json::text(it->name), i).second) repeated = true;
  // Without a repeated name the object keeps its members and takes no memory from the allocator.
  if (!repeated) return;
  json::Value out(rapidjson::kObjectType);
  std::unordered_map<std::string_view, rapidjson::SizeType> placed;
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
    // MemberCount() before the insertion is the position the new member will get. For {a:1, b:2,
    // a:3}, a is placed at 0 and b at 1; the second a finds slot 0 and overwrites its value,
    // giving {a:3, b:2}.
    const auto [slot, fresh] = placed.emplace(json::text(it->name), out.MemberCount());
    if (!fresh) {
      (out.MemberBegin() + slot->second)->value = json::Value(it->value, a);
      continue;
    }
    out.AddMember(json::Value(it->name, a), json::Value(it->value, a), a);
  }
  object = std::move(out);
}

}  // namespace

std::uint64_t WaitingEntries::hash_of(std::string_view alias) {
  // Never 0, so that a slot's hash alone never reads as empty.
  return std::hash<std::string_view>{}(alias) | 1;
}

// Runs `work(shard)` for every shard: on all cores when `many` changes are at stake.
template <class Work>
void WaitingEntries::each_shard(std::size_t many, const Work& work) {
  constexpr std::size_t kWorthThreads = 4096;
  // A chunk as wide as the table puts all shards into one piece of work. With 4095 changes one
  // chunk covers them; with 4096 each shard is its own chunk. The work needs no lock as long as it
  // touches only the shard it is given.
  const std::size_t chunk = many < kWorthThreads ? shards_.size() : 1;
  parallel_chunks(shards_.size(), chunk, [&](std::size_t begin, std::size_t end) {
    for (std::size_t s = begin; s < end; ++s) work(s, shards_[s]);
  });
  // Summed after the parallel part, since each shard counts only its own slots and no thread may
  // touch the shared total meanwhile.
  size_ = 0;
  for (const Shard& shard : shards_) size_ += shard.size;
}

// The tables keep their size: the next batch of the same size then takes neither an
// allocation nor fresh pages (about 5 MiB for the 40 000 aliases of 10 000 records).
void WaitingEntries::clear() {
  if (size_ == 0) return;
  each_shard(size_, [](std::size_t, Shard& shard) { shard.clear(); });
}

// Linear probing: gives the alias's slot, or the empty slot where it would go. The cell count must
// be a power of two for the mask, and at least one cell must be empty or the search for an absent
// alias never ends. With 16 cells, hash 31 starts at 15 and goes on at 0.
std::size_t WaitingEntries::Shard::position(std::string_view alias, std::uint64_t hash) const {
  const std::size_t mask = cells.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = cells[at];
    if (!slot.batch || (slot.hash == hash && slot.alias == alias)) return at;
  }
}

void WaitingEntries::Shard::reserve(std::size_t count) {
  // At least twice as many cells as entries keeps half of them empty, which position() relies on
  // to stop. A count of 100 asks for 200 and gets 256; a count of 5 gets the minimum of 16.
  const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, 2 * count));
  if (capacity <= cells.size()) return;
  // The new cells go in before the old slots are placed again, because position() searches
  // `cells`. Each slot's place depends on the mask, so a plain copy would lose entries.
  std::vector<Slot> old = std::exchange(cells, std::vector<Slot>(capacity));
  for (const Slot& slot : old)
    if (slot.batch) cells[position(slot.alias, slot.hash)] = slot;
}

// A slot whose entry is null is still a hit: it says that the alias is waiting to be removed. Only
// a null slot means that nothing waits for the alias.
const WaitingEntries::Slot* WaitingEntries::find(std::string_view alias) const {
  if (size_ == 0) return nullptr;
  const std::uint64_t hash = hash_of(alias);
  const Shard& shard = shards_[shard_of(hash)];
  // A shard that never held anything may have no cells at all, and position() must not run on it.
  if (shard.size == 0) return nullptr;
  const Slot& slot = shard.cells[shard.position(alias, hash)];
  return slot.batch ? &slot : nullptr;
}

// Does not grow the table: the caller must have reserved room. Returns false when this batch has
// already written the alias.
bool WaitingEntries::Shard::put(std::string_view alias, std::uint64_t hash,
                                const json::Value* entry, std::uint64_t batch) {
  Slot& slot = cells[position(alias, hash)];
  // Batch 0 marks an empty slot, so real batches need other numbers. An occupied slot keeps its
  // first alias view even when a later batch changes the entry, which is why the text of the older
  // batch has to stay alive.
  if (!slot.batch) {
    slot.alias = alias;
    slot.hash = hash;
    ++size;
  }
  // Compared before the number is overwritten: a slot last written by batch 3 gives true for the
  // first write of batch 4 and false for the second.
  const bool first_in_batch = slot.batch != batch;
  slot.entry = entry;
  slot.batch = batch;
  return first_in_batch;
}

// The same alias always lands in the same shard, and each shard takes its changes in the
// batch's order: the newest change of every alias wins as if they went in one by one.
bool WaitingEntries::put_batch(const std::vector<Change>& changes, std::uint64_t batch) {
  // Positions are kept in 32 bits, so a batch must have fewer than 2^32 changes.
  std::array<std::vector<std::uint32_t>, kShards> of;
  for (auto& list : of) list.reserve(changes.size() / of.size() + changes.size() / 8 + 1);
  for (std::size_t i = 0; i < changes.size(); ++i)
    of[shard_of(changes[i].hash)].push_back(std::uint32_t(i));
  // A byte per shard, so that each thread writes only its own element.
  std::array<std::uint8_t, kShards> each_once{};
  each_shard(changes.size(), [&](std::size_t s, Shard& shard) {
    // Counts each change as a new alias, the upper bound, so no put() below can run out of room.
    shard.reserve(shard.size + of[s].size());
    bool once = true;
    for (const std::uint32_t i : of[s])
      once &= shard.put(changes[i].alias, changes[i].hash, changes[i].entry, batch);
    each_once[s] = once;
  });
  return std::all_of(each_once.begin(), each_once.end(), [](std::uint8_t o) { return o != 0; });
}

void WaitingEntries::Shard::clear() {
  std::fill(cells.begin(), cells.end(), Slot{});
  size = 0;
}

// A slot holds only the newest change of its alias. After batches 1 to 3, dropping through 2 keeps
// an alias changed in both 1 and 3, since its slot carries 3.
void WaitingEntries::Shard::drop_through(std::uint64_t batch) {
  std::size_t kept = 0;
  for (const Slot& slot : cells) kept += slot.batch > batch;
  // When nothing newer waits, the cells are emptied in place without an allocation.
  if (kept == 0) return clear();
  // Emptying single cells would break the probe chains running over them, so the kept slots are
  // put into fresh cells. The size stays the same, so there is room without reserve().
  std::vector<Slot> old(cells.size());
  old.swap(cells);
  size = 0;
  for (const Slot& slot : old)
    if (slot.batch > batch) put(slot.alias, slot.hash, slot.entry, slot.batch);
}

void WaitingEntries::drop_through(std::uint64_t batch) {
  if (size_ == 0) return;
  each_shard(size_, [batch](std::size_t, Shard& shard) { shard.drop_through(batch); });
}

bool is_curation_status(std::string_view status) {
  return std::find(CURATION_ALLOWED.begin(), CURATION_ALLOWED.end(), status) !=
         CURATION_ALLOWED.end();
}

// Returns a view of the constant table, not of the argument, so callers such as curation_status()
// may pass a local string and return the result. Unknown or empty text becomes neutral.
std::string_view normalized_curation_status(std::string_view status) {
  for (std::string_view allowed : CURATION_ALLOWED)
    if (allowed == status) return allowed;
  return kNeutral;
}

QString curation_symbol(std::string_view status) {
  const std::string_view symbol = symbol_entry(normalized_curation_status(status))->symbol;
  return QString::fromUtf8(symbol.data(), qsizetype(symbol.size()));
}

std::string_view next_curation_status(std::string_view status) {
  // Normalizing first turns unknown text into neutral. Each normalized status must be in
  // CURATION_ORDER, because std::next() on a failed search would step past the end.
  const auto it =
      std::find(CURATION_ORDER.begin(), CURATION_ORDER.end(), normalized_curation_status(status));
  return std::next(it) == CURATION_ORDER.end() ? CURATION_ORDER.front() : *std::next(it);
}

// A batch's entries (in pools of their own) and its aliases' texts, never changed once made:
// the window's lookups and a save's worker read it at once.
struct CurationStore::Batch {
  // Rises from batch to batch; drop_through() and adopt_fold() compare it to tell which changes a
  // fold already contains.
  std::uint64_t number = 0;
  // Own the values that `changes` points to, so they must live as long as a waiting slot or a
  // snapshot uses them.
  std::vector<json::Document> pools;
  std::shared_ptr<char[]> alias_text;
  std::vector<EntryChange> changes;  // the aliases view alias_text
};

namespace {

// Numbers stores across the whole process, atomically because stores may be made on several
// threads. adopt_fold() uses the number to recognize a fold of its own store.
std::uint64_t new_lineage() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1);
}

}  // namespace

CurationStore::CurationStore() : doc_(std::make_shared<json::Document>()) {
  lineage_ = new_lineage();
  doc_->SetObject();
  auto& a = doc_->GetAllocator();
  doc_->AddMember("version", 1, a);
  doc_->AddMember("updated", json::make_string(local_timestamp_now(), a), a);
  doc_->AddMember("tracks", json::Value(rapidjson::kObjectType), a);
}

CurationStore CurationStore::from_snapshot(std::shared_ptr<const json::Document> snapshot) {
  CurationStore store;
  // Never changed through this pointer while shared: own() copies first.
  store.doc_ = std::const_pointer_cast<json::Document>(std::move(snapshot));
  return store;
}

// The way to the document for any change to it. It may replace doc_, so pointers into the document
// must be taken after this call: earlier ones would lead into the object the other holders keep.
json::Document& CurationStore::own() const {
  if (doc_.use_count() > 1) {
    // Whoever else holds the object only reads it; this store changes a copy of its own.
    // The member order stays, so the lookup's positions still hold.
    auto copy = std::make_shared<json::Document>();
    // Assigned through the Value base, so only the root is replaced and the copy keeps its own
    // allocator, which owns the copied content.
    json::Value& root = *copy;
    root = json::deep_copy(*doc_, copy->GetAllocator());
    doc_ = std::move(copy);
  }
  // The last other holder's reads happened before it let go of the object.
  std::atomic_thread_fence(std::memory_order_acquire);
  return *doc_;
}

// The version for writing: it takes the document through own() and puts an empty object where
// `tracks` is missing or of another type. Old index positions and noted removals mean nothing in
// the new object, so both are dropped.
json::Value& CurationStore::tracks() {
  json::Document& doc = own();
  json::Value* t = json::member(doc, "tracks");
  if (t && t->IsObject()) return *t;
  json::set_member(doc, "tracks", json::Value(rapidjson::kObjectType), doc.GetAllocator());
  index_stale_ = true;
  removed_.clear();
  // Looked up again, since adding a member may have moved the root's members.
  return *json::member(doc, "tracks");
}

json::Document& CurationStore::document_for_change() {
  // Settling comes first because waiting removals only add positions to removed_, which the next
  // step then erases. The index goes stale as the caller may change anything in the document.
  settle();
  drop_removed();
  index_stale_ = true;
  return own();
}

// Compacts in one pass instead of shifting the tail for each removal. With members a b c d e and
// removed positions 3 and 1, sorted to 1 and 3, c moves to 1 and e to 2, and the last two places
// are erased.
void CurationStore::drop_removed() const {
  if (removed_.empty()) return;
  // own() may copy the document, but the copy keeps the member order, so the noted positions still
  // fit.
  json::Value* t = json::member(own(), "tracks");
  std::sort(removed_.begin(), removed_.end());
  rapidjson::SizeType kept = 0;
  auto next_removed = removed_.begin();
  for (rapidjson::SizeType i = 0; i < t->MemberCount(); ++i) {
    if (next_removed != removed_.end() && *next_removed == i) {
      ++next_removed;
      continue;
    }
    if (kept != i) {
      auto from = t->MemberBegin() + i;
      auto to = t->MemberBegin() + kept;
      to->name.Swap(from->name);
      to->value.Swap(from->value);
    }
    ++kept;
  }
  t->EraseMember(t->MemberBegin() + kept, t->MemberEnd());
  removed_.clear();
  index_stale_ = true;
}

void CurationStore::reindex() const {
  // An alias removed and then added again has two members until the old one is erased. The index
  // takes the first of equal names, so it would find the removed one without this step.
  drop_removed();
  ++lookup_builds_;
  index_.clear();
  const json::Value* t = json::member(*doc_, "tracks");
  if (!t || !t->IsObject()) {
    index_stale_ = false;
    return;
  }
  index_.reserve(t->MemberCount());
  rapidjson::SizeType i = 0;
  for (auto it = t->MemberBegin(); it != t->MemberEnd(); ++it, ++i)
    index_.insert(*t, json::text(it->name), i);  // the first of repeated names
  index_stale_ = false;
}

// The version for reading: it neither repairs `tracks` nor copies a shared document.
const json::Value* CurationStore::tracks_object() const {
  const json::Value* t = json::member(*doc_, "tracks");
  return t && t->IsObject() ? t : nullptr;
}

// A waiting removal returns its null here and so hides the stored entry.
const json::Value* CurationStore::entry(std::string_view alias) const {
  if (!waiting_.empty())
    if (const WaitingEntries::Slot* w = waiting_.find(alias)) return w->entry;
  return stored_entry(alias);
}

const json::Value* CurationStore::stored_entry(std::string_view alias) const {
  // The index is built lazily, inside a const method, so threads sharing a store need
  // prepare_lookup() called before they start.
  if (index_stale_) reindex();
  const json::Value* t = tracks_object();
  if (!t) return nullptr;
  const auto position = index_.find(*t, alias);
  if (!position) return nullptr;
  return &(t->MemberBegin() + *position)->value;
}

void CurationStore::set_entry(std::string_view alias, const json::Value& entry) {
  // Older waiting changes go in first; applied later, they would overwrite this entry.
  settle();
  put_entry(alias, entry);
}

// Does not settle, since settle() itself comes here through apply(). tracks() must run before the
// index is checked, because it may mark the index stale.
void CurationStore::put_entry(std::string_view alias, const json::Value& entry) {
  json::Value& t = tracks();
  if (index_stale_) reindex();
  auto& a = doc_->GetAllocator();
  if (const auto position = index_.find(t, alias)) {
    (t.MemberBegin() + *position)->value = json::Value(entry, a);
    return;
  }
  t.AddMember(json::make_string(alias, a), json::Value(entry, a), a);
  // The new member is the last one, so the index stays current without a rebuild.
  index_.insert(t, alias, t.MemberCount() - 1);
}

void CurationStore::reserve_entries(std::size_t count) {
  settle();
  if (index_stale_) reindex();
  index_.reserve(count);
}

bool CurationStore::remove_entry(std::string_view alias) {
  settle();
  return drop_entry(alias);
}

// Takes the alias out of the index and notes its position; the member stays in the document for
// now. Erasing it from the index also keeps a second removal from noting the same position twice.
bool CurationStore::drop_entry(std::string_view alias) {
  if (index_stale_) reindex();
  const json::Value* t = tracks_object();
  if (!t) return false;
  const auto position = index_.erase(*t, alias);
  if (!position) return false;
  removed_.push_back(*position);
  return true;
}

void CurationStore::set_updated(std::string_view now) {
  // A save may still read the object: the time waits with the batches instead of a copy.
  if (!batches_.empty() || doc_.use_count() > 1)
    waiting_updated_ = std::string(now);
  else
    put_updated(now);
}

void CurationStore::put_updated(std::string_view now) {
  json::Document& doc = own();
  json::set_member(doc, "updated", json::make_string(now, doc.GetAllocator()), doc.GetAllocator());
}

// Members whose removal is only noted are still in the object, so they are subtracted. With 100
// members, 2 noted removals and a waiting count of -1 the size is 97.
std::size_t CurationStore::size() const {
  const json::Value* t = json::member(*doc_, "tracks");
  const std::size_t stored = t && t->IsObject() ? t->MemberCount() - removed_.size() : 0;
  if (count_stale_) recount_waiting();
  return std::size_t(std::ptrdiff_t(stored) + waiting_count_);
}

// Makes the changes visible without touching the document. A null entry is a removal, and the
// result is true when no alias occurs twice in the batch.
bool CurationStore::defer_entries(const std::vector<EntryChange>& changes,
                                  std::vector<json::Document> pools) {
  auto batch = std::make_shared<Batch>();
  batch->number = next_batch_++;
  // Moving the documents leaves their allocators' memory where it is, so the entry pointers in
  // `changes` stay good.
  batch->pools = std::move(pools);
  // Running sums of the alias lengths: 3, 5 and 4 give 0, 3, 8 and 12. Each thread thus knows
  // where its texts go in one shared block.
  std::vector<std::size_t> offset(changes.size() + 1, 0);
  for (std::size_t i = 0; i < changes.size(); ++i)
    offset[i + 1] = offset[i] + changes[i].alias.size();
  batch->alias_text = std::shared_ptr<char[]>(new char[std::max<std::size_t>(offset.back(), 1)]);
  // The table's keys view the texts of the batch that first waited under them: those stay
  // until nothing waits any more, even when their batch was folded meanwhile.
  waiting_texts_.push_back(batch->alias_text);
  batch->changes.resize(changes.size());
  std::vector<WaitingEntries::Change> hashed(changes.size());
  // Copying and hashing 40 000 scattered texts is the costly part: on all cores.
  parallel_chunks(changes.size(), 4096, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      char* text = batch->alias_text.get() + offset[i];
      std::memcpy(text, changes[i].alias.data(), changes[i].alias.size());
      const std::string_view alias(text, changes[i].alias.size());
      // Views the batch's own copy of the text, as the caller's strings may be gone after this
      // call.
      batch->changes[i] = {alias, changes[i].entry};
      hashed[i] = {alias, WaitingEntries::hash_of(alias), changes[i].entry};
    }
  });
  const bool each_once = waiting_.put_batch(hashed, batch->number);
  count_stale_ = true;
  batches_.push_back(std::move(batch));
  return each_once;
}

std::shared_ptr<const CurationSnapshot> CurationStore::pending_snapshot() const {
  // The snapshot carries no list of noted removals, so these must leave the object first or the
  // fold would bring the entries back.
  drop_removed();
  auto snapshot = std::make_shared<CurationSnapshot>();
  // Sharing the object makes this store copy it in own() before its next change, so the snapshot
  // stays as it is.
  snapshot->object = doc_;
  snapshot->batches = batches_;
  snapshot->updated = waiting_updated_;
  snapshot->lineage = lineage_;
  // Without batches this is the number already folded, and adopt_fold() then takes nothing from
  // the result.
  snapshot->through = batches_.empty() ? folded_through_ : batches_.back()->number;
  return snapshot;
}

// Goes in the batch's order, so the last change of a repeated alias wins.
void CurationStore::apply(const Batch& batch) {
  for (const EntryChange& c : batch.changes) {
    if (c.entry)
      put_entry(c.alias, *c.entry);
    else
      drop_entry(c.alias);
  }
}

CurationStore CurationStore::fold(const CurationSnapshot& snapshot) {
  CurationStore store = from_snapshot(snapshot.object);
  // Replaces the fresh number from the constructor, so that the store the snapshot came from
  // accepts the result.
  store.lineage_ = snapshot.lineage;
  std::size_t changes = 0;
  for (const auto& batch : snapshot.batches) changes += batch->changes.size();
  // Counts each change as a new alias, so the index need not grow while the batches go in.
  store.reserve_entries(store.size() + changes);
  // The first change copies the shared object: the window's store goes on reading it.
  for (const auto& batch : snapshot.batches) store.apply(*batch);
  if (snapshot.updated) store.put_updated(*snapshot.updated);
  store.prepare_lookup();  // made here, not on the window's next lookup
  store.folded_through_ = snapshot.through;
  return store;
}

void CurationStore::adopt_fold(CurationStore&& folded) {
  // Refuses a fold of another store, and one that holds nothing newer than the document already
  // has.
  if (folded.lineage_ != lineage_ || folded.folded_through_ <= folded_through_) return;
  doc_ = std::move(folded.doc_);
  index_ = std::move(folded.index_);
  index_stale_ = folded.index_stale_;
  removed_ = std::move(folded.removed_);
  folded_through_ = folded.folded_through_;
  // Batches are held in rising order, so the folded ones are at the front. With 1 to 5 waiting and
  // a fold through 3, batches 4 and 5 stay.
  const auto held = std::find_if(batches_.begin(), batches_.end(),
                                 [&](const auto& b) { return b->number > folded_through_; });
  batches_.erase(batches_.begin(), held);
  waiting_.drop_through(folded_through_);
  // The texts can go only when the table is empty: a slot last written by batch 4 may still view
  // its alias in the text of batch 2.
  if (waiting_.empty()) waiting_texts_.clear();
  count_stale_ = true;
}

std::size_t CurationStore::pending_batches() const { return batches_.size(); }

// Each slot adds what it changes in the stored count: +1 for a new alias, 0 for a replaced entry
// or the removal of an absent one, -1 for the removal of a stored one. The sum may be negative,
// hence the signed type.
void CurationStore::recount_waiting() const {
  waiting_count_ = 0;
  waiting_.for_each([&](const WaitingEntries::Slot& w) {
    waiting_count_ +=
        std::ptrdiff_t(w.entry != nullptr) - std::ptrdiff_t(stored_entry(w.alias) != nullptr);
  });
  count_stale_ = false;
}

// These are dropped together because the slots point into the batches' entries and alias texts.
void CurationStore::forget_waiting() const {
  batches_.clear();
  waiting_.clear();
  waiting_texts_.clear();
  waiting_count_ = 0;
  count_stale_ = false;
  waiting_updated_.reset();
}

void CurationStore::settle() const {
  if (batches_.empty() && !waiting_updated_) return;
  // Only the waiting state and the object change, as any change of the store would.
  auto& self = const_cast<CurationStore&>(*this);
  for (const auto& batch : batches_) self.apply(*batch);
  if (waiting_updated_) self.put_updated(*waiting_updated_);
  // Makes adopt_fold() refuse a fold from an earlier snapshot, which would otherwise put an older
  // document in place of this one.
  if (!batches_.empty()) self.folded_through_ = batches_.back()->number;
  // Comes last, as apply() copies the entries out of the batches' pools.
  forget_waiting();
}

CurationStore load_curation_data(const QString& path, KeepUnreadable keep) {
  CurationStore store;
  json::Document doc;
  const json::ReadResult read = json::read_object_file(path, doc);
  if (read.status != json::ReadStatus::Ok) {
    // A missing file is the normal empty start; only one that exists but cannot be read is kept
    // aside.
    if (keep == KeepUnreadable::Yes && read.status != json::ReadStatus::Missing)
      store.kept_aside_ = keep_unreadable_file(path);
    return store;
  }
  store.adopt(doc);
  return store;
}

// Text that fails to parse or is not an object gives an empty store.
CurationStore curation_store_from_text(std::string_view text) {
  CurationStore store;
  json::Document doc;
  if (json::parse(text, doc).failed || !doc.IsObject()) return store;
  store.adopt(doc);
  return store;
}

void CurationStore::adopt(json::Document& doc) {
  auto& a = doc.GetAllocator();
  // Done before any member is looked up, so that a repeated `tracks` or `version` already has its
  // last value.
  collapse_repeated_members(doc, a);
  if (!json::member(doc, "version")) json::set_member(doc, "version", json::Value(1), a);
  json::Value* t = json::member(doc, "tracks");
  if (!t || !t->IsObject())
    json::set_member(doc, "tracks", json::Value(rapidjson::kObjectType), a);
  else
    collapse_repeated_members(*t, a);
  // A new document, so holders of the old one keep it unchanged. The content is swapped out of
  // `doc`, which is left without it.
  doc_ = std::make_shared<json::Document>();
  doc_->Swap(doc);
  index_stale_ = true;
  removed_.clear();
  forget_waiting();
}

Result<void> save_curation_data(CurationStore& store, const QString& path) {
  json::Document& doc = store.document_for_change();
  // Set after the waiting changes have settled, so that a waiting older time cannot replace it.
  // The new time stays in the store even when the write fails.
  json::set_member(doc, "updated", json::make_string(local_timestamp_now(), doc.GetAllocator()),
                   doc.GetAllocator());
  return write_json_atomic(path, doc);
}

std::string curation_file_text(CurationStore& store) {
  store.set_updated(local_timestamp_now());
  return json::dump(store.document());
}

// Stores the status as given, so callers check it first. A record without a title or creator gets
// an empty text there, not a missing member.
json::Value make_curation_entry(const Record& record, std::string_view status,
                                std::string_view updated, json::Allocator& a) {
  json::Value entry(rapidjson::kObjectType);
  entry.AddMember("status", json::make_string(status, a), a);
  entry.AddMember("title", json::make_string(field_text(record, "title"), a), a);
  entry.AddMember("creator", json::make_string(field_text(record, "creator"), a), a);
  entry.AddMember("updated", json::make_string(updated, a), a);
  return entry;
}

// The first alias whose entry has an allowed status decides. Entries that are no object or have an
// unknown status are passed over, and the record's own field counts only when no alias decided.
std::string_view curation_status(const CurationStore& store, const Record& record,
                                 const std::vector<std::string>& aliases) {
  for (const std::string& alias : aliases) {
    const json::Value* e = store.entry(alias);
    if (!e || !e->IsObject()) continue;
    if (const std::string status = trimmed_status(*e); is_curation_status(status))
      return normalized_curation_status(status);
  }
  const std::string own(trim_view(field_text(record, "curation_status")));
  return normalized_curation_status(own);
}

std::string_view curation_status(const CurationStore& store, const Record& record) {
  // Without entries the aliases cannot matter, and hashing them is the costly part.
  if (store.size() == 0) return curation_status(store, record, {});
  return curation_status(store, record, record_identity_aliases(record));
}

CurationMergeResult merge_curation_from_records(CurationStore& store,
                                                const std::vector<Record*>& records,
                                                json::Allocator& allocator, const QString& path) {
  // One buffer for all records: the reference handed out is good until the next call, and the
  // merge uses it only for the record it is working on.
  std::vector<std::string> aliases;
  return merge_curation_from_records(
      store, records, allocator, path,
      [&aliases](const Record* r) -> const std::vector<std::string>& {
        aliases = record_identity_aliases(*r);
        return aliases;
      });
}

// Works in two directions: a record marked favourite or reject writes its mark into the store, any
// other record takes the mark the store has for it.
CurationMergeResult merge_curation_from_records(CurationStore& store,
                                                const std::vector<Record*>& records,
                                                json::Allocator& allocator, const QString& path,
                                                const AliasLookup& aliases_of) {
  CurationMergeResult result;
  const std::string now = local_timestamp_now();
  // Holds the entries while they are made; put_entry() copies each into the store's own document.
  json::Document scratch;
  for (Record* record : records) {
    const std::string own(trim_view(field_text(*record, "curation_status")));
    const std::vector<std::string>& aliases = aliases_of(record);
    if (own == kFavorite || own == kReject) {
      const json::Value entry = make_curation_entry(*record, own, now, scratch.GetAllocator());
      for (const std::string& alias : aliases) {
        const json::Value* existing = store.entry(alias);
        // An entry with the same status keeps its old time and texts, so merging again changes
        // nothing and writes no file.
        if (existing && existing->IsObject() && json::text_member(*existing, "status") == own)
          continue;
        store.set_entry(alias, entry);
        result.changed = true;
      }
      continue;
    }
    const std::string_view status = curation_status(store, *record, aliases);
    if (status != kNeutral)
      json::set_member(*record, "curation_status", json::make_string(status, allocator), allocator);
  }
  // Marks copied only into records do not count here: the file is written for changes of the store
  // alone.
  if (!result.changed) return result;
  // On a failed write `changed` stays true and `saved` false, and the store keeps the new entries
  // in memory.
  if (const Result<void> saved = save_curation_data(store, path); saved)
    result.saved = true;
  else
    result.error = saved.error();
  return result;
}

}  // namespace sonvale
