#include "generator/exports/exports.h"

#include <cmath>

namespace sonvale::generator {

namespace {

const char* severity_words(int severity) {
  return severity == 0 ? "no attribution required" : severity == 1 ? "attribution required" : "licence needs review";
}

std::string minutes(const json::Value* value) {
  const auto seconds = value ? json::number(*value) : std::nullopt;
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return "?";
  const long long whole = (long long)std::llround(*seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

void line(std::string& out, std::string_view label, const std::string& value) {
  if (value.empty()) return;
  out += "   ";
  out += label;
  out += ": ";
  out += single_line(value);
  out += '\n';
}

}  // namespace

std::string txt_export(const ExportContext& context) {
  std::string out;
  out.reserve(context.records.size() * 700);
  out += "Sonvale music library: " + std::to_string(context.records.size()) + " tracks\n";
  out += "Written " + context.generated_at + "\n\n";
  for (const ExportRecord& e : context.records) {
    std::string title = single_line(e.text("title"));
    std::string creator = single_line(e.text("creator"));
    out += std::to_string(e.position) + ". " + (title.empty() ? "Untitled" : title) + " - " +
           (creator.empty() ? "Unknown" : creator) + '\n';
    std::string facts = "duration " + minutes(e.value("duration"));
    if (const std::string genre = e.text("music_direction"); !genre.empty()) facts += ", genre " + genre;
    if (const std::string q = e.text("quality_score"); !q.empty()) facts += ", quality " + q;
    if (const std::string size = e.text("size_mb"); !size.empty()) facts += ", " + size + " MB";
    if (e.curation != "neutral") facts += ", " + e.curation;
    line(out, "Facts", facts);
    std::string license = e.text("license");
    line(out, "Licence", (license.empty() ? std::string("none given") : license) + " (" +
                             severity_words(e.license_severity) + ")");
    line(out, "Source", e.text("page_url"));
    line(out, "File", e.text("local_path"));
    line(out, "Attribution", e.attribution);
    out += '\n';
  }
  return out;
}

}  // namespace sonvale::generator
