/*
 * Writes the library as plain text for reading: a short head with the track count and date, then
 * one block per record in the order of the context. Each block has a numbered title line and
 * indented lines below it, from which empty values are left out.
 */
#include "generator/exports/exports.h"

namespace sonvale::generator {

namespace {

// Any value other than 0 and 1 gets the review wording.
const char* severity_words(int severity) {
  return severity == 0   ? "no attribution required"
         : severity == 1 ? "attribution required"
                         : "licence needs review";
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
    // Tested for emptiness after single_line, so the fallback name depends on the text as it would
    // be printed.
    std::string title = single_line(e.text("title"));
    std::string creator = single_line(e.text("creator"));
    out += std::to_string(e.position) + ". " + (title.empty() ? "Untitled" : title) + " - " +
           (creator.empty() ? "Unknown" : creator) + '\n';
    // Only facts with a value are collected, so the commas come out right: genre Jazz and score 80
    // alone give "genre Jazz, base score 80". With no facts the line is dropped.
    std::vector<std::string> facts;
    if (const std::string length = minutes_text(e.value("duration")); !length.empty())
      facts.push_back("duration " + length);
    if (const std::string genre = e.text("music_direction"); !genre.empty())
      facts.push_back("genre " + genre);
    if (const std::string q = e.text("quality_score"); !q.empty())
      facts.push_back("base score " + q);
    if (const std::string size = e.text("size_mb"); !size.empty()) facts.push_back(size + " MB");
    // Neutral is the ordinary state and is not worth a word.
    if (e.curation != "neutral") facts.push_back(e.curation);
    std::string joined;
    for (const std::string& f : facts) joined += (joined.empty() ? "" : ", ") + f;
    line(out, "Facts", joined);
    // This line appears for each track, even without a licence: severity 2 then gives "none given
    // (licence needs review)".
    std::string license = e.text("license");
    line(out, "Licence",
         (license.empty() ? std::string("none given") : license) + " (" +
             severity_words(e.license_severity) + ")");
    line(out, "Source", e.text("page_url"));
    line(out, "File", e.text("local_path"));
    line(out, "Attribution", e.attribution);
    out += '\n';
  }
  return out;
}

}  // namespace sonvale::generator
