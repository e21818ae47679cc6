/*
 * Builds the table in which a person judges newly added records. The columns are laid out first,
 * then each record with a truthy `is_new` adds a row whose licence risk and quality are worked out
 * on the spot.
 */
#include "core/search/new_tracks_review.h"

#include "core/foundation/texts.h"
#include "core/scoring/license_risk.h"

namespace sonvale {

AnalysisTable new_tracks_review_table(const std::vector<Record*>& records,
                                      const QualityContext& quality) {
  const QString& lang = quality.lang;
  AnalysisTable table;
  // Cells belong to columns by position: the rows below list their nine values in this same order,
  // so a column added or moved here needs the same change there.
  table.columns = {{QStringLiteral("title"), text(lang, "review_title"), 240},
                   {QStringLiteral("creator"), text(lang, "review_creator"), 160},
                   {QStringLiteral("source"), text(lang, "database_size_component"), 120},
                   {QStringLiteral("license"), text(lang, "review_license"), 100},
                   {QStringLiteral("license_risk"), column_label(lang, "license_risk"), 140},
                   {QStringLiteral("duration"), text(lang, "review_duration"), 80},
                   {QStringLiteral("size"), QStringLiteral("MB"), 70},
                   {QStringLiteral("quality"), text(lang, "quality_audit"), 100},
                   {QStringLiteral("reason"), text(lang, "review_reason"), 300}};
  // Fetched once for all rows.
  const LicenseRiskLabels labels = LicenseRiskLabels::of(lang);
  for (const Record* r : records) {
    // The pointers must not be null, as each is dereferenced here.
    if (!truthy(json::member(*r, "is_new"))) continue;
    const QualitySignal signal = quality_info(*r, quality);
    table.rows.push_back({cell_value(*r, "title"), cell_value(*r, "creator"),
                          cell_value(*r, "source"), cell_value(*r, "license"),
                          license_risk_info(*r, lang, labels).label, cell_value(*r, "duration"),
                          cell_value(*r, "size_mb"), signal.label, signal.reason});
  }
  return table;
}

}  // namespace sonvale
