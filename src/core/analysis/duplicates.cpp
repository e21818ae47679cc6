/*
 * Finds records that may be the same music and lays them out as table rows. The analyses walk the
 * records in the given order, build a text key from trimmed fields and gather the records that
 * share a key. Page-address, title and candidate groups keep the order in which they were first
 * created, while fingerprint groups and clusters come from a sorted map. The best-version table
 * builds on the candidate groups: it ranks the records of each one and marks the top record to
 * keep. Groups hold borrowed record pointers, so the records must outlive them; the finished
 * tables hold only texts.
 */
#include "core/analysis/duplicates.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "core/foundation/text_fold.h"
#include "core/foundation/texts.h"
#include "core/scoring/license_risk.h"
#include "core/scoring/quality.h"
#include "core/scoring/scoring_text.h"

namespace sonvale {

namespace {

// Returns a string of its own, so callers can move it into a map as a key.
std::string trimmed_text(const Record& record, std::string_view key) {
  return std::string(trim_view(python_str(json::member(record, key))));
}

// Groups in the order each was first created, each holding its records in walk order.
class OrderedGroups {
 public:
  void add(const std::string& name, const Record* record) {
    // The index stored for a new name is the position the group is about to take, so it must be
    // read before push_back. A known name keeps its old index. Positions are stored instead of
    // pointers because the vector may move its groups when it grows.
    auto [it, created] = index_.try_emplace(name, groups_.size());
    if (created) groups_.push_back({name, {}});
    groups_[it->second].second.push_back(record);
  }
  const std::vector<std::pair<std::string, std::vector<const Record*>>>& groups() const {
    return groups_;
  }

