#pragma once
// The review tables of the scoring hints (track structure, loudness), the download source
// rating, and the quarantine of newly downloaded tracks.

#include <QString>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/analysis_table.h"
#include "core/scoring/quality.h"

namespace sonvale {

// (title, creator, structure, duration, repeat, reason) per record.
AnalysisTable track_structure_table(const RecordList& records, const QString& lang);
// (title, hint, energy, flatness, reason) per record; the numbers with three decimals.
AnalysisTable loudness_table(const RecordList& records, const QString& lang);
// One row per `source` in code-point order ("(leer)" for none): count, mean profile score
// (none counts as 0), licence severities 0, 1, 2 and the number of new tracks.
AnalysisTable source_rating_table(const RecordList& records, const QString& lang,
                                  std::string_view profile_key);

// One row of the quarantine window: the track's identity and the texts it shows, copied when
// the window opens so that nothing refers into a catalog that may be reloaded meanwhile.
struct QuarantineEntry {
  std::string identity;
  QStringList cells;  // title, creator, licence-risk label, score without decimals, reason
};

// Every record flagged `is_new`, in the order given.
std::vector<QuarantineEntry> quarantine_entries(const RecordList& records,
                                                const QualityContext& context);
std::vector<AnalysisColumn> quarantine_columns(const QString& lang);

// Clears `is_new` of every record of `catalog` whose identity is in `identities` and, with
// `reject`, sets its `curation_status` to "reject". The number of records changed.
int apply_quarantine_verdict(json::Document& catalog, const std::set<std::string>& identities,
                             bool reject);

}  // namespace sonvale
