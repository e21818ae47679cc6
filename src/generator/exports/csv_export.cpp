/*
 * Writes the catalog as CSV: csv_export fills one reused vector of cells per record, and csv_row
 * quotes and appends it to the output. Formula guarding happens on the cell text before quoting,
 * so csv_row handles only CSV syntax.
 */
#include "generator/exports/exports.h"

namespace sonvale::generator {

namespace {

bool needs_quotes(std::string_view cell) {
  if (cell.empty()) return false;
  // Blanks at either end are quoted too, as some readers trim them from bare cells.
  if (cell.front() == ' ' || cell.back() == ' ') return true;
  return cell.find_first_of(",\"\r\n") != std::string_view::npos;
}

// Text and lists of texts are guarded; numbers keep their sign.
std::string guarded_text(const json::Value* value) {
  // A big integer is held as a string value, so it is excluded here and passes unguarded like
  // other numbers.
  const bool is_text =
      value && ((value->IsString() && !json::is_big_integer(*value)) || value->IsArray());
  return is_text ? guard_formula(export_text(value)) : export_text(value);
}

}  // namespace

void csv_row(std::string& out, const std::vector<std::string>& cells) {
  bool first = true;
  for (const std::string& cell : cells) {
    if (!first) out += ',';
    first = false;
    if (!needs_quotes(cell)) {
      out += cell;
      continue;
    }
    out += '"';
    for (const char c : cell) {
      // A quote is written twice: a"b becomes "a""b".
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += "\r\n";
}

std::string csv_export(const ExportContext& context) {
  std::string out;
  out.reserve(context.records.size() * 2048);
  std::vector<std::string> cells{"position"};
  for (const KnownField& f : known_fields()) cells.emplace_back(f.name);
  // Header and rows must stay in step: a column added here needs its push_back at the same place
  // in the loop below.
  cells.insert(cells.end(), {"curation", "license_severity", "attribution"});
  csv_row(out, cells);
  for (const ExportRecord& e : context.records) {
    cells.clear();
    cells.push_back(std::to_string(e.position));
    for (const KnownField& f : known_fields()) cells.push_back(guarded_text(e.value(f.name)));
    cells.push_back(e.curation);
    cells.push_back(std::to_string(e.license_severity));
    cells.push_back(guard_formula(e.attribution));
    csv_row(out, cells);
  }
  return out;
}

}  // namespace sonvale::generator
