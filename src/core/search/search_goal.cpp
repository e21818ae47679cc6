/*
 * Makes the decisions for a search that is repeated until a goal is met. Form texts become limited
 * goal values, which are stored and later turned back into form texts. For the runs, functions
 * here give the batch size, the time limit and the reason to stop, and that reason selects the
 * text in the closing message. No state is kept between calls: counts, growth and remaining
 * minutes are passed in.
 */
#include "core/search/search_goal.h"

#include <algorithm>
#include <cmath>

#include "core/foundation/json_io.h"
#include "core/foundation/settings_store.h"
#include "core/foundation/texts.h"
#include "core/search/generator_command.h"

namespace sonvale {

namespace keys = settings_keys;

std::optional<GoalSettings> goal_values(const GoalForm& form) {
  const auto n = parse_whole_number(form.new_tracks);
  const auto growth = parse_decimal(form.growth_percent);
  const auto minutes = parse_decimal(form.max_minutes);
  // One unreadable field rejects the whole form, while a readable number that is too small is
  // raised: 0 new tracks become 1, 0 percent becomes 0.1 and 0 minutes become 1.
  if (!n || !growth || !minutes) return std::nullopt;
  return GoalSettings{std::max(1LL, *n), std::max(0.1, *growth), std::max(1.0, *minutes)};
}

void store_goal_values(SettingsStore& settings, const GoalSettings& goal) {
  settings.set_int(keys::search_goal_new_tracks, goal.new_tracks);
  settings.set_real(keys::search_goal_growth_percent, goal.growth_percent);
  settings.set_real(keys::search_goal_max_minutes, goal.max_minutes);
}

GoalForm goal_form_from_settings(const SettingsStore& settings) {
  GoalForm form;
  const json::Value* n = json::member(settings.map(), keys::search_goal_new_tracks);
  // The default of 10 stands in both for a missing key and for a value that is not a whole number.
  form.new_tracks = QString::number(n ? whole_number(*n).value_or(10) : 10);
  form.growth_percent =
      generator_duration_text(settings.number(keys::search_goal_growth_percent).value_or(25));
  form.max_minutes =
      generator_duration_text(settings.number(keys::search_goal_max_minutes).value_or(20));
  return form;
}

std::string_view goal_reason_key(GoalReason reason) {
  switch (reason) {
    case GoalReason::new_tracks:
      return text_key("search_goal_reason_new");
    case GoalReason::growth:
      return text_key("search_goal_reason_growth");
    case GoalReason::time:
      return text_key("search_goal_reason_time");
    case GoalReason::failed:
      return text_key("search_goal_reason_failed");
    case GoalReason::exhausted:
      return text_key("search_goal_reason_exhausted");
    // Has no text, so it leaves the switch and gives the empty key.
    case GoalReason::none:
      break;
  }
  return {};
}

double goal_growth(qint64 start_bytes, qint64 now_bytes) {
  // At least 1, so that an empty start does not divide by zero. From 200 to 250 bytes is 25
  // percent; a shrunken size counts as 0.
  const double start = double(std::max<qint64>(1, start_bytes));
  return std::max(0.0, (double(now_bytes) - start) * 100.0 / start);
}

double goal_remaining_minutes(double max_minutes, double elapsed_minutes) {
  return std::max(0.0, max_minutes - elapsed_minutes);
}

GoalReason goal_stop_reason(const GoalSettings& goal, const GoalState& s) {
  // The order decides which reason is reported when several hold: a goal reached just as the time
  // runs out counts as reached. Meeting a limit exactly is enough.
  if (s.fresh >= goal.new_tracks) return GoalReason::new_tracks;
  if (s.growth >= goal.growth_percent) return GoalReason::growth;
  if (s.remaining_minutes <= 0) return GoalReason::time;
  if (s.last_run_added_nothing) return GoalReason::exhausted;
  return GoalReason::none;
}

// The floor of 10 can exceed what is still missing: 25 wanted with 5 found gives 20, but with 20
// found it gives 10, not 5.
long long goal_batch(long long wanted, long long fresh) { return std::max(10LL, wanted - fresh); }

double goal_run_timeout(double remaining_minutes) {
  // Minutes become seconds, with a floor of 5: 0.05 minutes would be 3 seconds and give 5.
  return std::max(5.0, remaining_minutes * 60.0);
}

QString goal_running_text(const QString& lang, long long fresh, long long wanted, double growth,
                          double minutes) {
  return text_filled(lang, "search_goal_running",
                     {{"new", fresh}, {"goal", wanted}, {"growth", growth}, {"minutes", minutes}});
}

QString goal_done_text(const QString& lang, GoalReason reason, int runs, const SearchCounts& c,
                       double growth) {
  return text_filled(lang, "search_goal_done",
                     {{"reason", text(lang, goal_reason_key(reason))},
                      {"runs", runs},
                      {"new", c.fresh},
                      {"known", c.known},
                      {"total", c.total},
                      {"growth", growth}});
}

namespace {

QString real_text(double value) { return QString::fromStdString(json::format_real(value)); }
// The dash keeps the query entry of a log line from being blank.
QString query_or_dash(const QString& query) {
  return query.isEmpty() ? QStringLiteral("-") : query;
}

}  // namespace

QString goal_start_log(const SearchValues& v, const GoalSettings& goal) {
  return QStringLiteral("Zielsuche startet: profile=") + v.profile + QStringLiteral(" query=") +
         query_or_dash(v.query) + QStringLiteral(" desired_new=") +
         QString::number(goal.new_tracks) + QStringLiteral(" growth=") +
         real_text(goal.growth_percent) + QStringLiteral(" max_minutes=") +
         real_text(goal.max_minutes);
}

QString goal_run_log(int run, const SearchValues& v, long long target, double timeout_seconds) {
  // arg() is applied to the first literal before the rest is appended, so a "%1" in the profile or
  // query stays as typed. The timeout loses its fraction: 59.9 is logged as 59.
  return QStringLiteral("Zielsuche Lauf %1: profile=").arg(run) + v.profile +
         QStringLiteral(" query=") + query_or_dash(v.query) + QStringLiteral(" target=") +
         QString::number(target) + QStringLiteral(" max_mb=") + real_text(v.max_mb) +
         QStringLiteral(" min_duration=") + real_text(v.min_duration) +
         QStringLiteral(" timeout=") + QString::number((long long)timeout_seconds) +
         QStringLiteral("s");
}

}  // namespace sonvale
