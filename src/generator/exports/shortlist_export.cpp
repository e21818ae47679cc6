/*
 * Chooses the tracks worth using first and writes them as a CSV table and as a file of commands.
 * shortlist drops rejected and restricted records, ranks the rest and returns pointers into the
 * context's records, so the context must outlive the list and stay unchanged. Both writers take
 * that same list and number it from 1, so a rank means the same track in either file.
 */
#include <algorithm>
#include <set>

#include "generator/analysis/video_cli.h"
#include "generator/exports/exports.h"
#include "generator/licenses/license_normalizer.h"

namespace sonvale::generator {

namespace {

// A missing or non-numeric score counts as -1, which puts it behind every score from 0 up and lets
// shortlist recognise it.
double score_of(const ExportRecord& e) {
  const json::Value* v = e.value("quality_score");
  return v ? json::number(*v).value_or(-1.0) : -1.0;
}

// The command is made here from the track's file rather than copied from the catalog, so the
// file of commands holds nothing but what this program wrote.
std::string cli_of(const ExportRecord& e) {
  // Without an audio file there is no command; shortlist_cli skips the track on the empty text.
  return e.audio_exists ? video_cli_for(e.audio_path).toStdString() : std::string();
}

// Severity 2 is out at once. For 0 and 1 the licence text and its link are both checked, since
// either one can name a restriction.
bool free_to_use(const ExportRecord& e) {
  return e.license_severity < 2 &&
         !search::names_restriction(QString::fromStdString(e.text("license"))) &&
         !search::names_restriction(QString::fromStdString(e.text("license_url")));
}

// Best base score first; the catalog order among equals.
void sort_by_score(std::vector<const ExportRecord*>& list) {
  std::stable_sort(list.begin(), list.end(), [](const ExportRecord* a, const ExportRecord* b) {
    return score_of(*a) > score_of(*b);
  });
}

}  // namespace

std::vector<const ExportRecord*> shortlist(const ExportContext& context) {
  std::vector<const ExportRecord*> favorites;
  std::vector<const ExportRecord*> others;
  for (const ExportRecord& e : context.records) {
    if (e.curation == "reject" || !free_to_use(e)) continue;
    if (e.curation == "favorite")
      favorites.push_back(&e);
    else if (score_of(e) >= 0.0)
      others.push_back(&e);
  }
  sort_by_score(favorites);
  sort_by_score(others);
  // Favourites are entered first, so they claim their group even against a better score: a
  // favourite with 60 keeps out another track of its group with 95.
  std::set<std::string> groups;  // one track per fingerprint group: the first, so the best, wins
  const auto first_of_group = [&groups](const ExportRecord* e) {
    const std::string group = e->text("fingerprint_group");
    return group.empty() || groups.insert(group).second;
  };
  std::vector<const ExportRecord*> list;
  for (const ExportRecord* e : favorites)
    if (first_of_group(e)) list.push_back(e);
  // Only tracks other than favourites count towards kShortlistLength; favourites are all listed,
  // one per group. A repeated group is skipped before the count and takes no place.
  int best = 0;
  for (const ExportRecord* e : others) {
    if (best == kShortlistLength) break;
    if (!first_of_group(e)) continue;
    list.push_back(e);
    ++best;
  }
  return list;
}

std::string shortlist_csv(const std::vector<const ExportRecord*>& list) {
  std::string out;
  csv_row(out, {"rank", std::string("reason (") + kShortlistRule + ")", "title", "creator",
                "license", "license_severity", "quality_score", "duration", "size_mb", "local_path",
                "page_url", "attribution", "video_cli"});
  int rank = 0;
  for (const ExportRecord* e : list) {
    csv_row(out, {std::to_string(++rank), e->curation == "favorite" ? "favorite" : "top score",
                  guard_formula(e->text("title")), guard_formula(e->text("creator")),
                  guard_formula(e->text("license")), std::to_string(e->license_severity),
                  e->text("quality_score"), e->text("duration"), e->text("size_mb"),
                  guard_formula(e->text("local_path")), guard_formula(e->text("page_url")),
                  guard_formula(e->attribution), guard_formula(cli_of(*e))});
  }
  return out;
}

std::string shortlist_cli(const std::vector<const ExportRecord*>& list) {
  std::string out =
      "# Sonvale shortlist: one command per track that lays it under a video.\n"
      "# Chosen: " +
      std::string(kShortlistRule) +
      ".\n"
      "# Replace input_video.mp4 and output_with_music.mp4 with your own names.\n\n";
  int rank = 0;
  for (const ExportRecord* e : list) {
    // Counted before the skip so that numbers match the CSV: if the second track has no file, the
    // commands are numbered 1, 3.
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
