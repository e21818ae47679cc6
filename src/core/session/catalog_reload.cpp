#include "core/session/catalog_reload.h"

#include "core/catalog/local_file_resolution.h"
#include "core/catalog/record_digest.h"
#include "core/foundation/json_io.h"
#include "core/scoring/runtime_fields.h"

namespace sonvale {

namespace {

// A record whose file was renamed (a compressed variant beside it) takes the variant's path, in
// memory and in the catalog, before anything shows or tests the file. A failed write leaves the
// new path in memory; the next load tries again.
void adopt_local_path_variants(Catalog& catalog, const QString& root, const QString& json_path) {
  FileExistenceCache files;
  CatalogStore store(json_path);
  for (Record* r : catalog.records) {
    if (!truthy(json::member(*r, "local_path"))) continue;
    const LocalPathResolution found = resolve_record_local_path(*r, root, &files);
    if (!found.adopt) continue;
    const std::string before =
        adopt_record_local_path(*r, found.path, root, catalog.document->GetAllocator());
    (void)persist_record_path_update(store, before, *r);
  }
}

}  // namespace

PreparedCatalog prepare_catalog(const CatalogReadInputs& in) {
  PreparedCatalog out;
  out.lang = in.lang;
  out.load = load_catalog(in.json_path, kInMemoryMembers);
  if (!out.load.ok()) return out;
  Catalog& catalog = out.load.catalog;
  // Before anything in memory changes a record: the digests say what the file holds.
  catalog.digests = digest_catalog(catalog);
  out.curation = load_curation_data(in.curation_path, KeepUnreadable::Yes);
  adopt_local_path_variants(catalog, in.root, in.json_path);
  enrich_runtime_fields(catalog, in.lang, in.root);
  out.keys.prepare(catalog.records);
  merge_curation_from_records(
      out.curation, catalog.records, catalog.document->GetAllocator(), in.curation_path,
      [&](const Record* r) -> const std::vector<std::string>& { return out.keys.aliases(r); });
  out.curation.prepare_lookup();
  const TableContext cells = TableContext::make(in.lang, in.profile_key, in.thresholds, in.root,
                                                &out.curation, &out.keys, nullptr);
  out.search_index = build_search_index(catalog.records, cells);
  out.identity_index = AliasIndex(catalog.records, out.keys);
  if (!in.sort_key.empty() && !sort_key_depends_on_files(in.sort_key)) {
    out.sorted_records = catalog.records;
    sort_table_records(out.sorted_records, in.sort_key, in.sort_reverse, cells, &out.sort_keys);
    out.sort_key = in.sort_key;
    out.sort_reverse = in.sort_reverse;
    out.profile_key = in.profile_key;
  }
  return out;
}

}  // namespace sonvale
