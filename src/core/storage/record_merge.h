#pragma once
// Long storage work (an encode, a download) runs without the catalog lock; what it changed in a
// record is merged afterwards into a fresh read of the catalog, under the lock, so that
// everything other operations wrote meanwhile survives.

#include <functional>
#include <string>
#include <vector>

#include "core/catalog/catalog_store.h"
#include "core/catalog/record.h"
#include "core/foundation/result.h"

namespace sonvale {

// The fields one operation set and removed in one record, found by the identity the record
// had when the operation began.
struct RecordChange {
  RecordChange();
  explicit RecordChange(std::string identity_before);

  std::string identity;
  json::Document fields;             // an object: members set, in this order
  std::vector<std::string> removed;  // members removed

  void set(std::string_view name, json::Value value);
  void set_text(std::string_view name, const QString& value);
};

struct MergeReport {
  std::vector<std::string> missing;  // identities no longer in the catalog (deleted meanwhile)
};

using DocumentChange = std::function<void(json::Document& doc)>;

// Applies each change to the first fresh record with its identity; a record deleted meanwhile
// stays deleted. `also` may change the catalog's own members in the same write.
Result<MergeReport> merge_record_changes(CatalogStore& store,
                                         const std::vector<const RecordChange*>& changes,
                                         const DocumentChange& also = {});

// The change applied to one record (removals first, then the fields in order).
void apply_record_change(Record& record, const RecordChange& change, json::Allocator& allocator);

}  // namespace sonvale
