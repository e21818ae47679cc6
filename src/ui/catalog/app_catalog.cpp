// Loading the catalog into the window and the shared catalog write.
#include <QScrollBar>
#include <QTableView>
#include <tuple>

#include "core/foundation/app_log.h"
#include "core/foundation/build_constants.h"
#include "core/foundation/paths.h"
#include "core/jobs/off_loop_release.h"
#include "core/scoring/runtime_fields.h"
#include "core/session/catalog_patch.h"
#include "core/session/catalog_reload.h"
#include "ui/table/catalog_table.h"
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

// The catalog is read on the queue's worker; the window only swaps the result in. Most
// rewrites change few records: the worker then hands over just those (a patch), which the
// window puts in place of the old ones; otherwise it reads, enriches and indexes the whole
// catalog. A read that began before a mark changed memory is out of date: it is read again
// (the mark's save is queued ahead of the new read).
void MusicLibraryApp::reload_records(std::function<void()> then) {
  queue_reload(std::move(then), false);
}

void MusicLibraryApp::queue_reload(std::function<void()> then, bool whole) {
  auto read = std::make_shared<CatalogReload>();
  const quint64 changes = session_->change_count();
  std::shared_ptr<const CatalogDigests> base = whole ? nullptr : session_->catalog().digests;
  jobs_->enqueue(
      t("loading"),
      [read, in = catalog_read_inputs(), base = std::move(base)](JobContext&) -> Result<void> {
        *read = prepare_reload(in, base);
        return {};
      },
      [this, read, changes, whole, then = std::move(then)](const Result<void>&) mutable {
        if (session_->change_count() != changes) {
          queue_reload(std::move(then), whole);
          return;
        }
        if (read->patch) {
          if (!adopt_catalog_patch(std::move(*read->patch))) {
            queue_reload(std::move(then), true);
            return;
          }
        } else {
          adopt_prepared_catalog(std::move(read->full));
        }
        if (then) then();
      });
}

namespace {

// What the person sees of the table that making its rows again must not take away: the
// selection, the row with the cursor and the scroll position.
struct TablePlace {
  std::vector<std::string> selected;
  std::string focus;
  QPoint scroll;
};

TablePlace table_place(CatalogTable& table, const Session& session, const QTableView* tree) {
  TablePlace place;
  for (Record* r : table.selected_records())
    place.selected.push_back(session.record_keys().identity(r));
  const QModelIndex current = tree ? tree->currentIndex() : QModelIndex();
  const Record* current_record =
      current.isValid() ? table.record_for_item(QString::number(current.row())) : nullptr;
  if (current_record) place.focus = session.record_keys().identity(current_record);
  if (tree)
    place.scroll = {tree->horizontalScrollBar()->value(), tree->verticalScrollBar()->value()};
  return place;
}

void restore_table_place(CatalogTable& table, QTableView* tree, const TablePlace& place) {
  if (!place.selected.empty()) table.select_records_by_keys(place.selected, place.focus);
  if (!tree) return;
  // The scroll bars' ranges follow the new rows only at the next layout pass: lay out now.
  tree->doItemsLayout();
  tree->horizontalScrollBar()->setValue(place.scroll.x());
  tree->verticalScrollBar()->setValue(place.scroll.y());
}

}  // namespace

void MusicLibraryApp::adopt_prepared_catalog(PreparedCatalog&& prepared) {
  if (!prepared.load.ok()) {
    // The records in memory stay as they were; nothing is written.
    dialogs().show_error(
        APP_NAME, catalog_problem_message(prepared.load, session_->lang(), t("missing_json")));
    return;
  }
  const TablePlace place = table_place(*catalog_table_, *session_, ui_.tree);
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
  restore_table_place(*catalog_table_, ui_.tree, place);
  report_kept_aside_curation();
}

// The records stay where they are, so the selection, the cursor, the playing record and the
// details keep pointing at them; only the changed rows are drawn again, unless one of them
// moved in the order or entered or left the filter.
bool MusicLibraryApp::adopt_catalog_patch(CatalogPatch&& patch) {
  const auto affected = apply_catalog_patch(*session_, std::move(patch), catalog_table_->state(),
                                            catalog_table_->table_context());
  if (!affected) return false;
  // No records changed: only the root's members did (a generator rerun that found nothing).
  if (!affected->empty()) show_replaced_records(*affected);
  report_kept_aside_curation();
  return true;
}

void MusicLibraryApp::show_replaced_records(const std::vector<Record*>& affected) {
  if (catalog_table_->rows_still_match(affected)) {
    if (ui_.table_model) ui_.table_model->records_changed(affected);
    return;
  }
  const TablePlace place = table_place(*catalog_table_, *session_, ui_.tree);
  catalog_table_->apply_filter();
  restore_table_place(*catalog_table_, ui_.tree, place);
}

// After the filter's count, so the person sees it.
void MusicLibraryApp::report_kept_aside_curation() {
  if (session_->curation().kept_aside().isEmpty()) return;
  append_app_log(QStringLiteral("Kurationsdatei unlesbar, aufbewahrt als %1")
                     .arg(session_->curation().kept_aside()));
  set_status(text_filled(session_->lang(), "curation_file_kept_aside",
                         {{"path", session_->curation().kept_aside()}}));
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
