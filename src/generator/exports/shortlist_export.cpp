#include "generator/exports/exports.h"

#include "generator/analysis/video_cli.h"

#include <algorithm>

namespace sonvale::generator {

namespace {

double score_of(const ExportRecord& e) {
  const json::Value* v = e.value("quality_score");
  return v ? json::number(*v).value_or(-1.0) : -1.0;
}

// The command is made here from the track's file rather than copied from the catalog, so the
// file of commands holds nothing but what this program wrote.
std::string cli_of(const ExportRecord& e) {
  return e.audio_exists ? video_cli_for(e.audio_path).toStdString() : std::string();
}

}  // namespace

std::vector<const ExportRecord*> shortlist(const ExportContext& context) {
  std::vector<const ExportRecord*> favorites;
  std::vector<const ExportRecord*> others;
  for (const ExportRecord& e : context.records) {
    if (e.curation == "favorite") favorites.push_back(&e);
    else if (e.curation != "reject" && e.license_severity < 2 && score_of(e) >= 0.0) others.push_back(&e);
  }
  std::stable_sort(others.begin(), others.end(),
                   [](const ExportRecord* a, const ExportRecord* b) { return score_of(*a) > score_of(*b); });
  if (others.size() > std::size_t(kShortlistLength)) others.resize(kShortlistLength);
  favorites.insert(favorites.end(), others.begin(), others.end());
  return favorites;
}

std::string shortlist_csv(const std::vector<const ExportRecord*>& list) {
  std::string out;
  csv_row(out, {"rank", "reason", "title", "creator", "license", "license_severity", "quality_score", "duration",
                "size_mb", "local_path", "page_url", "attribution", "video_cli"});
  int rank = 0;
  for (const ExportRecord* e : list) {
    csv_row(out, {std::to_string(++rank), e->curation == "favorite" ? "favorite" : "top score",
                  guard_formula(e->text("title")), guard_formula(e->text("creator")), guard_formula(e->text("license")),
                  std::to_string(e->license_severity), e->text("quality_score"), e->text("duration"),
                  e->text("size_mb"), guard_formula(e->text("local_path")), guard_formula(e->text("page_url")),
                  guard_formula(e->attribution), guard_formula(cli_of(*e))});
  }
  return out;
}

std::string shortlist_cli(const std::vector<const ExportRecord*>& list) {
  std::string out = "# Sonvale shortlist: one command per track that lays it under a video.\n"
                    "# Replace input_video.mp4 and output_with_music.mp4 with your own names.\n\n";
  int rank = 0;
  for (const ExportRecord* e : list) {
    ++rank;
    const std::string cli = cli_of(*e);
    if (cli.empty()) continue;
    out += "# " + std::to_string(rank) + ". " + single_line(e->text("title")) + " - " +
           single_line(e->text("creator")) + '\n';
    out += "# " + e->attribution + '\n';
    out += cli + "\n\n";
  }
  return out;
}

}  // namespace sonvale::generator