 private:
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::pair<std::string, std::vector<const Record*>>> groups_;
};

// Gives a record without a score a number that can be summed and ranked.
double score_or_zero(const Record& record, std::string_view profile_key) {
  return quality_profile_score_value(record, profile_key).value_or(0.0);
}

QString title_heading(const QString& lang) { return text(lang, "review_title"); }
QString creator_heading(const QString& lang) { return text(lang, "review_creator"); }
QString source_heading(const QString& lang) { return text(lang, "review_source"); }
QString group_heading(const QString& lang) { return text(lang, "review_group"); }
QString duration_heading(const QString& lang) { return text(lang, "review_duration"); }

}  // namespace

std::string title_creator_key(const Record& record) {
  const std::string title = fold_case(trimmed_text(record, "title"));
  const std::string creator = fold_case(trimmed_text(record, "creator"));
  // Only a record lacking both fields is left out. One field is enough for a key: the title
  // "Intro" without a creator gives "intro|", which matches other records titled "Intro" that have
  // no creator either.
  if (title.empty() && creator.empty()) return {};
  return title + "|" + creator;
}

// Gathers under two kinds of key in one walk, so a record can be in an address group and a title
// group and then has a row in each. Records are not compared by identity here: the same record
// listed twice would form a group of two.
AnalysisTable duplicate_table(const RecordList& records, const QString& lang) {
  OrderedGroups groups;
  for (const Record* r : records) {
    const std::string url = fold_case(trimmed_text(*r, "page_url"));
    // The prefix keeps an address from meeting an equal title key, and it later supplies the text
    // of the "kind" column.
    if (!url.empty()) groups.add("url:" + url, r);
    const std::string key = title_creator_key(*r);
    if (!key.empty()) groups.add("title:" + key, r);
  }
  AnalysisTable table;
  table.columns = {{QStringLiteral("kind"), text(lang, "review_type"), 80},
                   {QStringLiteral("title"), title_heading(lang), 250},
                   {QStringLiteral("creator"), creator_heading(lang), 160},
                   {QStringLiteral("source"), source_heading(lang), 140},
                   {QStringLiteral("url"), QStringLiteral("URL"), 360}};
  for (const auto& [name, members] : groups.groups()) {
    if (members.size() < 2) continue;
    const QString kind = QString::fromStdString(name.substr(0, name.find(':')));
    for (const Record* r : members)
      table.rows.push_back({kind, cell_value(*r, "title"), cell_value(*r, "creator"),
                            cell_value(*r, "source"), cell_value(*r, "page_url")});
  }
  return table;
}

AnalysisTable fingerprint_duplicate_table(const RecordList& records, const QString& lang) {
  std::map<std::string, std::vector<const Record*>>
      by_fingerprint;  // UTF-8 order is code-point order
  for (const Record* r : records) {
    std::string fingerprint = trimmed_text(*r, "audio_fingerprint");
    // Records without a fingerprint must stay out, or they would all form one large false group
    // under the empty key.
    if (!fingerprint.empty()) by_fingerprint[std::move(fingerprint)].push_back(r);
  }
  AnalysisTable table;
  table.columns = {{QStringLiteral("group"), group_heading(lang), 110},
                   {QStringLiteral("fingerprint"), QStringLiteral("Fingerprint"), 230},
                   {QStringLiteral("title"), title_heading(lang), 260},
                   {QStringLiteral("creator"), creator_heading(lang), 160},
                   {QStringLiteral("source"), source_heading(lang), 140},
                   {QStringLiteral("duration"), duration_heading(lang), 80},
                   {QStringLiteral("size"), QStringLiteral("MB"), 80}};
  for (const auto& [fingerprint, members] : by_fingerprint) {
    if (members.size() < 2) continue;
    const QString print = QString::fromStdString(fingerprint);
    for (const Record* r : members) {
      QString label = QString::fromStdString(trimmed_text(*r, "fingerprint_group"));
      // Without a stored group name the first 18 characters of the fingerprint serve as the label;
      // the full fingerprint stands in the next column, so rows with equal labels can still be
      // told apart.
      if (label.isEmpty()) label = print.left(18);
      table.rows.push_back({label, print, cell_value(*r, "title"), cell_value(*r, "creator"),
                            cell_value(*r, "source"), cell_value(*r, "duration"),
                            cell_value(*r, "size_mb")});
    }
  }
  return table;
}

// Unlike the duplicate tables, this one also lists clusters with a single record. The group name
// and the fingerprint share one set of keys, so a record with only a fingerprint joins a cluster
// whose group name is the same text.
AnalysisTable fingerprint_cluster_table(const RecordList& records, const QString& lang,
                                        std::string_view profile_key) {
  std::map<std::string, std::vector<const Record*>> clusters;
  for (const Record* r : records) {
    std::string name = trimmed_text(*r, "fingerprint_group");
    if (name.empty()) name = trimmed_text(*r, "audio_fingerprint");
    if (!name.empty()) clusters[std::move(name)].push_back(r);
  }
  // Name order first, then a stable sort by size keeps it among equal sizes.
  std::vector<const std::pair<const std::string, std::vector<const Record*>>*> order;
  // The pointers lead into the map's own entries, which stay where they are as long as `clusters`
  // lives and nothing is erased from it.
  for (const auto& entry : clusters) order.push_back(&entry);
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
    return a->second.size() > b->second.size();
  });
  AnalysisTable table;
  table.columns = {{QStringLiteral("group"), group_heading(lang), 150},
                   {QStringLiteral("count"), text(lang, "count"), 80},
                   {QStringLiteral("score"), QStringLiteral("Score"), 80},
                   {QStringLiteral("titles"), text(lang, "review_titles"), 620}};
  for (const auto* cluster : order) {
    const auto& members = cluster->second;
    double sum = 0.0;
    QStringList titles;
    for (const Record* r : members) {
      sum += score_or_zero(*r, profile_key);
      // Only the first four titles are shown, but the count and the average cover the whole
      // cluster.
      if (titles.size() < 4) titles << cell_value(*r, "title");
    }
    // A cluster is created together with its first record, so the division is by at least 1.
    // Scores of 80, none and 70 give 150 / 3 = 50.
    table.rows.push_back({QString::fromStdString(cluster->first), QString::number(members.size()),
                          fixed_decimals(sum / double(members.size()), 0),
                          titles.join(QStringLiteral("; "))});
  }
  return table;
}

