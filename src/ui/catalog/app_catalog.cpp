// Loading the catalog into the window and the shared catalog write.
#include "ui_shell/music_library_app.h"

#include "catalog/runtime_fields.h"
#include "foundation/build_constants.h"
#include "foundation/paths.h"
#include "table/catalog_table_model.h"

namespace sonvale {

void MusicLibraryApp::load_records() {
  CatalogLoad load = load_catalog(paths()->JSON_PATH);
  if (!load.ok()) {
    // The records in memory stay as they were; nothing is written.
    dialogs().show_error(APP_NAME, catalog_problem_message(load, lang, t("missing_json")));
    return;
  }
  curation = load_curation_data(paths()->CURATION_PATH);
  // The table holds pointers into the old catalog: empty it before the catalog goes.
  visible_records.clear();
  if (table_model) table_model->refresh();
  record_keys.clear();
  sort_keys.clear();
  catalog = std::move(load.catalog);
  records = catalog.records;
  enrich_runtime_fields();
  record_keys.prepare(records);
  merge_curation_from_records(curation, records, catalog.document->GetAllocator(), paths()->CURATION_PATH,
                              [this](const Record* r) -> const std::vector<std::string>& {
                                return record_keys.aliases(r);
                              });
  build_search_index();
  apply_filter();
}

void MusicLibraryApp::enrich_runtime_fields() {
  if (!catalog.document) return;
  sonvale::enrich_runtime_fields(records, catalog.document->GetAllocator(), lang, paths()->ROOT);
}

Record* MusicLibraryApp::record_by_identity(const std::string& key) const {
  for (Record* r : records) {
    const auto& aliases = record_keys.aliases(r);
    if (std::find(aliases.begin(), aliases.end(), key) != aliases.end()) return r;
  }
  return nullptr;
}

CatalogWriteResult MusicLibraryApp::write_manifest_records(const std::vector<const Record*>& list) {
  return CatalogStore().write_manifest_records(list);
}

}  // namespace sonvale
