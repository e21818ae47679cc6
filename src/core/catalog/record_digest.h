#pragma once
// What the catalog file said for each record, as 64-bit digests, so that a reload can tell the
// few records a rewrite changed from the many it left alone without holding the old text.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/catalog/catalog_store.h"

namespace sonvale {

// Made once per full read, before anything in memory changes a record, and never changed
// afterwards: workers share it while the event loop changes the records.
struct CatalogDigests {
  std::vector<std::uint64_t> records;  // one per entry of Catalog::records
};

// The digest of a value as read: types, member names and order, texts and exact numbers. Two
// reads of the same text with the same ParseOptions give the same digest.
std::uint64_t value_digest(const json::Value& value);

// The digests of a catalog just read, computed on all cores.
std::shared_ptr<const CatalogDigests> digest_catalog(const Catalog& catalog);

}  // namespace sonvale
