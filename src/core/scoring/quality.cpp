/*
 * Rates a record green, yellow or red by one of two routes. With a numeric quality_score, the
 * score is shifted by the profile's weights, clamped to 0-100 and compared with the thresholds;
 * without one, rules on licence, duration, repeatability and the local file decide. quality_info
 * builds level, label and reason, while quality_level takes the same routes for the level alone,
 * so both must keep giving the same level. They share level_of and record_rules, but each makes
 * its own file test.
 */
#include "core/scoring/quality.h"

#include <fmt/format.h>

#include <QStringList>
#include <algorithm>
#include <cmath>

#include "core/foundation/texts.h"
#include "core/scoring/license_risk.h"
#include "core/scoring/quality_profiles.h"
#include "core/scoring/scoring_text.h"

namespace sonvale {

using namespace scoring_detail;

namespace {

// Points to add to the base score. Example with "general": 120 s gives +2, repeatability 80 gives
// +1, severity 1 takes 6.25 and 40 MB takes 0.5, so the delta is -3.75 and a base of 80 becomes
// 76.25. Missing numbers count as 0, so an unknown duration is treated like a very short one.
double profile_adjustment(const Record& record, const QualityProfile& p) {
  const double duration = numeric_value(record, "duration").value_or(0.0);
  const double repeat = numeric_value(record, "repeatability_score").value_or(0.0);
  const double size = numeric_value(record, "size_mb").value_or(0.0);
  const int severity = license_severity(record);
  double delta = 0.0;
  // From 20 up to 90 seconds nothing changes. A negative weight reverses both branches: "snippet"
  // (-0.1) takes 2 points from a long track and gives 3.5 to one under 20 seconds.
  if (duration >= 90.0)
    delta += p.duration * 20.0;
  else if (duration < 20.0)
    delta -= p.duration * 35.0;
  // Neutral at 60; the limits are reached at 20 and 100, so a missing value costs the full 20
  // points times the weight.
  delta += p.loop * std::clamp((repeat - 60.0) / 2.0, -20.0, 20.0);
  delta -= p.license * severity * 25.0;
  // The penalty stops growing at 55 MB.
  if (size > 30.0) delta -= p.size * std::min(25.0, size - 30.0);
  return delta;
}

std::optional<double> threshold_value(const SettingsMap& settings, std::string_view key) {
  const json::Value* v = settings.IsObject() ? json::member(settings, key) : nullptr;
  // Nothing here means that the caller keeps its default; a stored boolean is not taken as 0 or 1.
  if (!v || v->IsNull() || v->IsBool()) return std::nullopt;
  std::optional<double> d;
  if (v->IsString() && !json::is_big_integer(*v))
    d = parse_decimal(json::text(*v));
  else
    d = json::number(*v);
  // NaN or infinity would make the comparison come out the same for every score.
  if (!d || !std::isfinite(*d)) return std::nullopt;
  return d;
}

// Both limits are inclusive: with the defaults 75 is green, 74.9 and 55 are yellow, 54.9 is red.
// Green is tested first, so it wins if green_min lies below yellow_min.
QualityLevel level_of(double score, const QualityThresholds& t) {
  if (score >= t.green_min) return QualityLevel::Green;
  return score >= t.yellow_min ? QualityLevel::Yellow : QualityLevel::Red;
}

// Needs ps.score to be set. The local file is not looked at on this route, so adopted_path stays
// empty.
QualitySignal with_profile_score(const Record& record, const QualityContext& ctx,
                                 const ProfileScore& ps) {
  const QualityThresholds& t = ctx.thresholds;
  QualitySignal s;
  s.level = level_of(*ps.score, t);
  s.label = quality_level_label(s.level, ctx.lang);
  std::string explanation = field_text(record, "quality_explanation");
  // quality_reason stands in only when there is no explanation; the profile and threshold texts
  // follow either one.
  if (explanation.empty()) explanation = field_text(record, "quality_reason");
  s.reason = qs(explanation);
  join_reason(s.reason, ps.reason);
  join_reason(s.reason, text_filled(ctx.lang, "scoring_thresholds",
                                    {{"green", t.green_min}, {"yellow", t.yellow_min}}));
  return s;
}

// A record without the field counts as fit; only an explicit no is a finding.
bool not_playback_fit(const Record& record) {
  const json::Value* v = json::member(record, "playback_fit");
  if (!v) return false;
  std::string text = python_str(v);
  // "false" is the longest word compared below, so longer texts cannot match.
  if (text.size() > 5) return false;
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return text == "0" || text == "no" || text == "false";
}

// The rules other than the file test, in their order.
struct RuleFindings {
  QStringList risks;
  QStringList warnings;
};

void record_rules(const Record& record, RuleFindings& f) {
  if (license_severity(record) >= kLicenseReview)
    f.warnings << QStringLiteral("license needs review");
  const double duration = numeric_value(record, "duration").value_or(0.0);
  // A duration of 0 also stands for a missing one and gives no finding. 59 s is a risk, 60 s to
  // just under 90 s a warning.
  if (duration != 0.0 && duration < 60.0)
    f.risks << QStringLiteral("very short");
  else if (duration != 0.0 && duration < 90.0)
    f.warnings << QStringLiteral("short");
  // A missing value is skipped here, whereas profile_adjustment counts it as 0; a stored 0 is a
  // risk.
  if (const auto repeat = numeric_value(record, "repeatability_score")) {
    if (*repeat < 40.0)
      f.risks << QStringLiteral("low repeatability");
    else if (*repeat < 60.0)
      f.warnings << QStringLiteral("medium repeatability");
  }
  if (const auto flatness = numeric_value(record, "spectral_flatness");
      flatness && *flatness > 0.75)
    f.warnings << QStringLiteral("high flatness");
  if (const json::Value* c = json::member(record, "compression_status");
      c && c->IsString() && json::text(*c) == "failed")
    f.warnings << QStringLiteral("compression failed");
  if (not_playback_fit(record)) f.risks << QStringLiteral("not playback-fit");
}

QualitySignal from_rules(const Record& record, const QualityContext& ctx) {
  QualitySignal s;
  RuleFindings f;
  const LocalPathResolution file = resolve_record_local_path(record, ctx.root, ctx.files);
  // The record is const here; the path is only handed on, and adopting it is left to the caller.
  if (file.adopt) s.adopted_path = file.path;
  // Added before record_rules runs, so a missing file leads the reason text.
  if (!file.exists) f.risks << QStringLiteral("local file missing");
  record_rules(record, f);
  if (!f.risks.isEmpty()) {
    s.level = QualityLevel::Red;
    // One risk is enough for red, and the warnings are still listed after it: 45 s with an unclear
    // licence reads "very short; license needs review".
    s.reason = (f.risks + f.warnings).join(QStringLiteral("; "));
  } else if (!f.warnings.isEmpty()) {
    s.level = QualityLevel::Yellow;
    s.reason = f.warnings.join(QStringLiteral("; "));
  } else {
    s.level = QualityLevel::Green;
    s.reason = QStringLiteral("OK");
  }
  s.label = quality_level_label(s.level, ctx.lang);
  return s;
}

}  // namespace

// Repeats the formula of quality_profile_score without its texts; change both together, or sorting
// and the displayed signal drift apart.
std::optional<double> quality_profile_score_value(const Record& record,
                                                  std::string_view profile_key) {
  const std::optional<double> base = numeric_value(record, "quality_score");
  if (!base) return std::nullopt;
  return std::clamp(*base + profile_adjustment(record, quality_profile(profile_key)), 0.0, 100.0);
}

ProfileScore quality_profile_score(const Record& record, std::string_view profile_key,
                                   const QString& lang) {
  const std::optional<double> base = numeric_value(record, "quality_score");
  if (!base) return {};
  const QualityProfile& profile = quality_profile(profile_key);
  const double delta = profile_adjustment(record, profile);
  const QString label = quality_profile_label(profile.key, lang);
  // The text shows the delta before clamping: base 95 with delta 10 is reported as such, though
  // the score is 100.
  const QString tail =
      text_filled(lang, "scoring_profile_adjustment", {{"base", *base}, {"delta", delta}});
  return {std::clamp(*base + delta, 0.0, 100.0), text(lang, "scoring_profile") + label + tail};
}

// Each threshold falls back on its own, so one unusable setting leaves the other in force.
QualityThresholds QualityThresholds::from_settings(const SettingsMap& settings) {
  QualityThresholds t;
  if (auto v = threshold_value(settings, settings_keys::quality_green_min)) t.green_min = *v;
  if (auto v = threshold_value(settings, settings_keys::quality_yellow_min)) t.yellow_min = *v;
  return t;
}

QString quality_level_label(QualityLevel level, const QString& lang) {
  switch (level) {
    case QualityLevel::Green:
      return text(lang, "scoring_level_green");
    case QualityLevel::Yellow:
      return text(lang, "scoring_level_yellow");
    case QualityLevel::Red:
      break;
  }
  return text(lang, "scoring_level_red");
}

// A base score alone selects the route; the rules are then not consulted, even if the file is
// missing.
QualitySignal quality_info(const Record& record, const QualityContext& context) {
  const ProfileScore ps = quality_profile_score(record, context.profile_key, context.lang);
  if (ps.score) return with_profile_score(record, context, ps);
  return from_rules(record, context);
}

QualityLevel quality_level(const Record& record, const QualityContext& context) {
  if (const auto score = quality_profile_score_value(record, context.profile_key))
    return level_of(*score, context.thresholds);
  RuleFindings f;
  record_rules(record, f);
  // Testing the file last spares disk access for records that are red already. The level still
  // equals that of from_rules, because any risk means red in whatever order it is found.
  if (!f.risks.isEmpty()) return QualityLevel::Red;
  if (!resolve_record_local_path(record, context.root, context.files).exists)
    return QualityLevel::Red;
  return f.warnings.isEmpty() ? QualityLevel::Green : QualityLevel::Yellow;
}

}  // namespace sonvale
