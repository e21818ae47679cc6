/*
 * Keeps a log of music searches, one JSON object per line, and exports it as CSV and HTML tables.
 * A run's figures become an entry, which is turned into a line and appended; write_scan_log()
 * reports success or failure in the application log rather than to its caller. Reading parses each
 * line separately, so a damaged one costs only itself. Both exports take their columns from one
 * list and their cell texts from one conversion, to which the CSV adds a guard against spreadsheet
 * formulas.
 */
#include "core/local_music/scan_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "core/catalog/record.h"
#include "core/foundation/app_log.h"
#include "core/foundation/atomic_file.h"
#include "core/foundation/html_text.h"
#include "core/foundation/text_escape.h"
#include "core/foundation/texts.h"

namespace sonvale {

namespace {

// Escaping line breaks is what lets an entry stay on one line, which the reader relies on. Bytes
// from 0x80 up pass unchanged, so UTF-8 text stays readable; C:\Music is written as "C:\\Music".
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
        // there, pass the test and be torn out of its character.
        if (static_cast<unsigned char>(c) < 0x20) {
          // An escape takes six characters and the terminator, so eight bytes are enough.
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x",
                        unsigned(static_cast<unsigned char>(c)));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void append_string_list(std::string& out, const QStringList& list) {
  out += '[';
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (i) out += ", ";
    append_json_string(out, list[i].toStdString());
  }
  out += ']';
}

const char* bool_json(bool value) { return value ? "true" : "false"; }

}  // namespace

ScanLogEntry make_scan_log_entry(bool stopped, std::int64_t found, std::int64_t processed,
                                 std::int64_t skipped, const QStringList& roots, bool recursive,
                                 bool exclude_system, std::optional<double> start_seconds,
                                 double now_seconds, const QStringList& found_paths,
                                 const QDateTime& end) {
  ScanLogEntry entry;
  entry.time = end.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  entry.stopped = stopped;
  entry.roots = roots;
  entry.recursive = recursive;
  entry.exclude_system = exclude_system;
  entry.processed = processed;
  entry.skipped_system = skipped;
  entry.found = found;
  // Both times must come from the same clock. A start of 10.0 and an end of 12.3456 give 2.35;
  // without a start the duration stays unset and is written as null.
  if (start_seconds) entry.seconds = std::round((now_seconds - *start_seconds) * 100.0) / 100.0;
  // mid() returns fewer paths when fewer exist. `found` is passed separately and is not limited by
  // the sample size.
  entry.sample = found_paths.mid(0, SCAN_LOG_SAMPLE_SIZE);
  return entry;
}

// The keys are written by hand and must match scan_log_columns(): a field added only here would be
// stored but would not appear in either export.
std::string scan_log_line(const ScanLogEntry& e) {
  std::string out = "{\"time\": ";
  append_json_string(out, e.time.toStdString());
  out += ", \"stopped\": ";
  out += bool_json(e.stopped);
  out += ", \"roots\": ";
  append_string_list(out, e.roots);
  out += ", \"recursive\": ";
  out += bool_json(e.recursive);
  out += ", \"exclude_system\": ";
  out += bool_json(e.exclude_system);
  out += ", \"processed\": " + std::to_string(e.processed);
  out += ", \"skipped_system\": " + std::to_string(e.skipped_system);
  out += ", \"found\": " + std::to_string(e.found);
  out += ", \"seconds\": ";
  out += e.seconds ? json::format_real(*e.seconds) : std::string("null");
  out += ", \"sample\": ";
  append_string_list(out, e.sample);
  out += "}\n";
  return out;
}

Result<> append_scan_log(const QString& log_path, const ScanLogEntry& entry) {
  const QFileInfo info(log_path);
  if (!QDir().mkpath(info.absolutePath()))
    return failure(QStringLiteral("%1: cannot create the folder").arg(info.absolutePath()));
  QFile file(log_path);
  // Reading is needed to look at the last byte below. Append mode sends the write to the end of
  // the file wherever seek() has left the position.
  if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
    return failure(QStringLiteral("%1: %2").arg(log_path, file.errorString()));
  std::string line = scan_log_line(entry);
  // If the file does not end in a line break, the new entry gets one in front. Otherwise it would
  // be glued to the unfinished line and both would be lost to the reader. An empty file needs
  // none.
  if (file.size() > 0) {
    char last = '\n';
    if (!file.seek(file.size() - 1) || file.read(&last, 1) != 1)
      return failure(QStringLiteral("%1: %2").arg(log_path, file.errorString()));
    if (last != '\n') line.insert(line.begin(), '\n');
  }
  // One write to a file opened for appending: the line never lands half.
  if (file.write(line.data(), qint64(line.size())) != qint64(line.size()) || !file.flush())
    return failure(QStringLiteral("%1: %2").arg(log_path, file.errorString()));
  return {};
}