// Gathers first and assigns second. Groups are tried in the order they were created; a record
// opens its fingerprint group before its title group, but a title group opened by an early record
// comes before a fingerprint group that starts with a later one.
std::vector<std::vector<const Record*>> duplicate_candidate_groups(const RecordList& records) {
  OrderedGroups groups;
  for (const Record* r : records) {
    const std::string group = trimmed_text(*r, "fingerprint_group");
    if (!group.empty()) groups.add("fp:" + group, r);
    const std::string key = title_creator_key(*r);
    if (!key.empty()) groups.add("tc:" + key, r);
  }
  // Holds the identities already given to an accepted group. Example: A and C share a fingerprint
  // group, A and B share title and creator, and A comes first. The fingerprint group takes A and
  // C, the title group is left with B alone and is dropped.
  std::unordered_set<std::string> claimed;
  std::vector<std::vector<const Record*>> candidates;
  for (const auto& [name, members] : groups.groups()) {
    std::vector<const Record*> kept;
    std::vector<std::string> kept_ids;
    for (const Record* r : members) {
      std::string id = record_identity(*r);
      // Skips a track that an earlier group has taken, and a second record with the same identity
      // inside this group.
      if (claimed.contains(id) || std::find(kept_ids.begin(), kept_ids.end(), id) != kept_ids.end())
        continue;
      kept.push_back(r);
      kept_ids.push_back(std::move(id));
    }
    if (kept.size() < 2) continue;  // too few to compare: its records stay free for later groups
    // Identities are claimed only once the group is accepted. Claiming them in the loop above
    // would also block the records of a group that is then dropped.
    for (auto& id : kept_ids) claimed.insert(std::move(id));
    candidates.push_back(std::move(kept));
  }
  return candidates;
}

// Looks up the licence severity and passes it on, so the formula stands in one place.
double best_version_rank(const Record& record, std::string_view profile_key) {
  return best_version_rank(record, profile_key, license_severity(record));
}

double best_version_rank(const Record& record, std::string_view profile_key, int severity) {
  const double score = score_or_zero(record, profile_key);
  const double duration = numeric_value(record, "duration").value_or(0.0);
  const double size = numeric_value(record, "size_mb").value_or(0.0);
  // A score of 80, 240 seconds, 8 MB and severity 1 give 80 + 12 - 1 - 12 = 79. Length adds at
  // most 15 points, reached at 300 seconds, while size and severity have no limit and can push the
  // rank below zero.
  return score + std::min(duration, 300.0) / 20.0 - size / 8.0 - double(severity) * 12.0;
}

AnalysisTable best_version_table(const RecordList& records, const QString& lang,
                                 std::string_view profile_key) {
  AnalysisTable table;
  table.columns = {{QStringLiteral("group"), group_heading(lang), 70},
                   {QStringLiteral("action"), text(lang, "review_suggestion"), 170},
                   {QStringLiteral("rank"), QStringLiteral("Rang"), 80},
                   {QStringLiteral("license"), column_label(lang, "license_risk"), 150},
                   {QStringLiteral("title"), title_heading(lang), 260},
                   {QStringLiteral("creator"), creator_heading(lang), 150},
                   {QStringLiteral("duration"), duration_heading(lang), 80},
                   {QStringLiteral("size"), QStringLiteral("MB"), 70}};
  const LicenseRiskLabels labels = LicenseRiskLabels::of(lang);
  // Any severity other than the two named ones falls to the review label.
  const auto label_of = [&](int severity) {
    return severity == kLicenseSafe          ? labels.safe
           : severity == kLicenseAttribution ? labels.attribution
                                             : labels.review;
  };
  const QString keep = text(lang, "review_keep");
  const QString review = text(lang, "review_archive_or_delete");
  int number = 0;
  for (const auto& group : duplicate_candidate_groups(records)) {
    ++number;
    // Keeps the severity beside the rank, so it is worked out once per record and serves both the
    // rank and the licence column.
    struct Ranked {
      double rank;
      int severity;
      const Record* record;
    };
    std::vector<Ranked> ranked;
    for (const Record* r : group) {
      const int severity = license_severity(*r);
      ranked.push_back({best_version_rank(*r, profile_key, severity), severity, r});
    }
    // The stable sort lets the earlier record win a tie, so the suggestion stays the same for the
    // same input order.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.rank > b.rank; });
    for (std::size_t i = 0; i < ranked.size(); ++i) {
      const Record& r = *ranked[i].record;
      // The "keep" mark depends on the sort above, which puts the highest rank at index 0. The
      // other records get the archive-or-delete text; this is only a suggestion in the table and
      // no record is changed.
      table.rows.push_back({QString::number(number), i == 0 ? keep : review,
                            fixed_decimals(ranked[i].rank, 1), label_of(ranked[i].severity),
                            cell_value(r, "title"), cell_value(r, "creator"),
                            cell_value(r, "duration"), cell_value(r, "size_mb")});
    }
  }
  return table;
}

}  // namespace sonvale
