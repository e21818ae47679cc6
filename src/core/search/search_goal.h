#pragma once
// Goal mode: the goal dialog's values, and the checks and texts of the loop of search runs
// that goes on until a goal (new tracks, data growth, minutes) is met.

#include <QString>
#include <optional>
#include <string_view>

#include "core/search/search_request.h"

namespace sonvale {

class SettingsStore;

struct GoalForm {
  QString new_tracks = QStringLiteral("10");
  QString growth_percent = QStringLiteral("25");
  QString max_minutes = QStringLiteral("20");
};

struct GoalSettings {
  long long new_tracks = 10;   // at least 1
  double growth_percent = 25;  // at least 0.1
  double max_minutes = 20;     // at least 1
};

// The dialog's numbers with their lower limits; nothing when one cannot be read.
std::optional<GoalSettings> goal_values(const GoalForm& form);
void store_goal_values(SettingsStore& settings, const GoalSettings& goal);
GoalForm goal_form_from_settings(const SettingsStore& settings);

// Why a goal search ended. `exhausted`: a run that ended well brought no new track, so the
// sources have nothing more to give.
enum class GoalReason { none, new_tracks, growth, time, failed, exhausted };
std::string_view goal_reason_key(GoalReason reason);

// Growth in percent of the storage since the start (never below 0); `start_bytes` is at least 1.
double goal_growth(qint64 start_bytes, qint64 now_bytes);
// Minutes left of the goal's time (never below 0).
double goal_remaining_minutes(double max_minutes, double elapsed_minutes);

// Where a goal search stands before a pass.
struct GoalState {
  long long fresh = 0;  // new tracks so far
  double growth = 0;    // percent
  double remaining_minutes = 0;
  bool last_run_added_nothing = false;
};
// The checks in order: new tracks, growth, time, then a run that added nothing.
GoalReason goal_stop_reason(const GoalSettings& goal, const GoalState& state);

// New tracks asked of one run: at least 10, else what is still missing.
long long goal_batch(long long wanted, long long fresh);
// A run's time limit in seconds: the goal's remaining time, at least 5 seconds.
double goal_run_timeout(double remaining_minutes);

QString goal_running_text(const QString& lang, long long fresh, long long wanted, double growth,
                          double minutes);
QString goal_done_text(const QString& lang, GoalReason reason, int runs, const SearchCounts& counts,
                       double growth);

// Application log lines.
QString goal_start_log(const SearchValues& values, const GoalSettings& goal);
QString goal_run_log(int run, const SearchValues& values, long long target, double timeout_seconds);

}  // namespace sonvale