void write_scan_log(const QString& log_path, const QString& app_log_path, const ScanLogEntry& entry,
                    const QString& lang) {
  if (const Result<> written = append_scan_log(log_path, entry); !written) {
    append_app_log(app_log_path,
                   QStringLiteral("Lokales Suchlog fehlgeschlagen: ") + written.error());
    return;
  }
  append_app_log(app_log_path, text_filled(lang, "scan_log_written", {{"path", log_path}}));
}

ScanLogEntries load_scan_log_entries(const QString& log_path, const QString& app_log_path) {
  ScanLogEntries result;
  QFile file(log_path);
  // A log that does not exist yet is an ordinary state: the result is empty and nothing is logged.
  if (!file.exists()) return result;
  const auto fail = [&](const QString& why) {
    append_app_log(app_log_path, QStringLiteral("Suchlauf-Protokoll lesen fehlgeschlagen: ") + why);
  };
  if (!file.open(QIODevice::ReadOnly)) {
    fail(QStringLiteral("%1: %2").arg(log_path, file.errorString()));
    return result;
  }
  auto& allocator = result.entries.GetAllocator();
  int line_number = 0;
  while (!file.atEnd()) {
    const QByteArray raw = file.readLine();
    // Blank lines count too, so the number in a message matches the line in the file.
    ++line_number;
    // A read error ends the loop, but the entries gathered so far are still returned.
    if (raw.isEmpty() && file.error() != QFileDevice::NoError) {
      fail(QStringLiteral("%1: %2").arg(log_path, file.errorString()));
      break;
    }
    const QByteArray line = raw.trimmed();
    if (line.isEmpty()) continue;
    json::Document doc;
    const json::ParseError error =
        json::parse(std::string_view(line.constData(), std::size_t(line.size())), doc);
    if (error.failed) {
      ++result.damaged_lines;
      fail(QStringLiteral("%1, line %2: %3").arg(log_path).arg(line_number).arg(error.reason));
      // A line that does not parse is counted and logged, and reading goes on with the next one.
      continue;
    }
    // The copy is needed because `doc` and its memory end with this pass; the copy lives in the
    // result's allocator. Valid JSON that is not an object is passed over without counting as
    // damaged.
    if (doc.IsObject()) result.entries.PushBack(json::deep_copy(doc, allocator), allocator);
  }
  return result;
}

// The order here is the column order of both exports. The list is built on the first call and
// lasts until the program ends, so callers may keep the reference.
const std::vector<std::string>& scan_log_columns() {
  static const std::vector<std::string> columns{
      "time",      "stopped",        "roots", "recursive", "exclude_system",
      "processed", "skipped_system", "found", "seconds",   "sample"};
  return columns;
}

std::string scan_log_cell(const json::Value* value) {
  if (!value || value->IsNull()) return {};
  if (!value->IsArray()) return python_str(value);
  std::string joined;
  for (const json::Value& element : value->GetArray()) {
    // The address test covers a first element that added no text: an empty string followed by "b"
    // gives "; b", so the position stays visible. Testing only `joined` would drop that separator.
    if (!joined.empty() || &element != value->Begin()) joined += "; ";
    joined += python_str(&element);
  }
  return joined;
}

namespace {

// Only a field with a comma, a quote or a line break is quoted, with inner quotes doubled: a "b",
// c becomes "a ""b"", c".
std::string csv_field(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (const char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

void append_csv_row(std::string& out, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += csv_field(fields[i]);
  }
  out += "\r\n";
}

// Gives exactly one cell per column, empty where the entry lacks the key, so rows stay aligned
// with the headings and csv_cells() can use one index for both lists.
std::vector<std::string> entry_cells(const json::Value& entry) {
  std::vector<std::string> cells;
  for (const std::string& column : scan_log_columns())
    cells.push_back(scan_log_cell(entry.IsObject() ? json::member(entry, column) : nullptr));
  return cells;
}

constexpr std::string_view kStyle =
    "body{font-family:Segoe "
    "UI,Arial,sans-serif;margin:18px}table{border-collapse:collapse;width:100%}"
    "th,td{border:1px solid #cbd5e1;padding:4px 6px;font-size:12px;vertical-align:top}"
    "th{background:#e5e7eb;cursor:pointer}tr:hover{background:#f8fafc}";

// A click in a heading sorts its table's body rows by that column; each click flips the order.
constexpr std::string_view kScript =
    "document.addEventListener('click',function(e){var th=e.target.closest('th');if(!th)return;"
    "var table=th.closest('table'),body=table.tBodies[0];if(!body)return;var i=th.cellIndex;"
    "var rev=th.dataset.rev==='1';th.dataset.rev=rev?'0':'1';"
    "var c=new Intl.Collator(undefined,{numeric:true,sensitivity:'base'});"
    "var rows=Array.prototype.slice.call(body.rows);rows.sort(function(a,b){"
    "var r=c.compare(a.cells[i].textContent,b.cells[i].textContent);return rev?-r:r;});"
    "rows.forEach(function(r){body.appendChild(r);});});";

}  // namespace

// Folder names come from the person's drives and may start like a formula: a spreadsheet
// opening the file must show them as text.
std::vector<std::string> csv_cells(const json::Value& entry) {
  std::vector<std::string> cells = entry_cells(entry);
  const std::vector<std::string>& columns = scan_log_columns();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // The value is looked up again because the cell's text no longer shows its type. Only strings
    // and lists are guarded; numbers and booleans stay as they are, so a spreadsheet can still
    // calculate with them.
    const json::Value* value = entry.IsObject() ? json::member(entry, columns[i]) : nullptr;
    if (value && (value->IsString() || value->IsArray()))
      cells[i] = guard_formula(std::move(cells[i]));
  }
  return cells;
}

