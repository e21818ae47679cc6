/*
 * Builds the music library as a single HTML page whose style, script and track data are all
 * inline. html_export writes the fixed markup around three inserted parts: the style sheet, a JSON
 * array with one entry per record, and the script that turns this array into table rows in the
 * browser. The array positions written by record_into and the order of the table headings are a
 * contract with that script, so a change here needs the same change there. The content policy
 * admits the inline style and script by hash.
 */
#include <QCryptographicHash>
#include <algorithm>
#include <cmath>

#include "core/foundation/html_text.h"
#include "generator/exports/exports.h"
#include "generator/exports/html_page_assets.h"

namespace sonvale::generator {

namespace {

// A JSON string that is safe inside a <script> data block: besides the JSON escapes, "<", ">"
// and "&" are written as \u escapes, so no text can close the block or open a comment.
void json_string_into(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += char(c);
    }
  }
  out += '"';
}

// Only web addresses become links; "javascript:" and the like stay text.
bool web_address(std::string_view url) {
  auto starts = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    return true;
  };
  return starts("https://") || starts("http://");
}

// The browser hashes the exact text between the tags, so the argument must be byte for byte what
// html_export puts there, line breaks included.
std::string csp_hash(std::string_view content) {
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(content.data(), qsizetype(content.size())), QCryptographicHash::Sha256);
  return "'sha256-" + digest.toBase64().toStdString() + "'";
}

// JSON has no form for NaN or infinity, so these, like a missing or non-numeric value, become
// null, which the script shows as an empty cell.
void number_into(std::string& out, const json::Value* v) {
  const auto n = v ? json::number(*v) : std::nullopt;
  if (n && std::isfinite(*n))
    out += json::format_real(*n);
  else
    out += "null";
}

// One record as the page's script reads it:
// [curation, title, creator, genre, licence, licence link, severity, quality, duration, MB,
//  page link, audio link, keywords, credit line]
void record_into(std::string& out, const ExportRecord& e) {
  const std::string license_url = e.text("license_url");
  const std::string page_url = e.text("page_url");
  out += '[';
  json_string_into(out, e.curation);
  for (const char* field : {"title", "creator", "music_direction", "license"}) {
    out += ',';
    json_string_into(out, e.text(field));
  }
  out += ',';
  json_string_into(out, web_address(license_url) ? license_url : std::string());
  // The script uses the severity as an index into three counters and as part of a text key, so it
  // has to stay within 0 to 2; a 5 is written as 2.
  out += ',' + std::to_string(std::clamp(e.license_severity, 0, 2)) + ',';
  number_into(out, e.value("quality_score"));
  out += ',';
  if (const auto seconds = duration_seconds(e.value("duration")))
    out += json::format_real(*seconds);
  else
    out += "null";
  out += ',';
  number_into(out, e.value("size_mb"));
  out += ',';
  json_string_into(out, web_address(page_url) ? page_url : std::string());
  out += ',';
  // An empty link makes the script show its "no file" text in place of a player.
  json_string_into(out, e.audio_exists ? e.audio_link : std::string());
  out += ',';
  json_string_into(out, e.text("keywords"));
  out += ',';
  json_string_into(out, e.attribution);
  out += ']';
}

// The key and type go into the markup unescaped, so they must be plain literals. The key is also
// the button's text until the script translates it.
void heading(std::string& out, const char* key, const char* type) {
  out += std::string("<th data-type=\"") + type + "\"><button type=\"button\" data-i18n=\"" + key +
         "\">" + key + "</button></th>";
}

}  // namespace

std::string html_export(const ExportContext& context) {
  const std::string_view style = html_page_style();
  const std::string_view script = html_page_script();
  std::string out;
  // A rough size that saves reallocations; the string still grows if the records need more.
  out.reserve(context.records.size() * 400 + 32768);
  out +=
      "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
      "media-src 'self' file:; style-src " +
      csp_hash(style) + "; script-src " + csp_hash(script) +
      "\">\n<link rel=\"icon\" href=\"data:,\">\n<title>Sonvale - Musikbibliothek</title>\n<style>";
  out += style;
  out +=
      "</style>\n</head>\n<body>\n<header>\n<h1 data-i18n=\"heading\">Musikbibliothek</h1>\n<div "
      "class=\"bar\">\n"
      "<label><span data-i18n=\"filter\">Filter</span> <input id=\"filter\" type=\"search\" "
      "autocomplete=\"off\"></label>\n"
      "<span class=\"counts\"><span id=\"shown\"></span><span id=\"favorites\"></span><span "
      "id=\"risks\"></span></span>\n"
      "<button id=\"language\" type=\"button\" data-i18n=\"switch_language\">English</button>\n"
      "<span class=\"counts\" id=\"written\">";
  html_escape_into(out, context.generated_at);
  out +=
      "</span>\n</div>\n</header>\n<noscript><p>Diese Seite braucht JavaScript. / This page needs "
      "JavaScript.</p>"
      "</noscript>\n<table id=\"tracks\">\n<colgroup><col class=\"c-cur\"><col "
      "class=\"c-title\"><col class=\"c-creator\">"
      "<col class=\"c-genre\"><col class=\"c-license\"><col class=\"c-risk\"><col "
      "class=\"c-num\"><col class=\"c-num\">"
      "<col class=\"c-num\"><col class=\"c-page\"><col class=\"c-audio\"></colgroup>\n<thead><tr>";
  // The script picks the sort key by the heading's column index, so these eleven headings must
  // keep the order of its SORT_KEYS, of its row cells and of the col elements above.
  heading(out, "col_curation", "num");
  heading(out, "col_title", "text");
  heading(out, "col_creator", "text");
  heading(out, "col_genre", "text");
  heading(out, "col_license", "text");
  heading(out, "col_risk", "num");
  heading(out, "col_quality", "num");
  heading(out, "col_duration", "num");
  heading(out, "col_size", "num");
  heading(out, "col_page", "text");
  heading(out, "col_audio", "text");
  out +=
      "</tr></thead>\n<tbody id=\"rows\"></tbody>\n</table>\n<script type=\"application/json\" "
      "id=\"catalog-data\">[";
  // JSON allows no trailing comma, so the separator goes before each record except the first. With
  // no records the block is an empty array.
  bool first = true;
  for (const ExportRecord& e : context.records) {
    out += first ? "\n" : ",\n";
    first = false;
    record_into(out, e);
  }
  // The script runs as soon as it is parsed and reads the data block at once, so it has to come
  // after that block and after the table.
  out += "\n]</script>\n<script>";
  out += script;
  out += "</script>\n</body>\n</html>\n";
  return out;
}

}  // namespace sonvale::generator
