#pragma once
// Tracks that may be the same music: equal page addresses or titles, equal audio fingerprints,
// the generator's fingerprint groups, and which record of a group of candidates to keep.
// Every tool reads the records in the order given and changes nothing.

#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/analysis_table.h"

namespace sonvale {

// `title` and `creator`, each trimmed and case-folded, joined by "|"; empty when both are
// empty (such a record belongs to no title group).
std::string title_creator_key(const Record& record);

// Page-address and title duplicates: one row per record of every group of two or more,
// (kind, title, creator, source, url). Empty rows: nothing found.
AnalysisTable duplicate_table(const RecordList& records, const QString& lang);

// Records with the same trimmed `audio_fingerprint`, groups in code-point order of the
// fingerprint.
AnalysisTable fingerprint_duplicate_table(const RecordList& records, const QString& lang);

// One row per fingerprint cluster (the `fingerprint_group`, else the fingerprint): largest
// first, then by name; the average profile score counts a missing score as 0.
AnalysisTable fingerprint_cluster_table(const RecordList& records, const QString& lang,
                                        std::string_view profile_key);

// Groups of at least two different tracks that may be the same music: first by fingerprint
// group, then by title and creator. A record belongs to the first group that keeps it; a group
// with fewer than two tracks keeps none, so its records stay free for a later group and the
// result does not depend on which of two equal records comes first. Records with the same
// identity count once.
std::vector<std::vector<const Record*>> duplicate_candidate_groups(const RecordList& records);

// score + min(duration, 300) / 20 - size / 8 - severity x 12, with the profile score (none
// counts as 0), seconds and megabytes (absent counts as 0) and the licence severity.
double best_version_rank(const Record& record, std::string_view profile_key);
// The same with the licence severity already at hand.
double best_version_rank(const Record& record, std::string_view profile_key, int severity);

// The candidate groups numbered from 1, each ordered by rank (highest first, ties keep the
// group's order), the first one marked to keep.
AnalysisTable best_version_table(const RecordList& records, const QString& lang,
                                 std::string_view profile_key);

}  // namespace sonvale
