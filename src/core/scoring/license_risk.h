#pragma once
// The licence traffic light: safe (no attribution required), attribution required, review.

#include <QString>

#include "core/catalog/record.h"

namespace sonvale {

// Licence severities.
inline constexpr int kLicenseSafe = 0;
inline constexpr int kLicenseAttribution = 1;
inline constexpr int kLicenseReview = 2;

struct LicenseRisk {
  QString label;
  QString reason;
  int severity = kLicenseReview;
};

// The three labels of the text table in one language, looked up once for many records.
struct LicenseRiskLabels {
  QString safe;
  QString attribution;
  QString review;
  static LicenseRiskLabels of(const QString& lang);
};

// The severity alone (no texts): what sorting, row tags and the profile score need.
int license_severity(const Record& record);

LicenseRisk license_risk_info(const Record& record, const QString& lang);
LicenseRisk license_risk_info(const Record& record, const QString& lang,
                              const LicenseRiskLabels& labels);

// Row tag of the record: "license_safe", "license_attribution" or "license_review".
QString license_tag(const Record& record);
QString license_tag_for_severity(int severity);

}  // namespace sonvale