// `entries` must be an array. An empty one still yields the heading row. The formula guard is
// applied in csv_cells(), before append_csv_row() adds any quoting.
std::string scan_logs_csv(const json::Value& entries) {
  std::string out;
  append_csv_row(out, scan_log_columns());
  for (const json::Value& entry : entries.GetArray()) append_csv_row(out, csv_cells(entry));
  return out;
}

// `entries` must be an array here too. The cells come straight from entry_cells(), without the
// formula guard, and are escaped for HTML instead.
std::string scan_logs_html(const json::Value& entries) {
  std::string out =
      "<!doctype html><html lang=\"de\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
      "<title>Sonvale Scan Logs</title><style>";
  out += kStyle;
  out += "</style><script>";
  out += kScript;
  out += "</script></head><body><h1>Sonvale Scan Logs</h1><p>";
  out +=
      html_escape(std::to_string(entries.Size())) + " Suchlaeufe / scan runs</p><table><thead><tr>";
  for (const std::string& column : scan_log_columns())
    out += "<th title=\"" + html_escape(column + "; click to sort") + "\">" + html_escape(column) +
           "</th>";
  out += "</tr></thead><tbody>";
  for (const json::Value& entry : entries.GetArray()) {
    out += "<tr>";
    // Line breaks inside a value become character references, so the file stays one line.
    for (const std::string& cell : entry_cells(entry)) {
      std::string escaped = html_escape(cell);
      // Runs after html_escape(), which would otherwise escape the ampersand of the references
      // inserted here. The inserted text holds no line break, so searching again from the same
      // position moves on.
      for (std::size_t at = 0; (at = escaped.find_first_of("\r\n", at)) != std::string::npos;)
        escaped.replace(at, 1, escaped[at] == '\n' ? "&#10;" : "&#13;");
      out += "<td>" + escaped + "</td>";
    }
    out += "</tr>";
  }
  out += "</tbody></table></body></html>";
  return out;
}

namespace {

// Replaces `target` only when it is missing or a regular file that is not a link.
Result<> write_export_file(const QString& target, const std::string& data) {
  const QFileInfo info(target);
  // The link test stands on its own because exists() follows links: for a link whose target is
  // gone it returns false, and the second condition alone would let it through.
  if (info.isSymLink() || (info.exists() && !info.isFile()))
    return failure(QStringLiteral("%1: exists and is not a regular file").arg(target));
  return write_file_atomic(target, data);
}

}  // namespace

Result<ScanLogExport> export_scan_logs(const QString& folder, const json::Value& entries,
                                       const QDateTime& now) {
  // One stamp serves both names, so the two files of an export can be matched. It is exact to the
  // second, so two exports into one folder within the same second use the same names.
  const QString stamp = now.toString(QStringLiteral("yyyyMMdd_HHmmss"));
  const QDir dir(folder);
  ScanLogExport paths{dir.filePath(QStringLiteral("sonvale_scan_logs_%1.csv").arg(stamp)),
                      dir.filePath(QStringLiteral("sonvale_scan_logs_%1.html").arg(stamp))};
  if (Result<> csv = write_export_file(paths.csv_path, scan_logs_csv(entries)); !csv)
    return failure(csv.error());
  // The CSV is already in place at this point and stays there if writing the HTML fails.
  if (Result<> html = write_export_file(paths.html_path, scan_logs_html(entries)); !html)
    return failure(html.error());
  return paths;
}

}  // namespace sonvale
