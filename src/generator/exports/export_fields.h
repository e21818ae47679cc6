#pragma once
// What every export shares: the known record fields in a fixed order, the text of a value, and
// the per-record facts computed once (curation, licence severity, attribution, local file).

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/record.h"

namespace sonvale::generator {

enum class FieldType { Text, Real, Integer, Flag, List, Object };

struct KnownField {
  std::string_view name;
  FieldType type;
};

// The record fields the application knows, in catalog-table order; every export has them.
const std::vector<KnownField>& known_fields();
// Position of a field in known_fields(), or -1.
int known_field_index(std::string_view name);

// A value as export text: text as it is, numbers in their JSON form, true/false, list items
// joined by "; ", objects as JSON; missing and null give "".
std::string export_text(const json::Value* value);
// A track length in seconds that can be shown: finite, not negative, at most
// kMaxDurationSeconds (about four months); nothing for any other value.
inline constexpr double kMaxDurationSeconds = 1e7;
std::optional<double> duration_seconds(const json::Value* value);
// "M:SS" of such a length; empty when there is none.
std::string minutes_text(const json::Value* value);
// Text with control characters (line breaks included) replaced by blanks, for one-line exports.
std::string single_line(std::string_view text);

// Facts about one record that several exports need.
struct ExportRecord {
  const Record* record = nullptr;
  int position = 0;  // 1-based place in the catalog
  std::string identity;
  std::string curation;      // "favorite", "reject" or "neutral"
  int license_severity = 2;  // 0 safe, 1 attribution, 2 review
  std::string attribution;   // the one-line credit
  QString audio_path;        // the local file, absolute; empty when there is none
  bool audio_exists = false;
  std::string audio_link;  // for the HTML page: relative to the cache folder, URL-encoded
  std::vector<const json::Value*> fields;  // the record's value of each known field, or null

  // Known fields come from `fields`: one pass over the record instead of one search per field.
  const json::Value* value(std::string_view field) const {
    const int at = known_field_index(field);
    return at >= 0 ? fields[std::size_t(at)] : json::member(*record, field);
  }
  std::string text(std::string_view field) const { return export_text(value(field)); }
};

struct ExportContext {
  QString root;              // working folder
  QString cache_dir;         // where the exports go
  std::string generated_at;  // local time of this run
  std::string last_output_refresh;
  std::vector<ExportRecord> records;  // catalog order
};

// Reads the curation file of `cache_dir` and computes the facts for every record.
ExportContext make_export_context(const std::vector<const Record*>& records, const QString& root,
                                  const QString& cache_dir, const std::string& generated_at);

// The link from the cache folder to `path`, every segment percent-encoded.
std::string relative_link(const QString& cache_dir, const QString& path);

}  // namespace sonvale::generator
