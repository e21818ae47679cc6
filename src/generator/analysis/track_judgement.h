#pragma once
// What the measured values mean for a track: silence, noise, loops, fitness for background
// playback, a base quality score and a genre, each with the reason a person reads.

#include <QString>

#include "core/catalog/record.h"
#include "generator/analysis/track_analysis.h"

namespace sonvale::generator {

// Below this level, or with nearly every frame below -60 dBFS, a track counts as silent.
inline constexpr double kSilentRmsDb = -50.0;
inline constexpr double kSilentFrameShare = 0.95;
// The application's own limits: flatness above 0.75 is noise-like (judged on the flatness with
// the spectrum's smooth shape taken out), repeatability 75 and more a loop candidate.
inline constexpr double kNoiseFlatness = 0.75;
inline constexpr double kLoopRepeatability = 75.0;

struct Judgement {
  bool silent = false;
  bool broadband_noise = false;
  bool long_enough = false;
  bool explicit_loop = false;
  bool technical_loop_candidate = false;
  bool playback_fit = false;
  QString playback_fit_reason;
  double quality_score = 0.0;
  QString quality_reason;
  QString quality_explanation;
};

Judgement judge_track(const Record& record, const AnalysisResult& result,
                      const AnalysisSettings& settings);

struct MusicDirection {
  QString label;
  QString reason;
};

// From the record's keywords, tags, genre and title; else from the analysis; else nothing
// (empty label) when there is neither.
MusicDirection music_direction_of(const Record& record, const AnalysisResult& result,
                                  const Judgement& judgement);

// "loop" in the keywords or the title, as the application's structure hint reads keywords.
bool explicit_loop_of(const Record& record);

}  // namespace sonvale::generator
