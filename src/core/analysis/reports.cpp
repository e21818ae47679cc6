/*
 * Turns records into finished reports: attribution lists in three formats, a licence audit table
 * and a set of shortlists. The report builders only make paths and texts and return them in a
 * ReportSet; the disk is touched when write_report_set makes the folder and writes the files in
 * order. The Markdown and HTML lists share one line builder that is given the escape and link
 * functions of its format, while the plain text list and the shortlists share another. The
 * shortlists are all picked from one scored list of the records.
 */
#include "core/analysis/reports.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <regex>

#include "core/foundation/atomic_file.h"
#include "core/foundation/html_text.h"
#include "core/foundation/text_escape.h"
#include "core/foundation/text_fold.h"
#include "core/foundation/texts.h"
#include "core/scoring/license_risk.h"
#include "core/scoring/quality.h"
#include "core/scoring/track_hints.h"

namespace sonvale {

namespace {

bool is_web_address(std::string_view url) {
  const std::string folded = fold_case(url);
  const bool scheme = folded.starts_with("https://") || folded.starts_with("http://");
  return scheme && url.find_first_of(" \t\r\n<>\"'`") == std::string_view::npos;
}

// Backslashes before every character Markdown could read as markup.
std::string markdown_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (std::string_view("\\`*_[]<>()#|~!").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string markdown_link(std::string_view label, std::string_view url) {
  if (!is_web_address(url)) return markdown_escape(label);
  // The target stands in angle brackets, which lets an address contain parentheses. This relies on
  // is_web_address having refused ">" and line breaks.
  return "[" + markdown_escape(label) + "](<" + std::string(url) + ">)";
}

std::string html_link(std::string_view label, std::string_view url) {
  // Without a usable address the label is still shown, as escaped plain text.
  if (!is_web_address(url)) return html_escape(label);
  return "<a href=\"" + html_escape(url) + "\">" + html_escape(label) + "</a>";
}

// One attribution line with the licence and the address as links of the given flavour; the
// text stays that of attribution_line.
template <typename Escape, typename Link>
std::string linked_line(const Record& record, Escape escape, Link link) {
  // `escape` and `link` must belong to the same format, since their results are joined into one
  // line without further escaping.
  const AttributionParts p = attribution_parts(record);
  const std::string deed = license_deed_url(record);
  const std::string license = link(p.license, deed);
  // The address is both label and target, so one that is not a web address remains readable as
  // text.
  const std::string url = link(p.url, p.url);
  std::string line =
      p.public_domain
          ? escape(p.title) + " - " + escape(p.creator) + ", " + license + ". " + url
          : escape(p.title) + " by " + escape(p.creator) + ", " + license + ". Source: " + url;
  // Trimming removes the blank left at the end when the address is empty: the line then ends in
  // "Source:".
  return std::string(trim_view(line));
}

// Quotes a cell only if it holds the separator, a quote or a line break, and doubles the quotes
// inside: say "hi"; bye becomes "say ""hi""; bye". A comma needs no quoting, as the separator is
// ";".
std::string csv_field(std::string_view cell) {
  if (cell.find_first_of(";\"\r\n") == std::string_view::npos) return std::string(cell);
  std::string out = "\"";
  for (const char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

void csv_row(std::string& out, const std::vector<std::string>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) out += ';';
    out += csv_field(cells[i]);
  }
  out += "\r\n";
}

// A stored field as a CSV cell: empty when missing or null, guarded when it is text.
std::string stored_cell(const Record& record, std::string_view key) {
  const json::Value* value = json::member(record, key);
  std::string text = python_str(value);
  // Only stored strings go through guard_formula. A stored number keeps its plain form, so a
  // negative value is still a number to a spreadsheet. The quoting for CSV comes later, in
  // csv_row.
  return value && value->IsString() ? guard_formula(std::move(text)) : text;
}

std::string lines_of(const RecordList& records) {
  std::string out;
  for (const Record* r : records) out += attribution_line(*r).toStdString() + "\n";
  // An empty list still gives one line break, so a shortlist without any match becomes a file
  // holding just that.
  return out.empty() ? std::string("\n") : out;
}

}  // namespace

Result<void> write_report_file(const QString& path, std::string_view data) {
  return write_file_atomic(path, data);
}

Result<QString> write_report_set(const ReportSet& report) {
  // mkpath also makes missing parent folders and succeeds when the folder is already there.
  if (!QDir().mkpath(report.folder))
    return failure(
        QStringLiteral("%1: cannot create folder").arg(QDir::toNativeSeparators(report.folder)));
  // Stops at the first file that fails; files written before it stay on disk, and later ones are
  // not tried.
  for (const ReportFile& file : report.files)
    if (auto done = write_report_file(file.path, file.data); !done) return failure(done.error());
  return report.result_path;
}

std::string attribution_text(const RecordList& records) { return lines_of(records); }

std::string attribution_markdown(const RecordList& records) {
  std::string out = "# Attribution\n\n";
  for (const Record* r : records)
    out += "- " + linked_line(*r, markdown_escape, markdown_link) + "\n";
  return out;
}

std::string attribution_html(const RecordList& records) {
  std::string out =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta "
      "charset=\"utf-8\">\n<title>Attribution</title>\n</head>\n"
      "<body>\n<h1>Attribution</h1>\n<ul>\n";
  for (const Record* r : records)
    out += "<li>" + linked_line(*r, html_escape, html_link) + "</li>\n";
  return out + "</ul>\n</body>\n</html>\n";
}

// Tries the most exact source first: the stored address, then a Creative Commons BY licence with
// its version, then CC0, then the Public Domain Mark. The licence text is folded first because the
// pattern and the search words are in lower case.
std::string license_deed_url(const Record& record) {
  const std::string stored(trim_view(python_str(json::member(record, "license_url"))));
  if (is_web_address(stored)) return stored;
  const std::string license = fold_case(trim_view(python_str(json::member(record, "license"))));
  // The first group catches the added conditions and the second the version: "CC BY-NC-SA 4.0"
  // gives "-nc-sa" and "4.0", so the path ends in by-nc-sa/4.0/. Without a version such as "4.0"
  // there is no match, since the deed's address needs one. The pattern is built once and kept.
  static const std::regex cc_by(R"(cc[ -]by((?:-(?:nc|sa|nd))*)[ -]?v?(\d\.\d))");
  std::smatch m;
  if (std::regex_search(license, m, cc_by))
    return "https://creativecommons.org/licenses/by" + m[1].str() + "/" + m[2].str() + "/";
  if (license.find("cc0") != std::string::npos)
    return "https://creativecommons.org/publicdomain/zero/1.0/";
  // The whole phrase is needed: a plain "public domain" names no particular deed and gives an
  // empty result.
  if (license.find("public domain mark") != std::string::npos)
    return "https://creativecommons.org/publicdomain/mark/1.0/";
  return {};
}

QString attribution_file_name(const QDateTime& local_time) {
  return QStringLiteral("music_attribution_") +
         local_time.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".txt");
}

ReportSet attribution_report(const RecordList& records, const QString& folder,
                             const QDateTime& local_time) {
  const QString path = QDir(folder).filePath(attribution_file_name(local_time));
  // Cuts off the four characters of ".txt", so the three files share one name. A change to the
  // ending in attribution_file_name must be matched here.
  const QString stem = path.chopped(4);
  return {folder,
          path,
          {{path, attribution_text(records)},
           {stem + QStringLiteral(".md"), attribution_markdown(records)},
           {stem + QStringLiteral(".html"), attribution_html(records)}}};
}

std::string license_audit_warning(const Record& record) {
  const std::string license = fold_case(python_str(json::member(record, "license")));
  const std::string_view notice = trim_view(python_str(json::member(record, "license_notice")));
  const bool attribution = license.find("cc by") != std::string::npos;
  if (attribution && notice.empty()) return "attribution missing";
  if (license.empty() || attribution) return {};
  // A licence text that reaches this loop passes without a warning if it contains either phrase:
  // "CC0 1.0" does, while "Royalty free" ends in manual review.
  for (std::string_view free : {"cc0", "public domain"})
    if (license.find(free) != std::string::npos) return {};
  return "manual license review";
}

std::string license_audit_csv(const RecordList& records, const QString& lang) {
  std::string out;
  // The headings are fixed keys that do not follow `lang`; the cells of each row below must keep
  // the same order.
  csv_row(out, {"title", "creator", "source", "license", "license_risk", "page_url", "notice",
                "warning"});
  // The labels are fetched once and reused for every row.
  const LicenseRiskLabels labels = LicenseRiskLabels::of(lang);
  for (const Record* r : records)
    csv_row(out,
            {stored_cell(*r, "title"), stored_cell(*r, "creator"), stored_cell(*r, "source"),
             stored_cell(*r, "license"), license_risk_info(*r, lang, labels).label.toStdString(),
             stored_cell(*r, "page_url"), stored_cell(*r, "license_notice"),
             license_audit_warning(*r)});
  return out;
}

ReportSet license_audit_report(const RecordList& records, const QString& folder,
                               const QString& lang) {
  const QString path = QDir(folder).filePath(QString::fromLatin1(LICENSE_AUDIT_FILE));
  return {folder, path, {{path, license_audit_csv(records, lang)}}};
}

std::vector<Shortlist> automatic_shortlists(const RecordList& records,
                                            std::string_view profile_key) {
  // Each record is measured once, and the five lists then filter and sort these values instead of
  // working them out again.
  struct Scored {
    const Record* record;
    double score;
    double repeat;
    double size;
    int severity;
  };
  std::vector<Scored> all;
  all.reserve(records.size());
  for (const Record* r : records) {
    // A missing size and a stored 0 both become 9999 below, so tracks of unknown size come after
    // the others in the list of small tracks instead of leading it.
    const double size = numeric_value(*r, "size_mb").value_or(0.0);
    all.push_back({r, quality_profile_score_value(*r, profile_key).value_or(0.0),
                   numeric_value(*r, "repeatability_score").value_or(0.0),
                   size == 0.0 ? 9999.0 : size, license_severity(*r)});
  }
  // `list` is taken by value, so each call filters and sorts a copy and `all` stays whole for the
  // next one. The filter runs before the limit, so the limit counts only matching records.
  const auto take = [](std::vector<Scored> list, auto keep, auto before, std::size_t limit) {
    std::erase_if(list, [&](const Scored& s) { return !keep(s); });
    std::stable_sort(list.begin(), list.end(), before);
    RecordList out;
    for (std::size_t i = 0; i < list.size() && i < limit; ++i) out.push_back(list[i].record);
    return out;
  };
  const auto any = [](const Scored&) { return true; };
  // Calls no record smaller than another, so the stable sort leaves the records in the order they
  // were given.
  const auto none = [](const Scored&, const Scored&) { return false; };
  const auto by_score = [](const Scored& a, const Scored& b) { return a.score > b.score; };
  // The largest value the type can hold, so only the length of the list ends the loop in `take`.
  constexpr std::size_t unlimited = std::size_t(-1);
  return {
      {"top_20_loops.txt", take(
                               all, any,
                               [](const Scored& a, const Scored& b) {
                                 // Repeatability decides and the score only breaks ties: repeat 90
                                 // with score 60 comes before repeat 80 with score 95.
                                 return a.repeat != b.repeat ? a.repeat > b.repeat
                                                             : a.score > b.score;
                               },
                               20)},
      {"top_20_public_domain.txt",
       take(
           all, [](const Scored& s) { return s.severity == kLicenseSafe; }, by_score, 20)},
      {"small_good_tracks.txt", take(
                                    all, [](const Scored& s) { return s.score >= 75.0; },
                                    [](const Scored& a, const Scored& b) {
                                      // Smallest first, with the higher score ahead among equal
                                      // sizes. The filter above wants a score of at least 75, so
                                      // tracks without a score, counted as 0, never get here.
                                      return a.size != b.size ? a.size < b.size : a.score > b.score;
                                    },
                                    30)},
      {"new_tracks.txt",
       take(
           all, [](const Scored& s) { return truthy(json::member(*s.record, "is_new")); }, none,
           unlimited)},
      {"license_review.txt",
       take(
           all, [](const Scored& s) { return s.severity == kLicenseReview; }, none, unlimited)},
  };
}

ReportSet shortlist_report(const RecordList& records, const QString& folder,
                           std::string_view profile_key) {
  ReportSet report;
  report.folder = QDir(folder).filePath(QStringLiteral("shortlists"));
  report.result_path = report.folder;
  // Every list gets its file, even an empty one, so a new run also replaces the contents of a list
  // that no longer has any matches.
  for (const Shortlist& list : automatic_shortlists(records, profile_key))
    report.files.push_back({QDir(report.folder).filePath(QString::fromLatin1(list.file_name)),
                            lines_of(list.records)});
  return report;
}

}  // namespace sonvale
