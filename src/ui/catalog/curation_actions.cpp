// Curation marks with undo and redo: every change goes into the curation file and the catalog
// file, the table is filtered again, the changed tracks are selected and the generator rebuilds
// the page and exports.
#include "ui/catalog/curation_actions.h"

#include "catalog/curation_marks.h"
#include "foundation/app_log.h"
#include "foundation/paths.h"
#include "search/generator_command.h"
#include "ui_shell/music_library_app.h"

#include <QFileInfo>

namespace sonvale {

namespace {

// Steps 5 to 7 of every curation change: save the store, write the catalog, filter and select.
// A failed save or an unreadable catalog ends the change here, without a message; the marks
// already set in memory stay.
bool persist_curation_change(MusicLibraryApp& app, const std::vector<Record*>& changed,
                             const std::vector<std::string>& keys, const std::string& focus) {
  // The curation file is written before the catalog. When a WriteError returns from here, the
  // catalog has not been touched, so this change does not reach it without also being in the
  // curation file.
  try {
    save_curation_data(app.curation, paths()->CURATION_PATH);
  } catch (const WriteError& e) {
    append_app_log(QStringLiteral("Kuratierung nicht gespeichert: ") + e.message());
    return false;
  }
  if (!app.apply_curation_status_to_json(changed)) return false;
  // Selection comes after filtering, so the keys are looked for in the table as the new marks
  // leave it.
  app.apply_filter();
  app.select_records_by_keys(keys, focus);
  return true;
}

}  // namespace

// Two or more selected rows win over the playing track, but a single selected row loses to it.
// With row A selected while B plays, the result is B if B is among the visible records, and A if
// the filter hides B. The result is empty when nothing is selected and no visible track plays.
std::vector<Record*> MusicLibraryApp::curation_target_records() const {
  std::vector<Record*> selected = selected_records();
  if (selected.size() > 1) return selected;
  if (playing_record &&
      std::find(visible_records.begin(), visible_records.end(), playing_record) != visible_records.end())
    return {playing_record};
  return selected;
}

void MusicLibraryApp::set_curation_selected(std::string_view status) {
  const std::vector<Record*> targets = curation_target_records();
  if (!targets.empty()) set_curation_records(targets, status);
}

// Works in two passes: the first reads the old statuses, the second sets the marks. Records can
// share aliases, so marking in the first pass could make a later record report the new status as
// its old one. For A already favorite and B neutral with target favorite, the history gets only B,
// yet both are marked and the status line counts 2.
void MusicLibraryApp::set_curation_records(const std::vector<Record*>& list, std::string_view status) {
  const std::string target(normalized_curation_status(status));
  CurationAction action;
  std::vector<std::string> keys;
  for (Record* r : list) {
    const auto& aliases = record_keys.aliases(r);
    const std::string current(curation_status(curation, *r, aliases));
    if (current != target) action.push_back({record_keys.identity(r), current, target});
    // All aliases are collected, not only the identity, so rows known by any of these keys can be
    // selected too.
    keys.insert(keys.end(), aliases.begin(), aliases.end());
  }
  const std::string focus = list.empty() ? std::string() : record_keys.identity(list.front());
  const std::string now = local_timestamp_now();
  for (Record* r : list) {
    set_record_curation(curation, *r, record_keys.aliases(r), target, now, catalog.document->GetAllocator());
    record_changed(r);
  }
  // Only a real change enters the history. Setting a status the records already have leaves both
  // stacks as they are, while a real change drops the redo steps, which were recorded against the
  // earlier marks.
  if (!action.empty()) {
    curation_undo_stack.push_back(std::move(action));
    curation_redo_stack.clear();
  }
  // The history entry is already pushed here, so a change whose save failed can still be undone in
  // memory.
  if (!persist_curation_change(*this, list, keys, focus)) return;
  set_status(text_filled(lang, "curation_saved", {{"count", list.size()}}));
  run_builder(regenerate_builder_args());
}

bool MusicLibraryApp::apply_curation_status_to_json(const std::vector<Record*>& changed) {
  const QString path = paths()->JSON_PATH;
  // Without a catalog file there is nothing to rewrite; this counts as success, so filtering and
  // selection still follow.
  if (!QFileInfo::exists(path)) return true;
  // Each record's own status: a record that shares an alias with a changed one keeps its mark.
  CurationMarks marks;
  for (Record* r : changed) marks[record_keys.identity(r)] = curation_status(curation, *r, record_keys.aliases(r));
  const std::string now = local_timestamp_now();
  const CatalogWriteResult written = CatalogStore(path).rewrite([&](json::Document& doc, QString&) {
    write_store_status_to_document(doc, curation, marks, now);
    return true;
  });
  if (!written) append_app_log(QStringLiteral("Kuratierung nicht in den Katalog geschrieben: ") + written.error);
  return written.ok;
}

// Returns the number of records marked, 0 when none was found, or -1 when saving failed. A step of
// three changes with one identity no longer in the catalog marks two records and returns 2.
int MusicLibraryApp::apply_curation_history_action(const CurationAction& action, bool use_old) {
  std::vector<Record*> collected;
  std::vector<std::string> keys;
  const std::string now = local_timestamp_now();
  for (const CurationChange& change : action) {
    Record* r = record_by_identity(change.identity);
    if (!r) continue;
    set_record_curation(curation, *r, record_keys.aliases(r), use_old ? change.old_status : change.new_status,
                        now, catalog.document->GetAllocator());
    record_changed(r);
    collected.push_back(r);
    keys.push_back(record_keys.identity(r));
  }
  // With no record found, nothing is saved and the generator does not run.
  if (collected.empty()) return 0;
  if (!persist_curation_change(*this, collected, keys, keys.front())) return -1;
  run_builder(regenerate_builder_args());
  return int(collected.size());
}

// Takes the newest step and sets its old statuses. With steps a and b on the undo stack, one call
// reverts b and leaves a there and b on the redo stack.
void MusicLibraryApp::undo_curation() {
  if (curation_undo_stack.empty()) {
    set_status(t("curation_history_empty"));
    return;
  }
  CurationAction action = std::move(curation_undo_stack.back());
  curation_undo_stack.pop_back();
  const int count = apply_curation_history_action(action, true);
  // The step moves over whatever the count is, so a failed save (-1) also makes it available to
  // redo; only the status message is left out then.
  curation_redo_stack.push_back(std::move(action));
  if (count >= 0) set_status(text_filled(lang, "curation_undo_done", {{"count", count}}));
}

// Mirrors undo with the new statuses. It puts the step back directly instead of going through
// set_curation_records, which would clear the remaining redo steps.
void MusicLibraryApp::redo_curation() {
  if (curation_redo_stack.empty()) {
    set_status(t("curation_history_empty"));
    return;
  }
  CurationAction action = std::move(curation_redo_stack.back());
  curation_redo_stack.pop_back();
  const int count = apply_curation_history_action(action, false);
  curation_undo_stack.push_back(std::move(action));
  if (count >= 0) set_status(text_filled(lang, "curation_redo_done", {{"count", count}}));
}

// Goes through set_curation_records, so a click that cycles the mark gets a history step like any
// other change. The current status is read first because the next one is derived from it.
void MusicLibraryApp::cycle_curation_record(Record* record) {
  if (!record) return;
  const std::string_view current = curation_status(curation, *record, record_keys.aliases(record));
  select_record_in_tree(*record);
  set_curation_records({record}, next_curation_status(current));
}

// The handlers hold the window by reference, so it has to outlive the commands registered here.
void install_curation(MusicLibraryApp& app) {
  app.register_command(CommandId::curate_favorite, [&app] { app.set_curation_selected(kFavorite); });
  app.register_command(CommandId::curate_reject, [&app] { app.set_curation_selected(kReject); });
  app.register_command(CommandId::curate_neutral, [&app] { app.set_curation_selected(kNeutral); });
  app.register_command(CommandId::undo_curation, [&app] { app.undo_curation(); });
  app.register_command(CommandId::redo_curation, [&app] { app.redo_curation(); });
  app.register_command(CommandId::run_builder_refresh, [&app] { app.run_builder(regenerate_builder_args()); });
  app.register_command(CommandId::open_html_window, [&app] { app.open_html_window(); });
  install_tree_links(app);
}

}  // namespace sonvale
