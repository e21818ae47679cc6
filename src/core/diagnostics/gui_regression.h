#pragma once
// The GUI regression test: eight live checks of the application's own storage paths. Each check
// runs by itself, so a check that fails or throws becomes its row and the next one still runs.
// The checks here only read and write files; what only the window holds (the column state, the
// search index) is handed in by the caller.

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/diagnostics/version_file.h"
#include "core/foundation/paths.h"
#include "core/foundation/result.h"

namespace sonvale {

enum class CheckStatus { ok, warn, fail };

struct CheckOutcome {
  CheckStatus status = CheckStatus::ok;
  QString value;
};

struct RegressionRow {
  QString test;
  CheckStatus status = CheckStatus::ok;
  QString value;
};

// The curation entry check 3 writes and removes again.
inline constexpr std::string_view kRegressionCurationEntry = "__sonvale_gui_regression__";

// Runs `check` as the row `name`: a failure it returns or throws gives `on_failure` with the
// failure's description.
using Check = std::function<Result<CheckOutcome>()>;
RegressionRow run_isolated(const QString& name, const Check& check,
                           CheckStatus on_failure = CheckStatus::fail);

// 1. "Katalog geladen": the catalog file exists and records are in memory.
Result<CheckOutcome> check_catalog_loaded(const QString& json_path, qsizetype records_in_memory);
// 2. "Spalten sofort gespeichert": the settings file, read anew, has a non-empty `visible_columns`.
Result<CheckOutcome> check_saved_columns(const QString& settings_path);
// 3. "Kuratierung schreibbar": writes the store given as file text with the temporary entry,
// reads the file anew, and writes the store back without the entry on every way out. The store
// in memory never holds the entry, so no later curation save can carry it.
Result<CheckOutcome> check_curation_writable(const QString& curation_path,
                                             const std::string& store_text);
// 4. "Offline-Suchindex": as many index entries as records.
CheckOutcome check_search_index(qsizetype index_entries, qsizetype records);
// 5. "Repair-Trockenlauf": the repair analysis of a fresh read of the catalog; nothing is changed.
Result<CheckOutcome> check_repair_dry_run(const PathGlobals& at, const QString& lang);
// 6. "Katalog-Rettung": the records the known catalog copies hold beyond the catalog.
Result<CheckOutcome> check_catalog_recovery(const PathGlobals& at, const QString& lang,
                                            qsizetype records_in_memory,
                                            const std::atomic<bool>* cancel = nullptr);
// 7. "Lokale Musiksuche Roots": the existing music folders of the standard scan scope.
CheckOutcome check_music_roots(const QStringList& roots);
// 8. "Website-Version": the published version equals APP_VERSION character for character.
Result<CheckOutcome> check_website_version(const Result<VersionFile>& file);

// The rows as (test, status text, value); the summary for the status line.
std::vector<QStringList> regression_table_rows(const QString& lang,
                                               const std::vector<RegressionRow>& rows);
QString regression_summary(const QString& lang, const std::vector<RegressionRow>& rows);

}  // namespace sonvale
