#include "core/catalog/curation_marks.h"

#include <QThread>
#include <QtConcurrent>
#include <algorithm>
#include <memory>
#include <optional>

#include "core/catalog/catalog_store.h"
#include "core/foundation/parallel.h"

namespace sonvale {

void set_record_curation(CurationStore& store, Record& record,
                         const std::vector<std::string>& aliases, std::string_view status,
                         std::string_view updated, json::Allocator& allocator) {
  set_records_curation(store, {{&record, &aliases, status}}, updated, allocator);
}

namespace {

// The store entry of each mark, null for a neutral one. Made on all cores, each chunk in a
// document of its own, as its array: the store keeps the documents, and the entries in them
// stay where they are.
std::vector<const json::Value*> entries_of(const std::vector<RecordMark>& marks,
                                           std::string_view updated,
                                           std::vector<json::Document>& pools) {
  constexpr std::size_t kChunk = 1024;
  pools.resize((marks.size() + kChunk - 1) / kChunk);
  std::vector<const json::Value*> entries(marks.size(), nullptr);
  parallel_chunks(marks.size(), kChunk, [&](std::size_t begin, std::size_t end) {
    json::Document& pool = pools[begin / kChunk];
    pool.SetArray();
    pool.Reserve(rapidjson::SizeType(end - begin), pool.GetAllocator());  // never moves
    for (std::size_t i = begin; i < end; ++i) {
      if (normalized_curation_status(marks[i].status) == kNeutral) continue;
      pool.PushBack(
          make_curation_entry(*marks[i].record, marks[i].status, updated, pool.GetAllocator()),
          pool.GetAllocator());
      entries[i] = &pool[pool.Size() - 1];
    }
  });
  return entries;
}

// Each record's own `curation_status`. A record read with room for the mark (its place held,
// or a mark of its own) changes in place without the allocator, since a status fits inside its
// value: those go on all cores; the few that need a new member follow here. A record marked
// twice in one batch takes its marks in order, so unless the records are `distinct` one thread
// does all.
void set_status_fields(const std::vector<RecordMark>& marks,
                       const std::vector<const json::Value*>& entries, bool distinct,
                       NeutralField neutral, json::Allocator& allocator) {
  std::vector<std::uint8_t> later(marks.size(), 0);
  const std::size_t chunk = distinct ? 2048 : std::max<std::size_t>(marks.size(), 1);
  parallel_chunks(marks.size(), chunk, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      Record& record = *marks[i].record;
      json::Value* field = json::member(record, "curation_status");
      if (!entries[i]) {
        if (field && neutral == NeutralField::Null)
          field->SetNull();
        else if (field)
          json::remove_member(record, "curation_status");
      } else if (field && marks[i].status.size() <= json::kInlineTextChars) {
        field->SetString(marks[i].status.data(), rapidjson::SizeType(marks[i].status.size()),
                         allocator);
      } else {
        later[i] = 1;
      }
    }
  });
  for (std::size_t i = 0; i < marks.size(); ++i)
    if (later[i])
      json::set_member(*marks[i].record, "curation_status",
                       json::make_string(marks[i].status, allocator), allocator);
}

}  // namespace

// Neutral removes the entries under every alias and the record's own field (or nulls it); a
// mark writes its entry under every alias and sets the field. The store changes in order, so a
// later record wins a shared alias.
bool set_records_curation(CurationStore& store, const std::vector<RecordMark>& marks,
                          std::string_view updated, json::Allocator& allocator,
                          NeutralField neutral) {
  // The entries stay where they were made: the store keeps their pools with the batch, and
  // the aliases of one record share their entry.
  std::vector<json::Document> pools;
  const std::vector<const json::Value*> entries = entries_of(marks, updated, pools);
  std::vector<std::size_t> first(marks.size() + 1, 0);
  for (std::size_t i = 0; i < marks.size(); ++i) first[i + 1] = first[i] + marks[i].aliases->size();
  std::vector<CurationStore::EntryChange> changes(first.back());
  parallel_chunks(marks.size(), 2048, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      std::size_t at = first[i];
      for (const std::string& alias : *marks[i].aliases) changes[at++] = {alias, entries[i]};
    }
  });
  const bool each_once = store.defer_entries(changes, std::move(pools));
  // A record listed twice would have repeated its aliases, which every record has.
  bool all_have_aliases = true;
  for (std::size_t i = 0; i < marks.size(); ++i) all_have_aliases &= first[i + 1] > first[i];
  set_status_fields(marks, entries, each_once && all_have_aliases, neutral, allocator);
  return each_once;
}

namespace {

// The mark of the first alias found; null when none. Hashing the aliases is the costly part,
// so large catalogs are looked up on several threads (the document is only read here).
std::vector<const std::string*> marks_of(const std::vector<Record*>& records,
                                         const CurationMarks& marks) {
  std::vector<const std::string*> found(records.size(), nullptr);
  const auto look_up = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      for (const std::string& alias : record_identity_aliases(*records[i])) {
        const auto it = marks.find(alias);
        if (it == marks.end()) continue;
        found[i] = &it->second;
        break;
      }
    }
  };
  constexpr std::size_t kChunk = 4096;
  if (records.size() <= kChunk) {
    look_up(0, records.size());
    return found;
  }
  std::vector<std::pair<std::size_t, std::size_t>> chunks;
  for (std::size_t b = 0; b < records.size(); b += kChunk)
    chunks.emplace_back(b, std::min(records.size(), b + kChunk));
  QtConcurrent::blockingMap(
      chunks, [&](const std::pair<std::size_t, std::size_t>& c) { look_up(c.first, c.second); });
  return found;
}

