/*
 * Derives a structure hint, a loudness hint and an attribution line from the fields of one record.
 * Both hints are ordered threshold checks in which the first match wins, so a record that meets
 * several still gets one label. The attribution takes two steps: the parts are gathered with their
 * fallbacks, then formatted in one of two forms.
 */
#include "core/scoring/track_hints.h"

#include <fmt/format.h>

#include "core/foundation/text_fold.h"
#include "core/foundation/texts.h"
#include "core/scoring/scoring_text.h"

namespace sonvale {

using namespace scoring_detail;

namespace {

// The keywords list, each item as text, joined with blanks and case-folded.
std::string folded_keywords(const Record& record) {
  const json::Value* v = json::member(record, "keywords");
  if (!v || !v->IsArray()) return {};
  std::string joined;
  for (const auto& item : v->GetArray()) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(python_str(&item));
  }
  return fold_case(joined);
}

TrackHint structure_rule(const Record& record, const QString& lang) {
  // A number that cannot be read counts as 0, so without a duration the short case applies unless
  // the loop test matches first.
  const double duration = numeric_value(record, "duration").value_or(0.0);
  const double repeat = numeric_value(record, "repeatability_score").value_or(0.0);
  // A substring search, so the keyword "Loopable" counts too. It runs before the duration tests:
  // 10 seconds with a repeat score of 80 is a loop, not a short effect.
  if (folded_keywords(record).find("loop") != std::string::npos || repeat >= 75.0)
    return {text(lang, "scoring_structure_loop"),
            text_filled(lang, "scoring_structure_loop_reason", {{"repeat", repeat}})};
  if (duration < 25.0)
    return {text(lang, "scoring_structure_short"),
            text_filled(lang, "scoring_structure_short_reason", {{"duration", duration}})};
  if (duration >= 90.0)
    return {text(lang, "scoring_structure_bed"),
            text_filled(lang, "scoring_structure_bed_reason", {{"duration", duration}})};
  // Left for durations from 25 up to, but not including, 90.
  return {QStringLiteral("Neutral"), text(lang, "scoring_structure_neutral_reason")};
}

}  // namespace

TrackHint track_structure_info(const Record& record, const QString& lang) {
  TrackHint hint = structure_rule(record, lang);
  // Extends the reason and leaves the label alone; exactly 0.7 adds nothing.
  if (const auto flatness = numeric_value(record, "spectral_flatness"); flatness && *flatness > 0.7)
    hint.reason += text(lang, "scoring_structure_noise_note");
  return hint;
}

TrackHint loudness_info(const Record& record, const QString& lang) {
  // Here a missing value skips its test instead of counting as 0, so a record with none of the
  // three ends at the review label.
  if (const auto energy = numeric_value(record, "energy_variation"); energy && *energy > 0.85)
    return {text(lang, "scoring_loudness_dynamic"), text(lang, "scoring_loudness_dynamic_reason")};
  if (const auto flatness = numeric_value(record, "spectral_flatness");
      flatness && *flatness > 0.75)
    return {text(lang, "scoring_loudness_noise"), text(lang, "scoring_loudness_noise_reason")};
  if (const auto repeat = numeric_value(record, "repeatability_score"); repeat && *repeat >= 70.0)
    return {text(lang, "scoring_loudness_steady"), text(lang, "scoring_loudness_steady_reason")};
  return {text(lang, "scoring_loudness_review"), text(lang, "scoring_loudness_review_reason")};
}

AttributionParts attribution_parts(const Record& record) {
  auto value_or = [&](std::string_view key, std::string_view fallback) -> std::string {
    // Null, false and 0 also read as empty text and so take the fallback.
    std::string text = field_text(record, key);
    return std::string(trim_view(text.empty() ? std::string(fallback) : text));
  };
  AttributionParts parts;
  parts.title = value_or("title", "Untitled");
  parts.creator = value_or("creator", "Unknown");
  parts.license = value_or("license", "unknown license");
  std::string url = field_text(record, "page_url");
  if (url.empty()) url = field_text(record, "license_url");
  parts.url = std::string(trim_view(url));
  // Folded for the comparison alone; the line shows the licence as spelled in the record.
  const std::string folded = fold_case(parts.license);
  parts.public_domain =
      folded.find("cc0") != std::string::npos || folded.find("public domain") != std::string::npos;
  return parts;
}

QString attribution_line(const AttributionParts& p) {
  const std::string line =
      p.public_domain
          ? fmt::format("{} - {}, {}. {}", p.title, p.creator, p.license, p.url)
          : fmt::format("{} by {}, {}. Source: {}", p.title, p.creator, p.license, p.url);
  // With an empty url both forms end in a blank, which this trim removes.
  return qs(trim_view(line));
}

QString attribution_line(const Record& record) {
  return attribution_line(attribution_parts(record));
}

}  // namespace sonvale
