#include "scoring/track_hints.h"

#include "foundation/text_fold.h"
#include "scoring/scoring_text.h"

#include <fmt/format.h>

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
  const double duration = numeric_value(record, "duration").value_or(0.0);
  const double repeat = numeric_value(record, "repeatability_score").value_or(0.0);
  if (folded_keywords(record).find("loop") != std::string::npos || repeat >= 75.0)
    return {pick(lang, "Loop-Kandidat", "Loop candidate"),
            format_pick(lang, "Repeat {:.1f}; Stichworte/Analyse sprechen fuer Loop.",
                        "Repeat {:.1f}; keywords/analysis suggest a loop.", repeat)};
  if (duration < 25.0)
    return {pick(lang, "Kurzer Effekt", "Short effect"),
            format_pick(lang, "Dauer {:.1f}s.", "Duration {:.1f}s.", duration)};
  if (duration >= 90.0)
    return {pick(lang, "Hintergrundbett", "Background bed"),
            format_pick(lang, "Dauer {:.1f}s, lang genug fuer Video-Hintergrund.",
                        "Duration {:.1f}s, long enough for video bed.", duration)};
  return {QStringLiteral("Neutral"),
          pick(lang, "Keine klare Intro/Loop/Outro-Auffaelligkeit.", "No clear intro/loop/outro signal.")};
}

}  // namespace

TrackHint track_structure_info(const Record& record, const QString& lang) {
  TrackHint hint = structure_rule(record, lang);
  if (const auto flatness = numeric_value(record, "spectral_flatness"); flatness && *flatness > 0.7)
    hint.reason += pick(lang, " Hohe Flatness: ggf. rauschartig.", " High flatness: may be noise-like.");
  return hint;
}

TrackHint loudness_info(const Record& record, const QString& lang) {
  if (const auto energy = numeric_value(record, "energy_variation"); energy && *energy > 0.85)
    return {pick(lang, "Dynamisch", "Dynamic"),
            pick(lang, "Hohe Energievariation: Normalisierung vorsichtig pruefen.",
                 "High energy variation: check normalization carefully.")};
  if (const auto flatness = numeric_value(record, "spectral_flatness"); flatness && *flatness > 0.75)
    return {pick(lang, "Rauschartig", "Noise-like"),
            pick(lang, "Hohe Flatness: eher nicht stark anheben.", "High flatness: avoid strong gain.")};
  if (const auto repeat = numeric_value(record, "repeatability_score"); repeat && *repeat >= 70.0)
    return {pick(lang, "Konstant", "Steady"),
            pick(lang, "Wahrscheinlich gut fuer moderate Lautheitsnormalisierung.",
                 "Likely good for moderate loudness normalization.")};
  return {pick(lang, "Pruefen", "Review"),
          pick(lang, "Keine Lautheitsmessung vorhanden; Vorschlag basiert auf Analysewerten.",
               "No loudness measurement available; suggestion is based on analysis values.")};
}

AttributionParts attribution_parts(const Record& record) {
  auto value_or = [&](std::string_view key, std::string_view fallback) -> std::string {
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
  const std::string folded = fold_case(parts.license);
  parts.public_domain =
      folded.find("cc0") != std::string::npos || folded.find("public domain") != std::string::npos;
  return parts;
}

QString attribution_line(const AttributionParts& p) {
  const std::string line = p.public_domain
                               ? fmt::format("{} - {}, {}. {}", p.title, p.creator, p.license, p.url)
                               : fmt::format("{} by {}, {}. Source: {}", p.title, p.creator, p.license, p.url);
  return qs(trim_view(line));
}

QString attribution_line(const Record& record) { return attribution_line(attribution_parts(record)); }

}  // namespace sonvale
