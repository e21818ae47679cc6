#pragma once
// A reload that takes in only the records a rewrite changed. Nearly every rewrite (a generator
// rerun, a curation save) leaves nearly every record as it was; reading the whole catalog again
// would hold the old one and the new one in memory at once. Instead the worker streams the new
// file, compares each record with what the old file said (CatalogDigests) and hands the event
// loop the few changed records, ready to be put in place of the old ones at the same address.

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/catalog/curation_store.h"
#include "core/catalog/record_digest.h"
#include "core/session/catalog_reload.h"
#include "core/session/session.h"
#include "core/table/table_state.h"

namespace sonvale {

// More changed records than this go the whole read's way: the swap on the event loop copies
// each changed record and refreshes its row, and must stay short.
inline constexpr std::size_t kMaxPatchedRecords = 1000;

struct CatalogPatch {
  struct Change {
    std::size_t index = 0;     // in Catalog::records
    std::uint64_t digest = 0;  // what the file says for it now
    std::string identity;
    std::vector<std::string> aliases;
    std::string search_text;
  };
  // The digests the patch was made against: it fits only the catalog that still holds them.
  std::shared_ptr<const CatalogDigests> base;
  // The root's members as in the new file, "records" holding the changed records (with their
  // in-memory fields and curation merged) in the order of `changes`.
  std::unique_ptr<json::Document> document;
  std::vector<Change> changes;
  CurationStore curation;  // read again, with the changed records' own marks merged in
  QString lang;
};

// The patch, or nothing when only the whole read is right: the file is missing or not readable
// as a stream, the number of records differs, an entry is not an object, more than
// kMaxPatchedRecords records changed, or a record's file was renamed to a variant on disk (the
// whole read adopts the variant's path, and the path is part of the record's aliases). The
// in-memory fields of unchanged records stay as they were computed.
std::optional<CatalogPatch> prepare_catalog_patch(const CatalogReadInputs& in,
                                                  std::shared_ptr<const CatalogDigests> base);

// What a reload read: a patch when one fits, else the whole catalog.
struct CatalogReload {
  std::optional<CatalogPatch> patch;
  PreparedCatalog full;
};
CatalogReload prepare_reload(const CatalogReadInputs& in,
                             std::shared_ptr<const CatalogDigests> base);

// Puts the patch into the session's catalog on the event loop: each changed record replaced in
// place (same address), the root's other members (added, changed, gone, in the file's order),
// the digests and the curation store taken over, and the table's search texts and sort keys brought
// up to date for those records (the order stays valid when no changed record's key in the sort
// column moved); the session announces the changed catalog when records changed. Returns the
// changed records with every record sharing an alias with them; nothing, and nothing changed, when
// the patch no longer fits: another catalog is loaded, the language changed, or a changed record's
// identity or aliases differ from the record in memory (then keys, index and order would all
// follow, which only the whole read does).
std::optional<std::vector<Record*>> apply_catalog_patch(Session& session, CatalogPatch&& patch,
                                                        TableState& table, const TableContext& ctx);

}  // namespace sonvale
