#pragma once
// What a run found out about the catalog as it read it, and how that enters the catalog as it
// is at the moment of writing: matched by `record_identity`, everything else left as it is.

#include <QString>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/catalog/record.h"
#include "generator/analysis/track_analysis.h"

namespace sonvale::generator {

struct RunFindings {
  AnalysisSettings settings;
  bool reanalyze = false;
  std::vector<AnalysisResult> results;
  std::unordered_map<std::string, std::size_t> result_of;  // identity -> index in results
  // identity -> group; "" removes the record's group. Identities absent here keep theirs.
  std::unordered_map<std::string, std::string> groups;
  // Summary of every fingerprint, identity and group after this run, kept in the catalog so
  // that the next run can tell that nothing changed and skip the grouping.
  std::string groups_digest;
};

inline constexpr std::string_view kGroupsDigestMember = "fingerprint_groups_digest";

struct MergeCounts {
  int analysed = 0;   // records whose file was analysed in this run
  int regrouped = 0;  // records whose fingerprint group changed
  int records = 0;
};

// Applies the findings to every matching record of `doc`, sets `tracks` and
// `last_output_refresh`. `root` resolves local paths for the video commands.
MergeCounts merge_findings(json::Document& doc, const RunFindings& findings, const QString& root,
                           const std::string& refresh_time);

}  // namespace sonvale::generator