// Runs `work(begin, end)` over slices of `count` items, on several threads when there are many.
template <class Work>
void in_slices(std::size_t count, const Work& work) {
  constexpr std::size_t kChunk = 4096;
  if (count <= kChunk) {
    work(std::size_t(0), count);
    return;
  }
  std::vector<std::pair<std::size_t, std::size_t>> chunks;
  for (std::size_t b = 0; b < count; b += kChunk)
    chunks.emplace_back(b, std::min(count, b + kChunk));
  QtConcurrent::blockingMap(
      chunks, [&](const std::pair<std::size_t, std::size_t>& c) { work(c.first, c.second); });
}

}  // namespace

void note_changed_aliases(const std::vector<std::string>& aliases, const CurationMarks& changed,
                          CurationAliases& touched) {
  if (!aliases.empty() && changed.contains(aliases.front()))
    touched.insert(aliases.begin(), aliases.end());
}

std::optional<std::string_view> saved_curation_status(const CurationStore& store,
                                                      const Record& record,
                                                      const std::vector<std::string>& aliases,
                                                      const CurationMarks& changed,
                                                      const CurationAliases& touched) {
  if (aliases.empty()) return std::nullopt;
  if (const auto own = changed.find(aliases.front()); own != changed.end())
    return normalized_curation_status(own->second);
  if (std::any_of(aliases.begin(), aliases.end(),
                  [&](const std::string& x) { return touched.contains(x); }))
    return curation_status(store, record, aliases);
  return std::nullopt;
}

namespace {

// Neutral is written as no field at all.
void write_curation_field(Record& record, std::string_view status, json::Allocator& allocator) {
  if (status == kNeutral)
    json::remove_member(record, "curation_status");
  else
    json::set_member(record, "curation_status", json::make_string(status, allocator), allocator);
}

}  // namespace

std::size_t write_store_status_to_document(json::Document& doc, const CurationStore& store,
                                           const CurationMarks& changed, std::string_view now) {
  auto& a = doc.GetAllocator();
  const std::vector<Record*> records = catalog_records(doc);
  store.prepare_lookup();
  // Hashing the aliases is the costly part: done on several threads, the document only read.
  std::vector<std::vector<std::string>> aliases(records.size());
  in_slices(records.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) aliases[i] = record_identity_aliases(*records[i]);
  });
  CurationAliases touched;
  for (const auto& list : aliases) note_changed_aliases(list, changed, touched);
  std::vector<std::optional<std::string_view>> status(records.size());
  in_slices(records.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      status[i] = saved_curation_status(store, *records[i], aliases[i], changed, touched);
  });
  std::size_t written = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!status[i]) continue;
    ++written;
    write_curation_field(*records[i], *status[i], a);
  }
  json::set_member(doc, "last_gui_edit", json::make_string(now, a), a);
  return written;
}

RecordwiseChange store_status_change(const CurationStore& store, const CurationMarks& changed,
                                     std::string_view now) {
  auto touched = std::make_shared<CurationAliases>();
  RecordwiseChange change;
  change.begin = [touched, &store] {
    touched->clear();
    store.prepare_lookup();
  };
  // A record's identity is its first alias, and much cheaper: only the changed records' aliases
  // are hashed here.
  change.survey = [touched, &changed](const Record& record) {
    if (changed.contains(record_identity(record)))
      note_changed_aliases(record_identity_aliases(record), changed, *touched);
  };
  change.root = [now = std::string(now)](json::Document& root, QString&) {
    json::set_member(root, "last_gui_edit", json::make_string(now, root.GetAllocator()),
                     root.GetAllocator());
    return true;
  };
  change.record = [touched, &store, &changed](Record& record, json::Allocator& allocator) {
    const std::vector<std::string> aliases = record_identity_aliases(record);
    if (const auto status = saved_curation_status(store, record, aliases, changed, *touched))
      write_curation_field(record, *status, allocator);
  };
  return change;
}

std::size_t apply_curation_status_to_document(json::Document& doc, const CurationMarks& marks,
                                              std::string_view now) {
  auto& a = doc.GetAllocator();
  const std::vector<Record*> records = catalog_records(doc);
  const std::vector<const std::string*> found =
      marks.empty() ? std::vector<const std::string*>(records.size()) : marks_of(records, marks);
  std::size_t changed = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!found[i]) continue;
    ++changed;
    if (normalized_curation_status(*found[i]) == kNeutral)
      json::remove_member(*records[i], "curation_status");
    else
      json::set_member(*records[i], "curation_status", json::make_string(*found[i], a), a);
  }
  json::set_member(doc, "last_gui_edit", json::make_string(now, a), a);
  return changed;
}

}  // namespace sonvale
