// Loading the catalog into the window and the shared catalog write.
#include "ui_shell/music_library_app.h"

#include "catalog/local_file_resolution.h"
#include "catalog/runtime_fields.h"
#include "foundation/app_log.h"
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
  // The table holds pointers into the old catalog: empty it before the catalog goes.
  visible_records.clear();
  if (table_model) table_model->refresh();
  sort_keys.clear();
  sorted_records.clear();
  sorted_records_valid = false;
  session_->adopt_catalog(std::move(load.catalog), load_curation_data(paths()->CURATION_PATH, KeepUnreadable::Yes));
  adopt_local_path_variants();
  enrich_runtime_fields();
  record_keys.prepare(records);
  merge_curation_from_records(curation, records, catalog.document->GetAllocator(), paths()->CURATION_PATH,
                              [this](const Record* r) -> const std::vector<std::string>& {
                                return record_keys.aliases(r);
                              });
  build_search_index();
  apply_filter();
  // After the filter's count, so the person sees it.
  if (!curation.kept_aside().isEmpty()) {
    append_app_log(QStringLiteral("Kurationsdatei unlesbar, aufbewahrt als %1").arg(curation.kept_aside()));
    set_status(text_filled(lang, "curation_file_kept_aside", {{"path", curation.kept_aside()}}));
  }
}

// A record whose file was renamed (a compressed variant beside it) takes the variant's path, in
// memory and in the catalog, before anything shows or tests the file.
void MusicLibraryApp::adopt_local_path_variants() {
  FileExistenceCache files;
  CatalogStore store;
  const QString root = paths()->ROOT;
  for (Record* r : records) {
    if (!truthy(json::member(*r, "local_path"))) continue;
    const LocalPathResolution found = resolve_record_local_path(*r, root, &files);
    if (!found.adopt) continue;
    const std::string before = adopt_record_local_path(*r, found.path, root, catalog.document->GetAllocator());
    session_->identity_changed(r);
    // A failed write leaves the new path in memory; the next load tries again.
    (void)persist_record_path_update(store, before, *r);
  }
}

void MusicLibraryApp::enrich_runtime_fields() {
  if (!catalog.document) return;
  sonvale::enrich_runtime_fields(records, catalog.document->GetAllocator(), lang, paths()->ROOT);
}

Record* MusicLibraryApp::record_by_identity(const std::string& key) const {
  return session_->record_by_identity(key);
}

CatalogWriteResult MusicLibraryApp::write_manifest_records(const std::vector<const Record*>& list) {
  return CatalogStore().write_manifest_records(list);
}

}  // namespace sonvale
