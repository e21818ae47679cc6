#pragma once
// The fields that exist only in memory: the normalized `added_at` and the licence, structure
// and loudness labels with their reasons, in the current language. No catalog write carries
// them, because every writer starts again from the file.

#include "catalog/record.h"

#include <QString>

#include <vector>

namespace sonvale {

// Sets the runtime fields on every record; `allocator` is the records' document allocator
// and `root` the working folder (for the file date behind a missing `added_at`).
void enrich_runtime_fields(const std::vector<Record*>& records, json::Allocator& allocator,
                           const QString& lang, const QString& root);

}  // namespace sonvale
