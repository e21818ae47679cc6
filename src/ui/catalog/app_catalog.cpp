// Loading the catalog into the window and the shared catalog write.
#include <QScrollBar>
#include <QTableView>
#include <tuple>

#include "core/foundation/app_log.h"
#include "core/foundation/build_constants.h"
#include "core/foundation/paths.h"
#include "core/jobs/off_loop_release.h"
#include "core/scoring/runtime_fields.h"
#include "core/session/catalog_reload.h"
#include "ui/table/catalog_table_model.h"
#include "ui/ui_shell/music_library_app.h"

namespace sonvale {

CatalogReadInputs MusicLibraryApp::catalog_read_inputs() const {
  const auto at = paths();
  return {at->JSON_PATH,
          at->CURATION_PATH,
          at->ROOT,
          session_->lang(),
          catalog_table_->state().quality_profile_key,
          QualityThresholds::from_settings(session_->settings().map()),
          catalog_table_->state().sort_key,
          catalog_table_->state().sort_reverse};
}

void MusicLibraryApp::load_records() {
  adopt_prepared_catalog(prepare_catalog(catalog_read_inputs()));
}

// The catalog is read, enriched and indexed on the queue's worker; the window only swaps the
// result in. A read that began before a mark changed memory is out of date: it is read again
// (the mark's save is queued ahead of the new read).
void MusicLibraryApp::reload_records(std::function<void()> then) {
  auto prepared = std::make_shared<PreparedCatalog>();
  const quint64 changes = session_->change_count();
  jobs_->enqueue(
      t("loading"),
      [prepared, in = catalog_read_inputs()](JobContext&) -> Result<void> {
        *prepared = prepare_catalog(in);
        return {};
      },
      [this, prepared, changes, then = std::move(then)](const Result<void>&) mutable {
        if (session_->change_count() != changes) {
          reload_records(std::move(then));
          return;
        }
        adopt_prepared_catalog(std::move(*prepared));
        if (then) then();
      });
}

void MusicLibraryApp::adopt_prepared_catalog(PreparedCatalog&& prepared) {
  if (!prepared.load.ok()) {
    // The records in memory stay as they were; nothing is written.
    dialogs().show_error(
        APP_NAME, catalog_problem_message(prepared.load, session_->lang(), t("missing_json")));
    return;
  }
  // The selection, the row with the cursor and the scroll position survive the swap.
  std::vector<std::string> selected;
  for (Record* r : catalog_table_->selected_records())
    selected.push_back(session_->record_keys().identity(r));
  const QModelIndex current = ui_.tree ? ui_.tree->currentIndex() : QModelIndex();
  const Record* current_record =
      current.isValid() ? catalog_table_->record_for_item(QString::number(current.row())) : nullptr;
  const std::string focus =
      current_record ? session_->record_keys().identity(current_record) : std::string();
  const QPoint scroll = ui_.tree ? QPoint(ui_.tree->horizontalScrollBar()->value(),
                                          ui_.tree->verticalScrollBar()->value())
                                 : QPoint();
  // The table holds pointers into the old catalog: empty it before the catalog goes.
  TableState& table = catalog_table_->state();
  table.visible_records.clear();
  if (ui_.table_model) ui_.table_model->refresh();
  // The old keys, order and search texts are freed on a worker, as the old catalog is.
  release_off_loop(std::make_tuple(std::move(table.sort_keys), std::move(table.sorted_records),
                                   std::move(table.search_index)));
  table.sort_keys = SortKeyCache();
  table.sorted_records.clear();
  table.sorted_records_valid = false;
  session_->adopt_catalog(std::move(prepared.load.catalog), std::move(prepared.curation),
                          std::move(prepared.keys), std::move(prepared.identity_index));
  table.search_index = std::move(prepared.search_index);
  if (prepared.lang != session_->lang()) {
    // The language changed while the catalog was read.
    enrich_runtime_fields();
    catalog_table_->build_search_index();
  } else if (!prepared.sort_key.empty() && prepared.sort_key == table.sort_key &&
             prepared.sort_reverse == table.sort_reverse &&
             prepared.profile_key == table.quality_profile_key) {
    // Sorted on the worker the way the table still sorts.
    table.sorted_records = std::move(prepared.sorted_records);
    table.sort_keys = std::move(prepared.sort_keys);
    table.sorted_records_valid = true;
  }
  catalog_table_->apply_filter();
  if (!selected.empty()) catalog_table_->select_records_by_keys(selected, focus);
  if (ui_.tree) {
    // The scroll bars' ranges follow the new rows only at the next layout pass: lay out now.
    ui_.tree->doItemsLayout();
    ui_.tree->horizontalScrollBar()->setValue(scroll.x());
    ui_.tree->verticalScrollBar()->setValue(scroll.y());
  }
  // After the filter's count, so the person sees it.
  if (!session_->curation().kept_aside().isEmpty()) {
    append_app_log(QStringLiteral("Kurationsdatei unlesbar, aufbewahrt als %1")
                       .arg(session_->curation().kept_aside()));
    set_status(text_filled(session_->lang(), "curation_file_kept_aside",
                           {{"path", session_->curation().kept_aside()}}));
  }
}

void MusicLibraryApp::enrich_runtime_fields() {
  sonvale::enrich_runtime_fields(session_->catalog(), session_->lang(), paths()->ROOT);
}

Record* MusicLibraryApp::record_by_identity(const std::string& key) const {
  return session_->record_by_identity(key);
}

Result<void> MusicLibraryApp::write_manifest_records(const std::vector<const Record*>& list) {
  return CatalogStore().write_manifest_records(list);
}

}  // namespace sonvale
