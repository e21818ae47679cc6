/*
 * Sorts a record's licence into four rules, using its license text and license_url, and maps them
 * to three severities from which labels, reasons and row tags follow. The decision falls in
 * classify alone; license_severity, license_tag and license_risk_info go through it, so sorting,
 * tags and texts agree. A licence that matches no mark, an empty one included, ends as review.
 */
#include "core/scoring/license_risk.h"

#include <array>

#include "core/foundation/text_fold.h"
#include "core/foundation/texts.h"
#include "core/scoring/scoring_text.h"

namespace sonvale {

using namespace scoring_detail;

namespace {

// Searched as substrings of the folded licence text, so entries must be spelled the way fold_case
// leaves them.
constexpr std::array<std::string_view, 4> kNoAttributionMarks = {
    "cc0", "public domain", "public-domain", "public domain mark"};
// The plain Attribution deeds; ShareAlike and the others live under /licenses/by-sa/ and so on.
constexpr std::string_view kAttributionDeed = "creativecommons.org/licenses/by/";

// Missing and Unknown share the review severity and differ only in the reason shown.
enum class Rule { NoAttribution, Attribution, Missing, Unknown };

struct Classified {
  Rule rule;
  std::string license_text;  // trimmed
};

// The order matters: a no-attribution mark wins even if "cc by" also occurs, and Missing is tested
// last, so an empty license field with a plain Attribution deed in license_url still counts as
// Attribution.
Classified classify(const Record& record) {
  Classified c{Rule::Unknown, trimmed_field(record, "license")};
  const std::string folded = fold_case(c.license_text);
  for (std::string_view mark : kNoAttributionMarks)
    if (folded.find(mark) != std::string::npos)
      return {Rule::NoAttribution, std::move(c.license_text)};
  if (folded.find("cc by") != std::string::npos ||
      fold_case(field_text(record, "license_url")).find(kAttributionDeed) != std::string::npos)
    c.rule = Rule::Attribution;
  else if (c.license_text.empty())
    c.rule = Rule::Missing;
  return c;
}

int severity_of(Rule rule) {
  // Without a default case, compilers can warn when a new Rule is not handled; whatever leaves the
  // switch gets the strictest severity.
  switch (rule) {
    case Rule::NoAttribution:
      return kLicenseSafe;
    case Rule::Attribution:
      return kLicenseAttribution;
    case Rule::Missing:
    case Rule::Unknown:
      break;
  }
  return kLicenseReview;
}

}  // namespace

LicenseRiskLabels LicenseRiskLabels::of(const QString& lang) {
  return {text(lang, "license_risk_safe"), text(lang, "license_risk_attribution"),
          text(lang, "license_risk_review")};
}

int license_severity(const Record& record) { return severity_of(classify(record).rule); }

LicenseRisk license_risk_info(const Record& record, const QString& lang) {
  return license_risk_info(record, lang, LicenseRiskLabels::of(lang));
}

LicenseRisk license_risk_info(const Record& record, const QString& lang,
                              const LicenseRiskLabels& labels) {
  const Classified c = classify(record);
  switch (c.rule) {
    case Rule::NoAttribution:
      return {labels.safe, text(lang, "scoring_license_without_attribution"), kLicenseSafe};
    case Rule::Attribution: {
      // The record's own notice takes precedence over the general text and is shown untranslated.
      const std::string notice = trimmed_field(record, "license_notice");
      return {labels.attribution,
              notice.empty() ? text(lang, "scoring_attribution_required") : qs(notice),
              kLicenseAttribution};
    }
    case Rule::Missing:
      return {labels.review, text(lang, "scoring_license_missing"), kLicenseReview};
    case Rule::Unknown:
      break;
  }
  // Quotes the trimmed licence in its original case, so the reader sees what was not recognised.
  return {labels.review, QStringLiteral("Lizenz manuell pruefen: ") + qs(c.license_text),
          kLicenseReview};
}

QString license_tag_for_severity(int severity) {
  // Values above 2 also count as review, and those below 1 as safe.
  if (severity >= kLicenseReview) return QStringLiteral("license_review");
  if (severity == kLicenseAttribution) return QStringLiteral("license_attribution");
  return QStringLiteral("license_safe");
}

QString license_tag(const Record& record) {
  return license_tag_for_severity(license_severity(record));
}

}  // namespace sonvale
