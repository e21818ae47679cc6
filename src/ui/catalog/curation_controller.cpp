#include "ui/catalog/curation_controller.h"

#include <QFileInfo>
#include <unordered_set>

#include "core/catalog/catalog_store.h"
#include "core/foundation/app_log.h"
#include "core/foundation/atomic_file.h"
#include "core/foundation/paths.h"
#include "core/jobs/job_queue.h"
#include "core/session/command_registry.h"
#include "core/session/record_view.h"
#include "core/session/session.h"

namespace sonvale {

namespace {

// The store's object as it is saved now: stamped, then shared with the job that writes it.
std::shared_ptr<const json::Document> saved_snapshot(CurationStore& store) {
  store.set_updated(local_timestamp_now());
  return store.snapshot();
}

// Identity -> status of the changed records, as the store now says.
CurationMarks marks_of(const Session& s, const std::vector<Record*>& changed) {
  CurationMarks marks;
  for (Record* r : changed)
    marks[s.record_keys().identity(r)] =
        curation_status(s.curation(), *r, s.record_keys().aliases(r));
  return marks;
}

// Runs on the queue's worker: the curation file first, then each record's own status into a
// fresh read of the catalog (a record that shares an alias with a changed one keeps its mark,
// as the store just written says). A missing catalog changes only the curation file. The store
// is a snapshot: the window goes on changing its own store meanwhile.
Result<void> save_curation_change(JobContext& job, const QString& store_path,
                                  const std::shared_ptr<const json::Document>& store_object,
                                  const QString& catalog_path, const CurationMarks& marks,
                                  const QString& busy) {
  if (auto saved = write_file_atomic(store_path, json::dump(*store_object)); !saved) return saved;
  if (!QFileInfo::exists(catalog_path)) return {};
  if (auto free = job.wait_for_catalog(catalog_path, busy); !free) return free;
  const CurationStore store = CurationStore::from_snapshot(store_object);
  const std::string now = local_timestamp_now();
  const Result<void> written =
      CatalogStore(catalog_path).rewrite([&](json::Document& doc, QString&) {
        write_store_status_to_document(doc, store, marks, now);
        return true;
      });
  if (!written) return failure(written.error());
  return {};
}

}  // namespace

CurationController::CurationController(const ControllerContext& context,
                                       std::function<void()> regenerate)
    : QObject(nullptr), c_(context), regenerate_(std::move(regenerate)) {
  c_.commands.define(CommandId::curate_favorite, [this] { set_curation_selected(kFavorite); });
  c_.commands.define(CommandId::curate_reject, [this] { set_curation_selected(kReject); });
  c_.commands.define(CommandId::curate_neutral, [this] { set_curation_selected(kNeutral); });
  c_.commands.define(CommandId::undo_curation, [this] { undo_curation(); });
  c_.commands.define(CommandId::redo_curation, [this] { redo_curation(); });
}

std::vector<Record*> CurationController::curation_target_records() const {
  std::vector<Record*> selected = c_.view.selected_records();
  if (selected.size() > 1) return selected;
  Record* playing = c_.view.playing_record();
  const auto& visible = c_.view.visible_records();
  if (playing && std::find(visible.begin(), visible.end(), playing) != visible.end())
    return {playing};
  return selected;
}

void CurationController::set_curation_selected(std::string_view status) {
  const std::vector<Record*> targets = curation_target_records();
  if (!targets.empty()) set_curation_records(targets, status);
}

void CurationController::set_curation_records(const std::vector<Record*>& list,
                                              std::string_view status) {
  Session& s = c_.session;
  const std::string target(normalized_curation_status(status));
  CurationAction action;
  std::vector<std::string> keys;
  for (Record* r : list) {
    const auto& aliases = s.record_keys().aliases(r);
    const std::string current(curation_status(s.curation(), *r, aliases));
    if (current != target) action.push_back({s.record_keys().identity(r), current, target});
    keys.insert(keys.end(), aliases.begin(), aliases.end());
  }
  const std::string focus = list.empty() ? std::string() : s.record_keys().identity(list.front());
  const std::string now = local_timestamp_now();
  for (Record* r : list)
    set_record_curation(s.curation(), *r, s.record_keys().aliases(r), target, now,
                        s.catalog().document->GetAllocator());
  s.notify_records_changed(list, ChangedFields::Curation);
  if (!action.empty()) {
    s.undo_stack().push_back(std::move(action));
    s.redo_stack().clear();
  }
  const QString saved = text_filled(s.lang(), "curation_saved", {{"count", list.size()}});
  persist_change(list, keys, focus, [this, saved] {
    c_.session.set_status(saved);
    regenerate_();
  });
}

void CurationController::persist_change(const std::vector<Record*>& changed,
                                        const std::vector<std::string>& identities,
                                        const std::string& focus,
                                        std::function<void()> after_save) {
  Session& s = c_.session;
  c_.view.refilter();
  c_.view.select_identities(identities, focus);
  const auto at = paths();
  c_.jobs.enqueue(
      s.t("curation_saving"),
      [store_path = at->CURATION_PATH, store_object = saved_snapshot(s.curation()),
       catalog_path = at->JSON_PATH, marks = marks_of(s, changed),
       busy = s.t("catalog_busy")](JobContext& job) {
        return save_curation_change(job, store_path, store_object, catalog_path, marks, busy);
      },
      [this, after_save = std::move(after_save)](const Result<void>& result) {
        if (!result) {
          // The marks stay in memory and in the history; no generator run follows.
          append_app_log(QStringLiteral("Kuratierung nicht gespeichert: ") + result.error());
          c_.session.set_status(
              text_filled(c_.session.lang(), "curation_save_failed", {{"reason", result.error()}}));
          return;
        }
        after_save();
      });
}

int CurationController::apply_curation_history_action(const CurationAction& action, bool use_old) {
  Session& s = c_.session;
  std::vector<Record*> collected;
  std::vector<std::string> keys;
  const std::string now = local_timestamp_now();
  for (const CurationChange& change : action) {
    Record* r = s.record_by_identity(change.identity);
    if (!r) continue;
    set_record_curation(s.curation(), *r, s.record_keys().aliases(r),
                        use_old ? change.old_status : change.new_status, now,
                        s.catalog().document->GetAllocator());
    collected.push_back(r);
    keys.push_back(s.record_keys().identity(r));
  }
  if (collected.empty()) return 0;
  s.notify_records_changed(collected, ChangedFields::Curation);
  const QString done = text_filled(s.lang(), use_old ? "curation_undo_done" : "curation_redo_done",
                                   {{"count", collected.size()}});
  persist_change(collected, keys, keys.front(), [this, done] {
    regenerate_();
    c_.session.set_status(done);
  });
  return int(collected.size());
}

void CurationController::undo_curation() {
  Session& s = c_.session;
  if (s.undo_stack().empty()) {
    s.set_status(s.t("curation_history_empty"));
    return;
  }
  CurationAction action = std::move(s.undo_stack().back());
  s.undo_stack().pop_back();
  const int count = apply_curation_history_action(action, true);
  s.redo_stack().push_back(std::move(action));
  if (count == 0) s.set_status(text_filled(s.lang(), "curation_undo_done", {{"count", 0}}));
}

void CurationController::redo_curation() {
  Session& s = c_.session;
  if (s.redo_stack().empty()) {
    s.set_status(s.t("curation_history_empty"));
    return;
  }
  CurationAction action = std::move(s.redo_stack().back());
  s.redo_stack().pop_back();
  const int count = apply_curation_history_action(action, false);
  s.undo_stack().push_back(std::move(action));
  if (count == 0) s.set_status(text_filled(s.lang(), "curation_redo_done", {{"count", 0}}));
}

void CurationController::cycle_curation_record(Record* record) {
  if (!record) return;
  const Session& s = c_.session;
  const std::string_view current =
      curation_status(s.curation(), *record, s.record_keys().aliases(record));
  const std::string id = s.record_keys().identity(record);
  c_.view.select_identities({id}, id);
  set_curation_records({record}, next_curation_status(current));
}

}  // namespace sonvale
