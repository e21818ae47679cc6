#include "ui/catalog/curation_controller.h"

#include <QFileInfo>
#include <span>

#include "core/catalog/catalog_store.h"
#include "core/foundation/app_log.h"
#include "core/foundation/atomic_file.h"
#include "core/foundation/parallel.h"
#include "core/foundation/paths.h"
#include "core/jobs/job_queue.h"
#include "core/session/command_registry.h"
#include "core/session/record_view.h"
#include "core/session/session.h"

namespace sonvale {

namespace {

// The store as it is saved now: stamped, then shared with the job that writes it, which folds
// the marks waiting beside the file's object into one of its own.
std::shared_ptr<const CurationSnapshot> saved_snapshot(CurationStore& store) {
  store.set_updated(local_timestamp_now());
  return store.pending_snapshot();
}

// The status of each record as the store now says. The lookups only read, so a batch of
// thousands is looked up on all cores.
std::vector<std::string_view> statuses_of(const Session& s, const std::vector<Record*>& records) {
  s.record_keys().prepare(records);
  s.curation().prepare_lookup();
  std::vector<std::string_view> status(records.size());
  parallel_chunks(records.size(), 256, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      status[i] = curation_status(s.curation(), *records[i], s.record_keys().aliases(records[i]));
  });
  return status;
}

// Identity -> status of the changed records, copied for the job (the map is made there). The
// statuses are looked up unless the caller knows them already (`known`).
using MarkList = std::vector<std::pair<std::string, std::string_view>>;
MarkList marks_of(const Session& s, const std::vector<Record*>& changed,
                  std::vector<std::string_view> known) {
  if (known.empty()) known = statuses_of(s, changed);
  MarkList marks(changed.size());
  parallel_chunks(changed.size(), 1024, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      marks[i] = {s.record_keys().identity(changed[i]), known[i]};
  });
  return marks;
}

// Runs on the queue's worker: the curation file first, then each record's own status into a
// fresh read of the catalog (a record that shares an alias with a changed one keeps its mark,
// as the store just written says). A missing catalog changes only the curation file. The store
// is folded from a snapshot into `store`, which the window takes back afterwards: the window
// goes on changing its own store meanwhile.
Result<void> save_curation_change(JobContext& job, const QString& store_path,
                                  const CurationStore& store, const QString& catalog_path,
                                  const MarkList& changed, const QString& busy) {
  if (auto saved = write_file_atomic(store_path, json::dump(store.document())); !saved)
    return saved;
  if (!QFileInfo::exists(catalog_path)) return {};
  if (auto free = job.wait_for_catalog(catalog_path, busy); !free) return free;
  CurationMarks marks;
  marks.reserve(changed.size());
  for (const auto& [identity, status] : changed) marks[identity] = std::string(status);
  const std::string now = local_timestamp_now();
  // Record by record: the window already holds the catalog, and a second whole document
  // beside it would more than double what the program needs at its peak.
  const Result<RewriteWay> written =
      CatalogStore(catalog_path).rewrite_records(store_status_change(store, marks, now));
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
  const std::vector<std::string_view> current = statuses_of(s, list);
  // The history entry keeps the records whose status changes, in order; each finds its place
  // first, so that the entries (and the keys they are made of) are made on all cores.
  std::vector<std::size_t> place(list.size() + 1, 0);
  for (std::size_t i = 0; i < list.size(); ++i) place[i + 1] = place[i] + (current[i] != target);
  CurationAction action(place.back());
  std::vector<RecordMark> marks(list.size());
  parallel_chunks(list.size(), 1024, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      if (place[i + 1] > place[i])
        action[place[i]] = {s.record_keys().identity(list[i]), std::string(current[i]), target};
      marks[i] = {list[i], &s.record_keys().aliases(list[i]), target};
    }
  });
  // The window's records keep their room for the mark (see NeutralField).
  set_records_curation(s.curation(), marks, local_timestamp_now(),
                       s.catalog().document->GetAllocator(), NeutralField::Null);
  // The rows to select: the records and every record sharing an alias with one of them.
  const std::vector<Record*> affected = s.notify_records_changed(list, ChangedFields::Curation);
  if (!action.empty()) {
    s.undo_stack().push_back(std::move(action));
    s.redo_stack().clear();
  }
  const QString saved = text_filled(s.lang(), "curation_saved", {{"count", list.size()}});
  // Every alias of every listed record now holds the target (or none, for neutral).
  persist_change(list, affected, list.empty() ? nullptr : list.front(),
                 std::vector<std::string_view>(list.size(), normalized_curation_status(target)),
                 [this, saved] {
                   c_.session.set_status(saved);
                   regenerate_();
                 });
}

