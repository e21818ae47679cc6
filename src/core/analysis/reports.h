#pragma once
// The report files: attribution lines (as text, Markdown and HTML), the licence audit CSV and
// the automatic shortlists. Every file is written under a temporary name and renamed, so a
// reader never sees half a report; a failed write leaves no partial file and names the file.

#include <QDateTime>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/analysis_table.h"
#include "core/foundation/result.h"
#include "core/foundation/text_escape.h"  // guard_formula

namespace sonvale {

// Writes one report file whole; the message names the file and the system's reason.
Result<void> write_report_file(const QString& path, std::string_view data);

// The files of one report, made in memory from the records so that only the writing is left
// for a background worker.
struct ReportFile {
  QString path;
  std::string data;
};
struct ReportSet {
  QString folder;       // made when missing
  QString result_path;  // what the report's message names
  std::vector<ReportFile> files;
};
// Makes the folder and writes every file; the result path, or the first failure.
Result<QString> write_report_set(const ReportSet& report);

// One attribution line per record, each ended by "\n"; no record gives a single "\n".
std::string attribution_text(const RecordList& records);
// The same lines as a Markdown list and as an HTML page, the licence linked to its deed and
// the source address linked where they are web addresses.
std::string attribution_markdown(const RecordList& records);
std::string attribution_html(const RecordList& records);

// The web address of a record's licence deed: its `license_url` when that is a web address,
// else the Creative Commons deed its licence text names; empty when neither is known.
std::string license_deed_url(const Record& record);

// "music_attribution_YYYYmmdd_HHMMSS.txt"
QString attribution_file_name(const QDateTime& local_time);

// The text file in `folder` and the .md and .html files beside it; the text file is the result.
ReportSet attribution_report(const RecordList& records, const QString& folder,
                             const QDateTime& local_time);

inline constexpr const char* LICENSE_AUDIT_FILE = "music_library_license_audit.csv";

// "attribution missing", "manual license review" or empty.
std::string license_audit_warning(const Record& record);
// The audit CSV: ";" separated, CRLF ended, the licence-risk label in `lang`.
std::string license_audit_csv(const RecordList& records, const QString& lang);
// LICENSE_AUDIT_FILE in `folder`.
ReportSet license_audit_report(const RecordList& records, const QString& folder,
                               const QString& lang);

struct Shortlist {
  const char* file_name;
  RecordList records;
};

// The five lists in file order: top loops, top public domain, small good tracks, new
// tracks, licence review.
std::vector<Shortlist> automatic_shortlists(const RecordList& records,
                                            std::string_view profile_key);
// The lists in `folder`/shortlists; that folder is the result.
ReportSet shortlist_report(const RecordList& records, const QString& folder,
                           std::string_view profile_key);

}  // namespace sonvale
