#pragma once
// The HTML page and the exports of the catalog, each written under a temporary name and
// renamed into place, so that a run that dies leaves every file either old or new.

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "core/catalog/record.h"
#include "core/foundation/result.h"
#include "core/foundation/text_escape.h"  // guard_formula
#include "generator/exports/export_fields.h"
#include "generator/progress.h"

namespace sonvale::generator {

// The file names, in the order they are written.
inline constexpr const char* kHtmlFile = "music_library.html";
inline constexpr const char* kCsvFile = "music_library.csv";
inline constexpr const char* kTxtFile = "music_library.txt";
inline constexpr const char* kXmlFile = "music_library.xml";
inline constexpr const char* kSqliteFile = "music_library.sqlite";
inline constexpr const char* kShortlistFile = "music_shortlist.csv";
inline constexpr const char* kShortlistCliFile = "music_shortlist_cli.txt";

std::string html_export(const ExportContext& context);
std::string csv_export(const ExportContext& context);
std::string txt_export(const ExportContext& context);
std::string xml_export(const ExportContext& context);
// Builds the database in `path` (a temporary name).
Result<void> sqlite_export(const ExportContext& context, const QString& path);

// Only tracks whose licence is free to use as the catalog says (green or yellow, never an NC or
// ND licence) and that are not rejected: the favourites, then the best base scores, at most
// `kShortlistLength` of them; one track per fingerprint group, the best by score.
inline constexpr int kShortlistLength = 50;
inline constexpr const char* kShortlistRule =
    "favourites, then the 50 best base scores; only licences free to use (green or yellow, never "
    "NC or ND); "
    "one track per fingerprint group, the best by score";
std::vector<const ExportRecord*> shortlist(const ExportContext& context);
std::string shortlist_csv(const std::vector<const ExportRecord*>& list);
std::string shortlist_cli(const std::vector<const ExportRecord*>& list);

// One CSV row from cells (RFC 4180: CRLF, quotes where needed, quotes doubled).
void csv_row(std::string& out, const std::vector<std::string>& cells);

struct ExportOutcome {
  QStringList written;  // file names
  QStringList errors;   // one message per export that failed
  bool ok() const { return errors.isEmpty(); }
};

// Every export written completely under its temporary name, not yet in place.
struct PreparedFile {
  QString temp;
  QString target;
  double seconds = 0.0;  // time it took, for the progress line
};
struct PreparedExports {
  std::vector<PreparedFile> files;
  QStringList errors;
};

// Writes every export of `records` to temporary files in `cache_dir`, in parallel; `root`
// resolves local paths. Nothing visible changes until commit_exports.
PreparedExports prepare_exports(const std::vector<const Record*>& records, const QString& root,
                                const QString& cache_dir, const std::string& last_output_refresh);
// Renames the prepared files into place (each in one step) and reports them.
ExportOutcome commit_exports(const PreparedExports& prepared, const Progress& progress);
// Removes temporary export files that runs killed midway left in `cache_dir`; only safe while
// holding the catalog lock, under which every run writes its exports. Returns their number.
int remove_leftover_temps(const QString& cache_dir);
// Removes the temporary files, for a run whose catalog could not be written.
void discard_exports(const PreparedExports& prepared);

// prepare_exports + commit_exports.
ExportOutcome write_all_exports(const std::vector<const Record*>& records, const QString& root,
                                const QString& cache_dir, const std::string& last_output_refresh,
                                const Progress& progress);

}  // namespace sonvale::generator
