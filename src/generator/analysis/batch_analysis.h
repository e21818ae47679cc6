#pragma once
// Analyses many tracks at once, one per processor core.

#include <QString>
#include <vector>

#include "generator/analysis/track_analysis.h"
#include "generator/progress.h"

namespace sonvale::generator {

// Results in the order of `paths`. With a progress, one line per finished track, numbered in
// the order they finish; `labels` (same length as `paths`, optional) name the tracks there.
std::vector<AnalysisResult> analyze_tracks(const std::vector<QString>& paths,
                                           const AnalysisSettings& settings,
                                           const Progress* progress = nullptr,
                                           const std::vector<QString>& labels = {});

// One progress line for a finished analysis.
QString analysis_line(int done, int total, const QString& label, const AnalysisResult& result);

}  // namespace sonvale::generator