void CurationController::persist_change(const std::vector<Record*>& changed,
                                        const std::vector<Record*>& shown, const Record* focus,
                                        std::vector<std::string_view> statuses,
                                        std::function<void()> after_save) {
  Session& s = c_.session;
  c_.view.refilter_after_marks();
  c_.view.select_records(shown, focus);
  const auto at = paths();
  auto folded = std::make_shared<std::optional<CurationStore>>();
  c_.jobs.enqueue(
      s.t("curation_saving"),
      [store_path = at->CURATION_PATH, snapshot = saved_snapshot(s.curation()), folded,
       catalog_path = at->JSON_PATH, marks = marks_of(s, changed, std::move(statuses)),
       busy = s.t("catalog_busy")](JobContext& job) {
        *folded = CurationStore::fold(*snapshot);
        return save_curation_change(job, store_path, **folded, catalog_path, marks, busy);
      },
      [this, folded, after_save = std::move(after_save)](const Result<void>& result) {
        // The marks are folded whether or not the files could be written.
        if (*folded) c_.session.curation().adopt_fold(std::move(**folded));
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
  // Found by identity on all cores (the index only reads), then marked in order.
  std::vector<Record*> found(action.size(), nullptr);
  if (!action.empty()) (void)s.record_by_identity(action.front().identity);  // builds the index
  parallel_chunks(action.size(), 1024, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) found[i] = s.record_by_identity(action[i].identity);
  });
  std::vector<Record*> collected;
  std::vector<RecordMark> marks;
  for (std::size_t i = 0; i < action.size(); ++i) {
    if (!found[i]) continue;
    collected.push_back(found[i]);
    marks.push_back({found[i], nullptr, use_old ? action[i].old_status : action[i].new_status});
  }
  if (collected.empty()) return 0;
  s.record_keys().prepare(collected);
  for (RecordMark& m : marks) m.aliases = &s.record_keys().aliases(m.record);
  const bool own_marks =
      set_records_curation(s.curation(), marks, local_timestamp_now(),
                           s.catalog().document->GetAllocator(), NeutralField::Null);
  s.notify_records_changed(collected, ChangedFields::Curation);
  // Without an alias shared within the step, each record holds its own mark now.
  std::vector<std::string_view> statuses;
  if (own_marks)
    for (const RecordMark& m : marks) statuses.push_back(normalized_curation_status(m.status));
  // The rows to select: those holding the identity of a record the step changed, looked up on
  // all cores (the index and the keys only read), gathered in order.
  std::vector<std::span<Record* const>> holders(collected.size());
  (void)s.records_with_alias({});  // builds the index
  parallel_chunks(collected.size(), 1024, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      holders[i] = s.records_with_alias(s.record_keys().identity(collected[i]));
  });
  std::vector<Record*> shown;
  shown.reserve(collected.size());
  for (const auto& h : holders) shown.insert(shown.end(), h.begin(), h.end());
  const QString done = text_filled(s.lang(), use_old ? "curation_undo_done" : "curation_redo_done",
                                   {{"count", collected.size()}});
  persist_change(collected, shown, collected.front(), std::move(statuses), [this, done] {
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
