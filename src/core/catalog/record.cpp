/*
 * Turns the fields of one JSON record into display text, numbers, timestamps, a file path and
 * identity strings. Most functions look a field up with json::member and hand the possibly null
 * pointer to python_str, truthy or numeric_of, which accept null for a missing field. Identities
 * are hashes of that text, so a change in how values are rendered, trimmed or folded also changes
 * which records match. No function here changes a record, though inferring the added time reads
 * the file system and the clock.
 */
#include "core/catalog/record.h"

#include <fmt/format.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <charconv>
#include <cmath>

#include "core/foundation/paths.h"
#include "core/foundation/text_fold.h"

namespace sonvale {

namespace {

// Single quotes are used unless the text holds a single quote and no double quote: it's becomes
// "it's", while a text with both kinds stays in single quotes with its own single quotes escaped.
std::string python_repr_text(std::string_view s) {
  const bool use_double =
      s.find('\'') != std::string_view::npos && s.find('"') == std::string_view::npos;
  const char quote = use_double ? '"' : '\'';
  std::string out(1, quote);
  for (char c : s) {
    if (c == quote || c == '\\') out.push_back('\\');
    if (c == '\n') {
      out.append("\\n");
      continue;
    }
    if (c == '\t') {
      out.append("\\t");
      continue;
    }
    if (c == '\r') {
      out.append("\\r");
      continue;
    }
    out.push_back(c);
  }
  out.push_back(quote);
  return out;
}

// Declared early because the two functions call each other: scalars are finished in
// python_scalar_str and containers in python_repr, so each hand-over ends.
std::string python_repr(const json::Value& v);

std::string python_scalar_str(const json::Value& v) {
  if (v.IsNull()) return "None";
  if (v.IsBool()) return v.GetBool() ? "True" : "False";
  // Tested before IsString because a big integer can also answer as a string; python_repr would
  // otherwise put quotes around its digits.
  if (json::is_big_integer(v)) return std::string(json::big_integer_text(v));
  if (v.IsString())
    return json::readable_text(std::string_view(v.GetString(), v.GetStringLength()));
  if (v.IsDouble()) {
    const double d = v.GetDouble();
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    return json::format_real(d);
  }
  if (v.IsUint64()) return std::to_string(v.GetUint64());
  if (v.IsInt64()) return std::to_string(v.GetInt64());
  return python_repr(v);
}

std::string python_repr(const json::Value& v) {
  if (v.IsString() && !json::is_big_integer(v))
    return python_repr_text(std::string_view(v.GetString(), v.GetStringLength()));
  if (v.IsArray()) {
    std::string out = "[";
    bool first = true;
    for (const auto& item : v.GetArray()) {
      if (!first) out.append(", ");
      first = false;
      out.append(python_repr(item));
    }
    return out + "]";
  }
  if (v.IsObject()) {
    std::string out = "{";
    bool first = true;
    for (const auto& m : v.GetObject()) {
      if (!first) out.append(", ");
      first = false;
      out.append(python_repr_text(std::string_view(m.name.GetString(), m.name.GetStringLength())));
      out.append(": ");
      out.append(python_repr(m.value));
    }
    return out + "}";
  }
  return python_scalar_str(v);
}

// Unlike python_str alone, this turns 0, false and empty containers into "" as well, so they hash
// the same as a missing field.
std::string falsy_empty_str(const json::Value* v) {
  return truthy(v) ? python_str(v) : std::string();
}

std::string trimmed_text(const Record& record, std::string_view field) {
  return std::string(trim_view(python_str(json::member(record, field))));
}

// Digits after the point for a field: a size_mb of 3 shows as 3.00, while a field not named here
// shows 3.
int fixed_decimals(std::string_view field) {
  if (field == "quality_score" || field == "spectral_centroid_hz") return 0;
  if (field == "duration" || field == "repeatability_score") return 1;
  if (field == "size_mb") return 2;
  if (field == "energy_variation" || field == "spectral_flatness" || field == "zero_crossing_rate")
    return 3;
  return -1;  // three decimals, trailing zeros and point removed
}

// The early return protects whole numbers: "2.500" becomes "2.5" and "3.000" becomes "3", but
// "100" must keep its zeros.
std::string strip_fraction_zeros(std::string s) {
  if (s.find('.') == std::string::npos) return s;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string format_number(double d, std::string_view field) {
  const int decimals = fixed_decimals(field);
  if (!std::isfinite(d)) return std::isnan(d) ? "nan" : (d < 0 ? "-inf" : "inf");
  if (decimals >= 0) return fmt::format("{:.{}f}", d, decimals);
  return strip_fraction_zeros(fmt::format("{:.3f}", d));
}

// Works on the digits as text, since a double could not hold them all exactly; the fraction is
// zeros, as in ".00" for size_mb.
std::string format_big_integer(std::string_view digits, std::string_view field) {
  const int decimals = fixed_decimals(field);
  std::string out(digits);
  if (decimals > 0) out += "." + std::string(std::size_t(decimals), '0');
  return out;
}

// The lead byte tells how many bytes to step over, so a multi-byte character is not split. The
// final min covers a sequence cut off at the end of the text, where the step would pass the size.
std::string cut_code_points(const std::string& s, std::size_t count) {
  std::size_t i = 0;
  std::size_t seen = 0;
  while (i < s.size() && seen < count) {
    const auto c = static_cast<unsigned char>(s[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++seen;
  }
  return s.substr(0, std::min(i, s.size()));
}

std::size_t code_point_count(const std::string& s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

// Only a null at the top level becomes empty; inside a container it is still written as None, so
// [null] gives "[None]".
std::string python_str(const json::Value* value) {
  if (!value) return {};
  if (value->IsNull()) return {};
  return python_scalar_str(*value);
}

// A non-empty string is true whatever it says, including "0" and "false".
bool truthy(const json::Value* v) {
  if (!v || v->IsNull()) return false;
  if (v->IsBool()) return v->GetBool();
  if (json::is_big_integer(*v)) return true;
  if (v->IsString()) return v->GetStringLength() > 0;
  if (v->IsNumber()) return v->GetDouble() != 0;
  if (v->IsArray()) return !v->Empty();
  if (v->IsObject()) return v->MemberCount() > 0;
  return false;
}

std::string sha1_prefix16(std::string_view text) {
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(text.data(), qsizetype(text.size())), QCryptographicHash::Sha1);
  return digest.toHex().left(16).toStdString();
}

std::string legacy_record_hash(const Record& record) {
  std::string joined;
  for (std::string_view field : {"local_path", "page_url", "title", "creator"}) {
    // Every field but the first gets a separator, even while the text is still empty: with no
    // local_path and the values u, t and c the hashed text is "|u|t|c". The hash covers
    // local_path, so moving a file changes the identity of a record without a track_id.
    if (!joined.empty() || field != "local_path") joined.push_back('|');
    joined.append(falsy_empty_str(json::member(record, field)));
  }
  return sha1_prefix16(joined);
}

std::string record_identity(const Record& record) {
  std::string id(trim_view(falsy_empty_str(json::member(record, "track_id"))));
  // A track_id of white space only is trimmed to nothing and counts as missing.
  return id.empty() ? legacy_record_hash(record) : id;
}

std::vector<std::string> record_identity_aliases(const Record& record) {
  std::vector<std::string> aliases;
  aliases.reserve(4);
  std::string id(trim_view(falsy_empty_str(json::member(record, "track_id"))));
  std::string legacy = legacy_record_hash(record);
  if (!id.empty()) aliases.push_back(id);
  // Skipped when track_id already equals the hash, so the list holds no duplicate; without a
  // track_id the hash is always added.
  if (legacy != id) aliases.push_back(std::move(legacy));
  const std::string title_creator =
      fold_case(trimmed_text(record, "title")) + "|" + fold_case(trimmed_text(record, "creator"));
  // With title and creator both blank the text is just "|". Hashing that would give all such
  // records a common alias and make them look like the same track.
  if (title_creator.find_first_not_of('|') != std::string::npos)
    aliases.push_back("title_creator:" + sha1_prefix16(title_creator));
  const std::string page = fold_case(trimmed_text(record, "page_url"));
  if (!page.empty()) aliases.push_back("page_url:" + sha1_prefix16(page));
  return aliases;
}

// One shared alias is enough, so records with different track_id values still match when their
// page_url is equal after trimming and folding.
bool same_track(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (const auto& x : a)
    for (const auto& y : b)
      if (x == y) return true;
  return false;
}

std::string record_value(const Record& record, std::string_view field) {
  const json::Value* v = json::member(record, field);
  // These two fields are handled before the null check because they have their own result for a
  // missing value.
  if (field == "is_new") return truthy(v) ? "Neu" : "";
  if (field == "added_at") return normalize_timestamp(v);
  if (!v || v->IsNull()) return {};
  // Items are joined without quotes or brackets: ["a", null] shows as "a, None".
  if (v->IsArray()) {
    std::string out;
    bool first = true;
    for (const auto& item : v->GetArray()) {
      if (!first) out.append(", ");
      first = false;
      out.append(python_scalar_str(item));
    }
    return out;
  }
  // Booleans take the field's number format, so true in duration shows as 1.0.
  if (v->IsBool()) return format_number(v->GetBool() ? 1.0 : 0.0, field);
  if (json::is_big_integer(*v)) return format_big_integer(json::big_integer_text(*v), field);
  if (v->IsNumber()) return format_number(v->GetDouble(), field);
  if (v->IsString()) return std::string(v->GetString(), v->GetStringLength());
  return json::dump(*v);  // objects: their JSON text
}

std::string field_number_text(double value, std::string_view field) {
  return format_number(value, field);
}

std::optional<double> parse_decimal(std::string_view text) {
  std::string_view t = trim_view(text);
  if (t.empty()) return std::nullopt;
  // std::from_chars accepts a leading minus but not a plus.
  if (t.front() == '+') t.remove_prefix(1);
  // Only digits, one point, an exponent and signs: no "inf", "nan" or hexadecimal forms.
  for (char c : t)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+'))
      return std::nullopt;
  double d = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), d, std::chars_format::general);
  // The whole text must be used up: "1.2.3" stops after 1.2 and is refused, and "1e999" is refused
  // as out of range.
  if (ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<double> numeric_value(const Record& record, std::string_view field) {
  return numeric_of(json::member(record, field));
}

std::optional<double> numeric_of(const json::Value* v) {
  if (!v || v->IsNull()) return std::nullopt;
  if (v->IsBool()) return v->GetBool() ? 1.0 : 0.0;
  if (v->IsNumber()) {
    const double d = v->GetDouble();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
  }
  if (json::is_big_integer(*v)) return json::number(*v);
  if (v->IsString()) return parse_decimal(std::string_view(v->GetString(), v->GetStringLength()));
  return std::nullopt;
}

// Rewrites characters only and converts no time zone: "2024-05-01T12:30:45.123Z" becomes
// "2024-05-01 12:30:45". The 19 characters kept are ten for the date, a space and eight for the
// time, so fractions and offsets after them are dropped.
std::string normalize_timestamp_text(std::string_view text) {
  std::string out;
  for (char c : trim_view(text)) {
    if (c == 'Z') continue;
    out.push_back(c == 'T' ? ' ' : c);
  }
  return code_point_count(out) > 19 ? cut_code_points(out, 19) : out;
}

std::string normalize_timestamp(const json::Value* value) {
  return normalize_timestamp_text(python_str(value));
}

// Drops the century: "2024-05-01 12:30:45" gives "24-05-01". Text shorter than ten characters is
// returned whole.
std::string format_added_date(const json::Value* value) {
  const std::string normalized = normalize_timestamp(value);
  if (code_point_count(normalized) < 10) return normalized;
  const std::string first10 = cut_code_points(normalized, 10);
  const std::string first2 = cut_code_points(normalized, 2);
  return first10.substr(first2.size());
}

std::string local_timestamp_now() {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

std::string infer_record_added_at(const Record& record, const QString& root) {
  for (std::string_view field : {"added_at", "created", "downloaded_at"}) {
    const json::Value* v = json::member(record, field);
    if (!truthy(v)) continue;
    std::string normalized = normalize_timestamp(v);
    if (!normalized.empty()) return normalized;
    // The first truthy field decides. If it normalizes to nothing, the later fields are not tried
    // and the file's modification time is used, or else the current time, so the result is not
    // empty.
    break;
  }
  const QString path = local_track_path(record, root);
  if (!path.isEmpty()) {
    const QFileInfo info(path);
    if (info.exists())
      return info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
  }
  return local_timestamp_now();
}

QString local_track_path(const Record& record, const QString& root) {
  const json::Value* v = json::member(record, "local_path");
  // A value that is not a string, such as a number, counts as no path.
  const std::string text = v && v->IsString() ? python_str(v) : std::string();
  if (text.empty()) return {};
  QString path = QString::fromStdString(text);
  if (QDir::isAbsolutePath(path)) return path;
  // Catalogs written on Windows use backslashes between folder names.
  if (QDir::separator() == QLatin1Char('/')) path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // Tested again because the replacement can make a path absolute: "\music\a.opus" becomes
  // "/music/a.opus" and must not be placed under root.
  if (QDir::isAbsolutePath(path)) return path;
  return resolve_path(QDir(root).filePath(path));
}

QString local_track_path(const Record& record) { return local_track_path(record, paths()->ROOT); }

}  // namespace sonvale
