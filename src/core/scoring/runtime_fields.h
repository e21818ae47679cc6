#pragma once
// The fields that exist only in memory: the normalized `added_at` and the licence, structure
// and loudness labels with their reasons, in the current language. No catalog write carries
// them, because every writer starts again from the file.

#include <QString>
#include <array>
#include <vector>

#include "core/catalog/catalog_store.h"
#include "core/catalog/record.h"

namespace sonvale {

// The runtime labels and their reasons, in the person's language.
inline constexpr std::array<const char*, 6> kRuntimeLabels{
    "license_risk",           "license_risk_reason", "track_structure",
    "track_structure_reason", "loudness_hint",       "loudness_reason"};

// What every record of the window's catalog has room for when it is read (load_catalog), in the
// order a record that lacks them gets them: the runtime fields, and the curation mark, which
// one click may set on thousands of records at once; a record read without a mark would
// otherwise move all its members to a larger list then, in a pool that never gives the old one
// back. A mark not in the file is null, which every reader takes for no mark.
inline constexpr std::array<const char*, kRuntimeLabels.size() + 2> kInMemoryMembers = [] {
  std::array<const char*, kRuntimeLabels.size() + 2> members{"added_at"};
  for (std::size_t i = 0; i < kRuntimeLabels.size(); ++i) members[i + 1] = kRuntimeLabels[i];
  members.back() = "curation_status";
  return members;
}();

// Sets the runtime fields on every record; `allocator` is the records' document allocator
// and `root` the working folder (for the file date behind a missing `added_at`).
void enrich_runtime_fields(const std::vector<Record*>& records, json::Allocator& allocator,
                           const QString& lang, const QString& root);
// The same with the texts taken from `texts` and only the members (the first time a field is
// added) from `members`.
void enrich_runtime_fields(const std::vector<Record*>& records, json::Allocator& members,
                           json::Allocator& texts, const QString& lang, const QString& root);
// The fields of a loaded catalog, their texts in a fresh `runtime_texts` pool; the previous
// pool is dropped once no record points into it any more.
void enrich_runtime_fields(Catalog& catalog, const QString& lang, const QString& root);

}  // namespace sonvale
