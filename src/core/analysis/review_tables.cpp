/*
 * Turns catalog records into rows of display text and applies a verdict on new tracks to a catalog
 * document. The table builders only read the records, and each row's cells must follow the order
 * of the columns declared above them, because cells carry no column key. Quarantine runs in two
 * steps: one function picks the flagged records and notes their record_identity, and another later
 * finds them by that identity in whatever document it is given, so no record pointer has to
 * survive in between. The verdict changes that document in memory only; writing it to disk is up
 * to the caller.
 */
#include "core/analysis/review_tables.h"

#include <map>

#include "core/catalog/catalog_store.h"
#include "core/foundation/texts.h"
#include "core/scoring/license_risk.h"
#include "core/scoring/scoring_text.h"
#include "core/scoring/track_hints.h"

namespace sonvale {

namespace {

// A missing number gives an empty cell, so it cannot be mistaken for a measured 0.000.
QString optional_decimals(const Record& record, std::string_view key, int decimals) {
  const std::optional<double> value = numeric_value(record, key);
  return value ? fixed_decimals(*value, decimals) : QString();
}

// Running totals for one source. Each record raises exactly one severity slot, so the three slots
// add up to `count`; `fresh` is counted independently of them.
struct SourceTally {
  int count = 0;
  double score_sum = 0.0;
  int severity[3] = {0, 0, 0};
  int fresh = 0;
};

}  // namespace

AnalysisTable track_structure_table(const RecordList& records, const QString& lang) {
  AnalysisTable table;
  table.columns = {{QStringLiteral("title"), text(lang, "review_title"), 260},
                   {QStringLiteral("creator"), text(lang, "review_creator"), 150},
                   {QStringLiteral("role"), text(lang, "review_structure"), 140},
                   {QStringLiteral("duration"), text(lang, "review_duration"), 80},
                   {QStringLiteral("repeat"), QStringLiteral("Repeat"), 80},
                   {QStringLiteral("reason"), text(lang, "review_reason"), 420}};
  for (const Record* r : records) {
    const TrackHint hint = track_structure_info(*r, lang);
    table.rows.push_back({cell_value(*r, "title"), cell_value(*r, "creator"), hint.label,
                          cell_value(*r, "duration"), cell_value(*r, "repeatability_score"),
                          hint.reason});
  }
  return table;
}

AnalysisTable loudness_table(const RecordList& records, const QString& lang) {
  AnalysisTable table;
  table.columns = {{QStringLiteral("title"), text(lang, "review_title"), 300},
                   {QStringLiteral("hint"), text(lang, "review_hint"), 140},
                   {QStringLiteral("energy"), QStringLiteral("Energie"), 90},
                   {QStringLiteral("flatness"), QStringLiteral("Flatness"), 90},
                   {QStringLiteral("reason"), text(lang, "review_reason"), 420}};
  for (const Record* r : records) {
    const TrackHint hint = loudness_info(*r, lang);
    table.rows.push_back({cell_value(*r, "title"), hint.label,
                          optional_decimals(*r, "energy_variation", 3),
                          optional_decimals(*r, "spectral_flatness", 3), hint.reason});
  }
  return table;
}

AnalysisTable source_rating_table(const RecordList& records, const QString& lang,
                                  std::string_view profile_key) {
  std::map<std::string, SourceTally> sources;  // UTF-8 order is code-point order
  for (const Record* r : records) {
    std::string source = python_str(json::member(*r, "source"));
    // Records with an empty source text share one row, which a source literally named "(leer)"
    // would join.
    if (source.empty()) source = "(leer)";
    SourceTally& tally = sources[source];
    ++tally.count;
    // A record without a score still raises `count` and so lowers the mean: scores of 80 and none
    // give 80 / 2 = 40.0.
    tally.score_sum += quality_profile_score_value(*r, profile_key).value_or(0.0);
    // The clamp keeps the index inside the three slots: a severity of 5 would count in slot 2, and
    // -1 in slot 0.
    ++tally.severity[std::clamp(license_severity(*r), 0, 2)];
    if (truthy(json::member(*r, "is_new"))) ++tally.fresh;
  }
  AnalysisTable table;
  table.columns = {{QStringLiteral("source"), text(lang, "review_source"), 220},
                   {QStringLiteral("count"), text(lang, "count"), 80},
                   {QStringLiteral("score"), QStringLiteral("Score"), 80},
                   {QStringLiteral("green"), text(lang, "scoring_level_green"), 80},
                   {QStringLiteral("attr"), text(lang, "review_attribution"), 100},
                   {QStringLiteral("review"), text(lang, "scoring_loudness_review"), 80},
                   {QStringLiteral("new"), text(lang, "review_new"), 70}};
  // `t.count` is at least 1 here, since a tally is created only by the record that then raises it,
  // so the mean never divides by zero.
  for (const auto& [source, t] : sources)
    table.rows.push_back({QString::fromStdString(source), QString::number(t.count),
                          fixed_decimals(t.score_sum / t.count, 1), QString::number(t.severity[0]),
                          QString::number(t.severity[1]), QString::number(t.severity[2]),
                          QString::number(t.fresh)});
  return table;
}

std::vector<QuarantineEntry> quarantine_entries(const RecordList& records,
                                                const QualityContext& context) {
  // Looked up once, as the labels depend only on the language and not on the record.
  const LicenseRiskLabels labels = LicenseRiskLabels::of(context.lang);
  std::vector<QuarantineEntry> entries;
  for (const Record* r : records) {
    if (!truthy(json::member(*r, "is_new"))) continue;
    const double score = quality_profile_score_value(*r, context.profile_key).value_or(0.0);
    // The cells must stay in the order of quarantine_columns; a column added there needs its cell
    // here.
    entries.push_back({record_identity(*r),
                       {cell_value(*r, "title"), cell_value(*r, "creator"),
                        license_risk_info(*r, context.lang, labels).label, fixed_decimals(score, 0),
                        quality_info(*r, context).reason}});
  }
  return entries;
}

std::vector<AnalysisColumn> quarantine_columns(const QString& lang) {
  return {{QStringLiteral("title"), text(lang, "review_title"), 260},
          {QStringLiteral("creator"), text(lang, "review_creator"), 150},
          {QStringLiteral("license"), column_label(lang, "license_risk"), 140},
          {QStringLiteral("quality"), QStringLiteral("Score"), 80},
          {QStringLiteral("reason"), text(lang, "review_reason"), 420}};
}

// Identities without a match are skipped silently, and all records sharing a listed identity are
// changed, so the result can differ from the size of `identities`.
int apply_quarantine_verdict(json::Document& catalog, const std::set<std::string>& identities,
                             bool reject) {
  int changed = 0;
  auto& allocator = catalog.GetAllocator();
  for (Record* r : catalog_records(catalog)) {
    if (!identities.contains(record_identity(*r))) continue;
    // Clearing the flag is what keeps the record out of the next quarantine_entries, whichever way
    // the verdict went. Without `reject`, an existing `curation_status` stays untouched.
    json::set_member(*r, "is_new", json::Value(false), allocator);
    if (reject)
      json::set_member(*r, "curation_status", json::make_string("reject", allocator), allocator);
    ++changed;
  }
  return changed;
}

}  // namespace sonvale
