/*
 * Collects the edits of one operation in a RecordChange and later replays them on the catalog
 * inside a single store rewrite. The records are indexed by identity once, each change is applied
 * to its match or reported as missing, and the caller's extra document edit runs last.
 */
#include "core/storage/record_merge.h"

#include <unordered_map>

namespace sonvale {

// A new json::Document holds null; it must be an object before members can be added.
RecordChange::RecordChange() { fields.SetObject(); }

RecordChange::RecordChange(std::string identity_before) : identity(std::move(identity_before)) {
  fields.SetObject();
}

// A value that owns memory must be built with the allocator of `fields`, as set_text does; a plain
// number needs none.
void RecordChange::set(std::string_view name, json::Value value) {
  json::set_member(fields, name, std::move(value), fields.GetAllocator());
}

void RecordChange::set_text(std::string_view name, const QString& value) {
  set(name, json::make_string(value.toStdString(), fields.GetAllocator()));
}

// A name both removed and set ends up set. Values are copied into `allocator`, which must be that
// of the record's document, because the record outlives the change.
void apply_record_change(Record& record, const RecordChange& change, json::Allocator& allocator) {
  for (const std::string& name : change.removed) json::remove_member(record, name);
  for (const auto& member : change.fields.GetObject())
    json::set_member(record, json::text(member.name), json::deep_copy(member.value, allocator),
                     allocator);
}

Result<MergeReport> merge_record_changes(CatalogStore& store,
                                         const std::vector<const RecordChange*>& changes,
                                         const DocumentChange& also) {
  MergeReport report;
  const Result<void> written = store.rewrite([&](json::Document& doc, QString&) {
    // Starts the list afresh, so a repeated run of this callback would not report an identity
    // twice.
    report.missing.clear();
    // try_emplace keeps the first record of a duplicated identity. The index is built before any
    // change is applied, so edits to a record do not affect later lookups.
    std::unordered_map<std::string, Record*> by_identity;
    for (Record* record : catalog_records(doc))
      by_identity.try_emplace(record_identity(*record), record);
    for (const RecordChange* change : changes) {
      const auto found = by_identity.find(change->identity);
      if (found == by_identity.end()) {
        report.missing.push_back(change->identity);
        continue;
      }
      apply_record_change(*found->second, *change, doc.GetAllocator());
    }
    // Runs after the last use of the record pointers, so it may rearrange the document.
    if (also) also(doc);
    return true;
  });
  if (!written) return failure(written.error());
  return report;
}

}  // namespace sonvale
