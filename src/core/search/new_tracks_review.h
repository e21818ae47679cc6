#pragma once
// The review of new tracks: the records a search or an import marked `is_new`, with what is
// needed to judge them at a glance.

#include <vector>

#include "core/analysis/analysis_table.h"
#include "core/scoring/quality.h"

namespace sonvale {

// One row per record whose `is_new` is true, in catalog order; no rows when there is none.
AnalysisTable new_tracks_review_table(const std::vector<Record*>& records,
                                      const QualityContext& quality);

}  // namespace sonvale
