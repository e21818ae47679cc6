#pragma once
// The internet search: the search window's runs and their summary, goal mode, the search queue
// with its runner, and the review of new tracks. Every run goes through the generator
// controller, one at a time; a run's arguments and known set are taken when it starts.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/foundation/json_io.h"
#include "core/search/search_goal.h"
#include "core/search/search_queue.h"
#include "core/search/search_request.h"
#include "ui/ui_shell/controller_context.h"

class QWidget;

namespace sonvale {

class GeneratorController;
class ResultTableWindow;
class SearchQueueWindow;
class SearchWindow;

class SearchController : public QObject {
  Q_OBJECT

 public:
  using Reload = std::function<void(std::function<void()> then)>;
  using QualityProfile = std::function<std::string()>;
  // Asks for the goals (the modal goal dialog over `owner`); nothing when cancelled.
  using AskGoal = std::function<std::optional<GoalSettings>(QWidget* owner)>;

  // `reload` reads the catalog again and then calls its argument; `quality_profile` names the
  // quality profile the table shows.
  SearchController(const ControllerContext& context, GeneratorController& generator, Reload reload,
                   QualityProfile quality_profile);
  ~SearchController() override;

  Session& session() const { return c_.session; }
  Dialogs& dialogs() const { return c_.dialogs; }

  // ---- the search window ----
  SearchWindow* search_more_music();
  // Start: one run for the window's values; the window's log follows its output.
  void start_search(SearchWindow* window, const SearchValues& values);
  // Goal mode from the window: asks for the goals, closes the window and starts the loop.
  void start_goal(SearchWindow* window, const SearchValues& values);
  void set_goal_prompt(AskGoal ask) { ask_goal_ = std::move(ask); }
  // Milliseconds of a monotonic clock, for the goal's time (tests move it on).
  using Clock = std::function<qint64()>;
  void set_goal_clock(Clock clock) { clock_ = std::move(clock); }
  SearchCounts show_search_summary(const AliasSet& known, long long wanted, double min_duration);
  void run_goal_search(const SearchValues& values, const GoalSettings& goal);
  bool goal_running() const { return goal_running_; }

  // ---- the search queue ----
  json::Document load_search_queue();
  bool save_search_queue(const json::Value& items);
  bool add_search_queue_item(const QueuedSearch& search);
  SearchQueueWindow* show_search_queue();
  void run_search_queue();
  bool search_queue_running() const { return queue_running_; }
  void rename_queue_item(int index, QWidget* owner);
  void delete_queue_items(const std::vector<int>& positions, QWidget* owner);
  void retry_failed_searches();

  // ---- new tracks ----
  ResultTableWindow* show_new_tracks_review();

 signals:
  // The queue file changed: open queue windows fill their tables again.
  void queue_changed();
  // A search window's run, a goal search or a queue item has ended (after its summary).
  void search_finished(bool success);
  void goal_finished();

 private:
  struct GoalRun;
  QString t(std::string_view key) const;
  void goal_pass(std::shared_ptr<GoalRun> run, bool last_run_added_nothing);
  void goal_run_done(std::shared_ptr<GoalRun> run, bool success);
  void end_goal(std::shared_ptr<GoalRun> run, GoalReason reason);
  void measure_storage(std::function<void(qint64 total_bytes)> then);
  void queue_item_done(const QString& created, const SearchSignature& signature,
                       const QueuedSearch& search, std::shared_ptr<AliasSet> known,
                       std::shared_ptr<QString> refused, bool success);
  void fail_queue_item(json::Document& items, int index, const QString& error);

  ControllerContext c_;
  GeneratorController& generator_;
  Reload reload_;
  QualityProfile quality_profile_;
  AskGoal ask_goal_;
  Clock clock_;
  bool queue_running_ = false;
  bool goal_running_ = false;
};

}  // namespace sonvale
