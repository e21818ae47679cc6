#pragma once
// Changing curation marks: one record's mark in the store and in its own field, the history
// entries of undo and redo, and carrying marks into a catalog document by alias.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/catalog/catalog_store.h"
#include "core/catalog/curation_store.h"
#include "core/catalog/record.h"
#include "core/foundation/json_io.h"

namespace sonvale {

// One record whose status an action changed, keyed by its identity.
struct CurationChange {
  std::string identity;
  std::string old_status;
  std::string new_status;
  bool operator==(const CurationChange&) const = default;
};
// A history action: the records one curation step actually changed, in order.
using CurationAction = std::vector<CurationChange>;

// Sets the mark of `record` (whose aliases are given): neutral removes the store entries under
// every alias and the record's `curation_status`; favourite and reject write one entry per
// alias (with the record's title and creator and `updated`) and set the field. The field is
// allocated with `allocator`, the record's document allocator.
void set_record_curation(CurationStore& store, Record& record,
                         const std::vector<std::string>& aliases, std::string_view status,
                         std::string_view updated, json::Allocator& allocator);

// One record of a batch of marks: the record, its aliases and the status it gets.
struct RecordMark {
  Record* record = nullptr;
  const std::vector<std::string>* aliases = nullptr;
  std::string_view status;
};
// What a neutral mark leaves of a record's own `curation_status`: no member, or a null in its
// place. The window reads its records with room for the mark (null when the file has none) and
// keeps that room, so that marking them again sets each in place instead of growing it.
enum class NeutralField { Remove, Null };
// Sets the marks of many records as set_record_curation does, in order (a later record wins a
// shared alias), as one batch of the store. True when no two records of the batch share an
// alias: each record's status is then its own mark.
bool set_records_curation(CurationStore& store, const std::vector<RecordMark>& marks,
                          std::string_view updated, json::Allocator& allocator,
                          NeutralField neutral = NeutralField::Remove);

// Alias -> status of the changed records; a later record wins for a shared alias.
using CurationMarks = std::unordered_map<std::string, std::string>;

// Writes the marks into a catalog document: each record takes the status of the first of its
// aliases found in `marks` (neutral removes `curation_status`), so records sharing a
// title/creator or page alias change with it. Sets `last_gui_edit` to `now`. Returns the number
// of records that took a mark.
std::size_t apply_curation_status_to_document(json::Document& doc, const CurationMarks& marks,
                                              std::string_view now);

// Writes into a catalog document the status each record has now, so that no record takes
// another's mark. `changed` holds identity -> status of the records the change set (as the
// window has them); every other record that shares an alias with one of them takes what
// `curation_status` gives for it from `store`: the mark of its own first alias with an entry,
// else its own field. Neutral removes `curation_status`. Sets `last_gui_edit` to `now`; returns
// the number of records written. `store` is only read (its lookup is built first), so it may be
// a copy the worker owns.
std::size_t write_store_status_to_document(json::Document& doc, const CurationStore& store,
                                           const CurationMarks& changed, std::string_view now);

// The same change record by record, for CatalogStore::rewrite_records: the first read collects
// the aliases of the changed records, the second writes each record's status. `store` and
// `changed` must outlive the rewrite.
RecordwiseChange store_status_change(const CurationStore& store, const CurationMarks& changed,
                                     std::string_view now);

// Every alias of the records a curation save changed.
using CurationAliases = std::unordered_set<std::string>;
// Adds the aliases of a record (`aliases`, its identity first) to `touched` when the save
// changed it.
void note_changed_aliases(const std::vector<std::string>& aliases, const CurationMarks& changed,
                          CurationAliases& touched);
// The status a curation save writes into a catalog record (whose aliases are given): the
// changed status for one of the changed records, what `curation_status` gives from `store` for
// a record sharing an alias with one of them (in `touched`), nothing for the others, which
// stay as they are.
std::optional<std::string_view> saved_curation_status(const CurationStore& store,
                                                      const Record& record,
                                                      const std::vector<std::string>& aliases,
                                                      const CurationMarks& changed,
                                                      const CurationAliases& touched);

}  // namespace sonvale
