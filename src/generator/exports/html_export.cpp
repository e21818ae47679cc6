#include "generator/exports/exports.h"

#include "generator/exports/html_page_assets.h"

#include <QCryptographicHash>

#include <cmath>

namespace sonvale::generator {

namespace {

void escape_into(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

std::string escaped(std::string_view text) {
  std::string out;
  escape_into(out, text);
  return out;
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

std::string csp_hash(std::string_view content) {
  const QByteArray digest = QCryptographicHash::hash(QByteArrayView(content.data(), qsizetype(content.size())),
                                                     QCryptographicHash::Sha256);
  return "'sha256-" + digest.toBase64().toStdString() + "'";
}

std::optional<double> number_of(const ExportRecord& e, std::string_view field) {
  const json::Value* v = e.value(field);
  if (!v) return std::nullopt;
  const auto n = json::number(*v);
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

void text_cell(std::string& out, const std::string& text) {
  out += "<td>";
  escape_into(out, text);
  out += "</td>";
}

void number_cell(std::string& out, std::optional<double> value, int decimals, const std::string& shown) {
  out += "<td class=\"num\" data-sort=\"";
  if (value) out += json::format_real(*value);
  out += "\">";
  if (value) {
    if (!shown.empty()) out += shown;
    else {
      char text[64];
      std::snprintf(text, sizeof text, "%.*f", decimals, *value);
      out += text;
    }
  }
  out += "</td>";
}

std::string minutes_text(double seconds) {
  const long long whole = (long long)std::llround(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

void link_cell(std::string& out, const std::string& url, const std::string& text, const char* i18n) {
  out += "<td>";
  if (web_address(url)) {
    out += "<a href=\"" + escaped(url) + "\" target=\"_blank\" rel=\"noopener noreferrer\"";
    if (i18n) out += std::string(" data-i18n=\"") + i18n + "\"";
    out += ">" + escaped(text) + "</a>";
  } else {
    escape_into(out, text);
  }
  out += "</td>";
}

void curation_cell(std::string& out, const std::string& status) {
  const char* symbol = status == "favorite" ? "\u2605" : status == "reject" ? "\u2715" : "\u25cb";
  const char* order = status == "favorite" ? "0" : status == "reject" ? "2" : "1";
  out += std::string("<td class=\"curation\" data-sort=\"") + order + "\" title=\"" + status + "\">" + symbol + "</td>";
}

void risk_cell(std::string& out, int severity) {
  static const char* labels[] = {"Gruen - sicher", "Gelb - Namensnennung", "Rot - pruefen"};
  const std::string s = std::to_string(severity);
  out += "<td class=\"risk risk-" + s + "\" data-sort=\"" + s + "\"><span class=\"dot\"></span><span data-i18n=\"risk_" +
         s + "\">" + labels[severity] + "</span></td>";
}

void audio_cell(std::string& out, const ExportRecord& e) {
  if (!e.audio_exists) {
    out += "<td class=\"none\" data-i18n=\"no_file\">keine Datei</td>";
    return;
  }
  out += "<td><audio controls preload=\"none\" src=\"" + escaped(e.audio_link) + "\"></audio></td>";
}

void row(std::string& out, const ExportRecord& e) {
  const int severity = std::clamp(e.license_severity, 0, 2);
  out += "<tr class=\"" + e.curation + " risk-row-" + std::to_string(severity) + "\">";
  curation_cell(out, e.curation);
  text_cell(out, e.text("title"));
  text_cell(out, e.text("creator"));
  text_cell(out, e.text("music_direction"));
  link_cell(out, e.text("license_url"), e.text("license"), nullptr);
  risk_cell(out, severity);
  number_cell(out, number_of(e, "quality_score"), 0, {});
  const auto duration = number_of(e, "duration");
  number_cell(out, duration, 0, duration ? minutes_text(*duration) : std::string());
  number_cell(out, number_of(e, "size_mb"), 2, {});
  link_cell(out, e.text("page_url"), "Seite", "page");
  audio_cell(out, e);
  out += "</tr>\n";
}

void heading(std::string& out, const char* key, bool numeric) {
  out += std::string("<th data-type=\"") + (numeric ? "num" : "text") + "\"><button type=\"button\" data-i18n=\"" + key +
         "\">" + key + "</button></th>";
}

}  // namespace

std::string html_export(const ExportContext& context) {
  const std::string_view style = html_page_style();
  const std::string_view script = html_page_script();
  std::string out;
  out.reserve(context.records.size() * 900 + 16384);
  out += "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
         "media-src 'self' file:; style-src " +
         csp_hash(style) + "; script-src " + csp_hash(script) +
         "\">\n<link rel=\"icon\" href=\"data:,\">\n<title>Sonvale - Musikbibliothek</title>\n<style>";
  out += style;
  out += "</style>\n</head>\n<body>\n<header>\n<h1 data-i18n=\"heading\">Musikbibliothek</h1>\n<div class=\"bar\">\n"
         "<label><span data-i18n=\"filter\">Filter</span> <input id=\"filter\" type=\"search\" autocomplete=\"off\"></label>\n"
         "<span class=\"counts\"><span id=\"shown\"></span><span id=\"favorites\"></span><span id=\"risks\"></span></span>\n"
         "<button id=\"language\" type=\"button\" data-i18n=\"switch_language\">English</button>\n"
         "<span class=\"counts\">";
  escape_into(out, context.generated_at);
  out += "</span>\n</div>\n</header>\n<table id=\"tracks\">\n<thead><tr>";
  heading(out, "col_curation", false);
  heading(out, "col_title", false);
  heading(out, "col_creator", false);
  heading(out, "col_genre", false);
  heading(out, "col_license", false);
  heading(out, "col_risk", true);
  heading(out, "col_quality", true);
  heading(out, "col_duration", true);
  heading(out, "col_size", true);
  heading(out, "col_page", false);
  heading(out, "col_audio", false);
  out += "</tr></thead>\n<tbody id=\"rows\">\n";
  for (const ExportRecord& e : context.records) row(out, e);
  out += "</tbody>\n</table>\n<script>";
  out += script;
  out += "</script>\n</body>\n</html>\n";
  return out;
}

}  // namespace sonvale::generator
