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

// Their names, in the order a record that lacks them gets them. A catalog loaded with these as
// its in-memory fields (load_catalog) has room for them in every record.
inline constexpr std::array<const char*, 7> kRuntimeFields{
    "added_at",        "license_risk",           "license_risk_reason",
    "track_structure", "track_structure_reason", "loudness_hint",
    "loudness_reason"};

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
