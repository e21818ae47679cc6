/*
 * Searches for new tracks by running the generator: once from the search window, repeatedly until
 * a goal is met, or item by item from a stored queue. Each kind hands the generator a function
 * that builds its arguments when the run starts, and notes which tracks were known beforehand, so
 * that the reloaded catalog can be compared with them afterwards. Callbacks carry the state from
 * step to step on the event loop, and only the storage measurement uses a worker thread. The queue
 * lives in a file that is loaded anew for each change and saved after it. A table for reviewing
 * new tracks is built here too.
 */
#include "ui/search/search_controller.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QIcon>
#include <QTreeWidget>
#include <QtConcurrent>

#include "core/foundation/app_log.h"
#include "core/foundation/build_constants.h"
#include "core/foundation/paths.h"
#include "core/scoring/license_risk.h"
#include "core/scoring/quality.h"
#include "core/search/new_tracks_review.h"
#include "core/session/command_registry.h"
#include "core/session/session.h"
#include "core/storage/storage_size.h"
#include "ui/search/generator_controller.h"
#include "ui/search/search_queue_window.h"
#include "ui/search/search_window.h"
#include "ui/ui_shell/dialogs.h"
#include "ui/ui_shell/result_table_window.h"

namespace sonvale {

namespace {

QString now_text() { return queue_time_text(QDateTime::currentDateTime()); }

// A child window with the application icon, shown in front.
template <typename W>
W* show_child(W* window) {
  const QIcon icon(paths()->ICON_PATH);
  if (!icon.isNull()) window->setWindowIcon(icon);
  window->show();
  window->raise();
  return window;
}

}  // namespace

// State of one goal search. The callbacks of all its steps share it through a shared_ptr, so it
// lives until the last of them is released.
struct SearchController::GoalRun {
  SearchValues values;
  GoalSettings goal;
  // The catalog as it was when the goal began. It is not renewed between runs, so counts against
  // it cover the whole goal and not just the latest run.
  AliasSet known;
  qint64 start_bytes = 1;
  // A reading of clock_, to be compared only with other readings of it, not with the time of day.
  qint64 started_ms = 0;
  int runs = 0;
  long long fresh_before_run = 0;
};

SearchController::SearchController(const ControllerContext& context, GeneratorController& generator,
                                   Reload reload, QualityProfile quality_profile)
    : QObject(nullptr),
      c_(context),
      generator_(generator),
      reload_(std::move(reload)),
      quality_profile_(std::move(quality_profile)) {
  // Milliseconds since the first call, which starts the timer. QElapsedTimer uses a monotonic
  // clock where the platform has one, so setting the system time does not change how long a goal
  // may run.
  clock_ = [] {
    static QElapsedTimer since_start = [] {
      QElapsedTimer t;
      t.start();
      return t;
    }();
    return since_start.elapsed();
  };
  // The goal dialog belongs to the main window and is placed over its middle.
  ask_goal_ = [this](QWidget* owner) {
    return SearchGoalDialog::ask(c_.window ? c_.window : owner, c_.session, c_.dialogs);
  };
  c_.commands.define(CommandId::search_more_music, [this] { search_more_music(); });
  c_.commands.define(CommandId::show_search_queue, [this] { show_search_queue(); });
  c_.commands.define(CommandId::show_new_tracks_review, [this] { show_new_tracks_review(); });
}

SearchController::~SearchController() = default;

QString SearchController::t(std::string_view key) const { return c_.session.t(key); }

// ---- the search window ----

SearchWindow* SearchController::search_more_music() {
  return show_child(new SearchWindow(c_.window, *this));
}

// Keeps the window open to show the output until the run ends. `window` must not be null here,
// unlike in start_goal.
void SearchController::start_search(SearchWindow* window, const SearchValues& values) {
  const QPointer<SearchWindow> open(window);
  window->set_running(true);
  window->append(t("builder_running") + QStringLiteral("\n"));
  window->append(search_start_line(values, c_.session.lang()) + QStringLiteral("\n\n"));
  // Asked before the run is submitted; afterwards the answer would be yes because of this very
  // run.
  if (generator_.builder_busy()) window->append(t("search_waiting") + QStringLiteral("\n"));
  // Filled by `prepare` when the run starts and read by `done` when it ends. Both callbacks hold a
  // shared copy, as this function has long returned by then.
  auto known = std::make_shared<AliasSet>();
  auto refused = std::make_shared<QString>();
  Session& s = c_.session;
  // Called only once earlier runs have ended and their catalog is loaded, so tracks they added
  // count as known and the target builds on the current size.
  auto prepare = [&s, values, known, refused]() -> Result<QStringList> {
    *known = catalog_identity_set(s.records(), s.record_keys());
    const long long target = search_target_total(s.records().size(), values.new_tracks);
    Result<QStringList> args =
        search_builder_args(s.records().size(), target, values.max_mb, values.query,
                            values.min_duration, values.profile, s.lang());
    // The done callback receives only a bool, so the text of a refusal is kept here for the
    // warning.
    if (!args) *refused = args.error();
    return args;
  };
  // A closed window drops the output; the run and its summary go on.
  auto log = [open](const QString& piece) {
    if (open) open->append(piece);
  };
  // A run that failed without being refused shows no box here, because the generator's side has
  // already reported it.
  auto done = [this, open, values, known, refused](bool ok) {
    if (open) {
      open->set_running(false);
      open->close();
    }
    if (!refused->isEmpty())
      c_.dialogs.show_warning(t("search_title"), *refused);
    else if (ok)
      show_search_summary(*known, values.new_tracks, values.min_duration);
    emit search_finished(ok);
  };
  generator_.run_builder_prepared(prepare, log, done);
}

// Counts what the catalog now holds beyond `known`. The catalog must have been read again before;
// the runner sees to that before it calls the done callback of a successful run.
SearchCounts SearchController::show_search_summary(const AliasSet& known, long long wanted,
                                                   double min_duration) {
  const SearchCounts counts =
      search_result_counts(known, c_.session.records(), c_.session.record_keys());
  const QString message = search_summary_text(c_.session.lang(), counts, wanted, min_duration);
  // Takes the text up to the first line break, so "A\nB" gives "A"; the box below shows all of it.
  c_.session.set_status(message.section(QLatin1Char('\n'), 0, 0));
  c_.dialogs.show_info(t("search_title"), message);
  return counts;
}

// ---- goal mode ----

void SearchController::start_goal(SearchWindow* window, const SearchValues& values) {
  // The search window closes only after the goal is confirmed, so cancelling leaves it open with
  // its values.
  const std::optional<GoalSettings> goal = ask_goal_(window);
  if (!goal) return;
  if (window) window->close();
  c_.session.set_status(
      goal_running_text(c_.session.lang(), 0, goal->new_tracks, 0.0, goal->max_minutes));
  append_app_log(goal_start_log(values, *goal));
  run_goal_search(values, *goal);
}

// Sizes the database on a worker and passes the bytes to `then` on this object's thread. `then`
// never runs before this function returns, and not at all if the controller is destroyed first,
// since the watcher is its child.
void SearchController::measure_storage(std::function<void(qint64)> then) {
  auto* watcher = new QFutureWatcher<qint64>(this);
  // Connected before setFuture(), so that even a very quick result is not missed.
  connect(watcher, &QFutureWatcher<qint64>::finished, this, [watcher, then] {
    // Deleted later and not at once: the watcher is still emitting its signal, and its result is
    // read on the next line.
    watcher->deleteLater();
    then(watcher->result());
  });
  // The worker gets its own copy of the paths and does not touch the shared ones.
  const PathGlobals at = *paths();
  watcher->setFuture(QtConcurrent::run([at] { return database_size_parts(at).total_bytes; }));
}

void SearchController::run_goal_search(const SearchValues& values, const GoalSettings& goal) {
  auto run = std::make_shared<GoalRun>();
  run->values = values;
  // Lower bounds for the goal: 0 tracks, 0 percent and 0 minutes become 1 track, 0.1 percent and 1
  // minute.
  run->goal = {std::max(1LL, goal.new_tracks), std::max(0.1, goal.growth_percent),
               std::max(1.0, goal.max_minutes)};
  run->known = catalog_identity_set(c_.session.records(), c_.session.record_keys());
  // Taken before the first measurement, so the time spent measuring counts towards the goal's
  // minutes.
  run->started_ms = clock_();
  goal_running_ = true;
  measure_storage([this, run](qint64 bytes) {
    // At least one byte, so growth is never compared with a size of zero.
    run->start_bytes = std::max<qint64>(1, bytes);
    goal_pass(run, false);
  });
}

// One step of the goal: measure, decide whether to stop, otherwise start one more run.
// goal_run_done calls it again after a successful run. Each step returns to the event loop while
// it measures, so the stack does not grow with the number of runs.
void SearchController::goal_pass(std::shared_ptr<GoalRun> run, bool last_run_added_nothing) {
  measure_storage([this, run, last_run_added_nothing](qint64 bytes) {
    Session& s = c_.session;
    GoalState state;
    // Milliseconds to minutes: 90000 ms are 1.5.
    const double elapsed_minutes = double(clock_() - run->started_ms) / 60000.0;
    state.remaining_minutes = goal_remaining_minutes(run->goal.max_minutes, elapsed_minutes);
    state.fresh = search_result_counts(run->known, s.records(), s.record_keys()).fresh;
    state.growth = goal_growth(run->start_bytes, bytes);
    state.last_run_added_nothing = last_run_added_nothing;
    if (const GoalReason reason = goal_stop_reason(run->goal, state); reason != GoalReason::none) {
      end_goal(run, reason);
      return;
    }
    const long long batch = goal_batch(run->goal.new_tracks, state.fresh);
    // The mark goal_run_done compares with: if 12 is stored here, 12 after the run means that
    // nothing was added, and 13 means that something was.
    run->fresh_before_run = state.fresh;
    // Counted when the run is asked for, so a run that is refused or fails is included in the
    // final message.
    ++run->runs;
    s.set_status(goal_running_text(s.lang(), state.fresh, run->goal.new_tracks, state.growth,
                                   state.remaining_minutes));
    // The goal's minutes run on while this run waits behind another one: its time limit is
    // what is left when it starts, asked for just before its arguments are built.
    auto timeout = std::make_shared<double>(goal_run_timeout(state.remaining_minutes));
    // Also stores the new limit in `timeout`, which `prepare` writes to the log. This relies on
    // the runner asking for the time limit before it builds the arguments.
    auto time_left = [this, run, timeout] {
      const double elapsed_minutes = double(clock_() - run->started_ms) / 60000.0;
      *timeout = goal_run_timeout(goal_remaining_minutes(run->goal.max_minutes, elapsed_minutes));
      return *timeout;
    };
    // The batch was fixed in this step, but the catalog size is read at the start of the run: 1200
    // records and a batch of 50 give a target of 1250.
    auto prepare = [&s, run, batch, timeout]() -> Result<QStringList> {
      const long long target = (long long)s.records().size() + batch;
      append_app_log(goal_run_log(run->runs, run->values, target, *timeout));
      const SearchValues& v = run->values;
      return search_builder_args(s.records().size(), target, v.max_mb, v.query, v.min_duration,
                                 v.profile, s.lang());
    };
    // There is no log receiver, so the runner reads the output and discards it.
    generator_.run_builder_prepared(
        prepare, {}, [this, run](bool ok) { goal_run_done(run, ok); }, *timeout, time_left);
  });
}

// A run that failed or was stopped at its time limit may have added tracks already (each is
// merged as it is accepted), so the catalog is read again before counting.
void SearchController::goal_run_done(std::shared_ptr<GoalRun> run, bool success) {
  // After a success the runner has already read the catalog again, so the tracks can be counted
  // right away.
  if (success) {
    const long long fresh =
        search_result_counts(run->known, c_.session.records(), c_.session.record_keys()).fresh;
    goal_pass(run, fresh <= run->fresh_before_run);
    return;
  }
  // Read before the reload: while that is going on, a run that was waiting may start and end, and
  // would replace this value.
  const bool timed_out = generator_.runner()->last_end() == BuilderEnd::timeout;
  reload_(
      [this, run, timed_out] { end_goal(run, timed_out ? GoalReason::time : GoalReason::failed); });
}

// Measures once more for the final growth, then reports the whole goal: all its runs, and the
// tracks added since it began.
void SearchController::end_goal(std::shared_ptr<GoalRun> run, GoalReason reason) {
  measure_storage([this, run, reason](qint64 bytes) {
    Session& s = c_.session;
    const SearchCounts counts = search_result_counts(run->known, s.records(), s.record_keys());
    const QString message =
        goal_done_text(s.lang(), reason, run->runs, counts, goal_growth(run->start_bytes, bytes));
    s.set_status(s.t(goal_reason_key(reason)));
    // replace() changes the string in place. The copy becomes a single log line, while `message`
    // keeps its line breaks for the box.
    QString logged = message;
    append_app_log(logged.replace(QLatin1Char('\n'), QStringLiteral(" | ")));
    // Cleared before the box and the signal, so code that runs during either finds the goal
    // already ended.
    goal_running_ = false;
    c_.dialogs.show_info(t("search_goal_title"), message);
    emit goal_finished();
  });
}

// ---- the search queue ----

json::Document SearchController::load_search_queue() {
  QString kept;
  // The namespace is needed because the member function of the same name hides the free one.
  json::Document items = sonvale::load_search_queue(paths()->SEARCH_QUEUE_PATH, &kept);
  if (!kept.isEmpty()) {
    const QString message = text_filled(c_.session.lang(), "search_queue_kept", {{"name", kept}});
    append_app_log(message);
    c_.dialogs.show_warning(t("search_queue"), message);
  }
  return items;
}

// Announces the change only when the file was written. On failure the user has already been told,
// and callers use the false to leave out their own success message.
bool SearchController::save_search_queue(const json::Value& items) {
  const Result<void> saved = sonvale::save_search_queue(paths()->SEARCH_QUEUE_PATH, items);
  if (!saved) {
    const QString message =
        text_filled(c_.session.lang(), "search_queue_save_failed", {{"error", saved.error()}});
    append_app_log(message);
    c_.dialogs.show_error(t("search_queue"), message);
    return false;
  }
  emit queue_changed();
  return true;
}

// Returns true only if the item was stored; a declined duplicate and a failed save both give
// false.
bool SearchController::add_search_queue_item(const QueuedSearch& search) {
  json::Document items = load_search_queue();
  const SearchSignature signature = search_queue_signature(
      search.query, search.new_tracks, search.max_mb, search.min_duration, search.profile);
  // The question comes up only if the same search is already active in the queue, and a yes adds
  // it a second time.
  if (active_duplicate(items, signature) &&
      !c_.dialogs.ask_yes_no(t("queue_duplicate_title"), t("queue_duplicate_prompt")))
    return false;
  append_queue_item(items, search, c_.session.lang(), now_text());
  if (!save_search_queue(items)) return false;
  append_app_log(queue_added_log(search));
  c_.session.set_status(t("queue_added"));
  return true;
}

SearchQueueWindow* SearchController::show_search_queue() {
  return show_child(new SearchQueueWindow(c_.window, *this));
}

void SearchController::rename_queue_item(int index, QWidget* owner) {
  json::Document items = load_search_queue();
  // The index comes from the caller's list, while the file has just been read and may hold fewer
  // items by now.
  if (index < 0 || index >= int(items.Size())) return;
  const auto name =
      c_.dialogs.ask_text(t("search_queue"), t("queue_rename"),
                          item_display_name(items[rapidjson::SizeType(index)]), owner);
  if (!name || name->isEmpty()) return;
  rename_item(items, index, *name, now_text());
  save_search_queue(items);
}

void SearchController::delete_queue_items(const std::vector<int>& positions, QWidget* owner) {
  if (positions.empty()) return;
  const QString question = t("queue_delete") + QStringLiteral(" (%1)?").arg(positions.size());
  if (!c_.dialogs.ask_yes_no(t("search_queue"), question, owner)) return;
  // Loaded after the question has been answered, so changes made while the box was open are not
  // overwritten.
  json::Document items = load_search_queue();
  remove_items(items, positions);
  if (save_search_queue(items))
    c_.session.set_status(
        text_filled(c_.session.lang(), "queue_deleted", {{"count", qsizetype(positions.size())}}));
}

void SearchController::retry_failed_searches() {
  json::Document items = load_search_queue();
  const int changed = retry_failed_items(items, now_text());
  // Saves even when no item changed, so listeners are still notified and the status line shows a
  // count of 0.
  if (save_search_queue(items))
    c_.session.set_status(text_filled(c_.session.lang(), "retry_failed", {{"count", changed}}));
}

// For items turned down before their run starts. It leaves queue_running_ alone, as
// run_search_queue has not set it at that point. The status comes last so that the reason stays
// visible.
void SearchController::fail_queue_item(json::Document& items, int index, const QString& error) {
  set_item_failed(items, index, error, now_text());
  save_search_queue(items);
  c_.session.set_status(error);
}

// Starts the first waiting item and returns. The queue moves on because queue_item_done calls this
// again after a success; an item turned down here ends the pass.
void SearchController::run_search_queue() {
  // A second Start while an item runs starts nothing and says that the queue is running.
  if (queue_running_) {
    c_.session.set_status(t("queue_started"));
    return;
  }
  json::Document items = load_search_queue();
  const std::optional<int> index = first_waiting_item(items);
  if (!index) {
    c_.session.set_status(t("queue_empty"));
    return;
  }
  json::Value& item = items[rapidjson::SizeType(*index)];
  set_item_status(items, *index, QStringLiteral("running"), now_text());
  // The mark must be in the file before the run begins. If it cannot be saved, nothing starts, and
  // queue_running_ is still false for another try.
  if (!save_search_queue(items)) return;
  Session& s = c_.session;
  const std::optional<long long> wanted = item_new_tracks(item, s.records().size());
  if (!wanted) {
    fail_queue_item(items, *index, t("queue_item_unreadable"));
    return;
  }
  if (*wanted <= 0) {
    fail_queue_item(items, *index, t("search_refuse_shrink"));
    append_app_log(QStringLiteral("Suchwarteschlange verweigert: ") + t("search_refuse_shrink"));
    return;
  }
  const QueuedSearch search = item_search(item, *wanted);
  // Together with the signature this identifies the item later. Both are copied out because
  // `items` is gone when the run ends.
  const QString created = item_text(item, "created");
  const SearchSignature signature = item_signature(item);
  auto known = std::make_shared<AliasSet>();
  auto refused = std::make_shared<QString>();
  // Must be set before the run is handed over: if the generator or Python is not found, the done
  // callback runs inside that call and clears the flag. Set afterwards, it would stay on and block
  // the queue.
  queue_running_ = true;
  s.set_status(t("queue_started"));
  auto prepare = [&s, search, known, refused]() -> Result<QStringList> {
    *known = catalog_identity_set(s.records(), s.record_keys());
    const long long target = search_target_total(s.records().size(), search.new_tracks);
    Result<QStringList> args =
        search_builder_args(s.records().size(), target, search.max_mb, search.query,
                            search.min_duration, search.profile, s.lang());
    if (!args) {
      *refused = args.error();
      return args;
    }
    // Logged only once the arguments are accepted, so the target is the one the run really starts
    // with. An empty query appears as "-".
    append_app_log(QStringLiteral("Suchwarteschlange startet: profile=") + search.profile +
                   QStringLiteral(" query=") +
                   (search.query.isEmpty() ? QStringLiteral("-") : search.query) +
                   QStringLiteral(" new_tracks=%1 target_total=%2 max_mb=")
                       .arg(search.new_tracks)
                       .arg(target) +
                   QString::fromStdString(json::format_real(search.max_mb)) +
                   QStringLiteral(" min_duration=") +
                   QString::fromStdString(json::format_real(search.min_duration)));
    return args;
  };
  generator_.run_builder_prepared(prepare, {},
                                  [this, created, signature, search, known, refused](bool ok) {
                                    queue_item_done(created, signature, search, known, refused, ok);
                                  });
}

// The item is found again by what it was started with, so items deleted or added meanwhile do
// not move the mark to another one.
void SearchController::queue_item_done(const QString& created, const SearchSignature& signature,
                                       const QueuedSearch& search, std::shared_ptr<AliasSet> known,
                                       std::shared_ptr<QString> refused, bool success) {
  json::Document items = load_search_queue();
  // If the item was deleted during the run, nothing is marked, but the result is still reported
  // and the queue goes on.
  if (const auto index = find_started_item(items, created, signature)) {
    if (!refused->isEmpty())
      set_item_failed(items, *index, *refused, now_text());
    else
      set_item_status(items, *index, success ? QStringLiteral("done") : QStringLiteral("failed"),
                      now_text());
    save_search_queue(items);
  }
  // Has to be cleared before run_search_queue is called below, which would otherwise only say that
  // the queue is running.
  queue_running_ = false;
  // A successful save has sent this signal too, but while the flag was still set; now listeners
  // see the queue as idle.
  emit queue_changed();
  // A failure stops the queue. Items still waiting stay in the file until the queue is started
  // again.
  if (!success) {
    append_app_log(QStringLiteral("Suchwarteschlange: Lauf fehlgeschlagen"));
    emit search_finished(false);
    return;
  }
  show_search_summary(*known, search.new_tracks, search.min_duration);
  emit search_finished(true);
  // Goes on with the next item, or sets the status to an empty queue when none is waiting.
  run_search_queue();
}

// ---- new tracks ----

ResultTableWindow* SearchController::show_new_tracks_review() {
  QualityContext quality;
  quality.lang = c_.session.lang();
  // Without a profile function from the constructor, the "general" profile is used.
  quality.profile_key = quality_profile_ ? quality_profile_() : std::string("general");
  quality.thresholds = QualityThresholds::from_settings(c_.session.settings().map());
  quality.root = paths()->ROOT;
  const AnalysisTable table = new_tracks_review_table(c_.session.records(), quality);
  // With nothing to review no window is made, so callers must expect a null pointer.
  if (table.rows.empty()) {
    c_.session.set_status(t("new_tracks_none"));
    c_.dialogs.show_info(APP_NAME, t("new_tracks_none"));
    return nullptr;
  }
  std::vector<ResultColumn> columns;
  for (const auto& col : table.columns) columns.push_back({col.key, col.heading, col.width});
  auto* window = new ResultTableWindow(c_.window, t("review_new_tracks"), std::move(columns),
                                       table.rows, t("close"));
  // Gives assistive tools a name for the table.
  window->table()->setAccessibleName(t("review_new_tracks"));
  return show_child(window);
}

}  // namespace sonvale
