/*
 * Scores from 0 to 100 how well a track repeats itself after some time shift. The band levels are
 * compared with a shifted copy of themselves at lags from 2 s to half the track, and a lag scores
 * by how far its distance dips below that of the lags around it. repeatability_score first fills a
 * table of distances and then searches it for the deepest dip.
 */
#include <algorithm>
#include <cmath>

#include "generator/analysis/audio_features.h"

namespace sonvale::generator {

namespace {

constexpr double kMinLagSeconds = 2.0;
constexpr double kNearSeconds = 0.3;  // neighbouring lags start this far from the lag tested
constexpr double kFarSeconds = 1.0;   // and end this far
constexpr float kMaxBandDifferenceDb = 30.0f;
constexpr double kContrastFloorDb = 1.0;  // keeps steady sound (where every lag matches) near 0

// Mean band-level difference between the sequence and itself shifted by `lag` frames.
double lag_distance(const BandSequence& s, int lag) {
  const int frames = s.frames();
  const std::size_t bands = std::size_t(s.bands);
  double sum = 0.0;
  for (int t = 0; t + lag < frames; ++t) {
    const float* a = &s.levels[std::size_t(t) * bands];
    const float* b = &s.levels[std::size_t(t + lag) * bands];
    float row = 0.0f;
    for (std::size_t k = 0; k < bands; ++k)
      row += std::min(std::fabs(a[k] - b[k]), kMaxBandDifferenceDb);
    sum += row;
  }
  return sum / (double(frames - lag) * double(bands));
}

double mean_over(const std::vector<double>& d, int first, int last) {
  double sum = 0.0;
  for (int i = first; i <= last; ++i) sum += d[std::size_t(i)];
  return sum / (last - first + 1);
}

}  // namespace

double repeatability_score(const BandSequence& s) {
  const int frames = s.frames();
  if (frames == 0 || s.frame_rate <= 0.0) return 0.0;
  const int min_lag = int(std::ceil(kMinLagSeconds * s.frame_rate));
  // The lower bounds keep both windows from being empty at low frame rates. At 10 frames per
  // second near is 3 and far is 10, so lag 50 is compared with lags 40 to 47 and 53 to 60.
  const int near = std::max(2, int(std::lround(kNearSeconds * s.frame_rate)));
  const int far = std::max(near + 2, int(std::lround(kFarSeconds * s.frame_rate)));
  const int max_lag = frames / 2;  // the shifted copy overlaps at least half the track
  if (max_lag < min_lag) return 0.0;
  std::vector<double> distance(std::size_t(max_lag + far + 1), 0.0);
  for (int lag = std::max(1, min_lag - far); lag <= max_lag + far && lag < frames; ++lag)
    distance[std::size_t(lag)] = lag_distance(s, lag);
  double best = 0.0;
  for (int lag = min_lag; lag <= max_lag; ++lag) {
    // Table entries from `frames` on were never filled and hold 0; averaging them would lower the
    // contrast.
    const int upper_last = std::min(lag + far, frames - 1);
    if (lag + near > upper_last) continue;
    const double lower = mean_over(distance, std::max(1, lag - far), lag - near);
    const double upper = mean_over(distance, lag + near, upper_last);
    const double contrast = 0.5 * (lower + upper);
    // Neighbours at 9 dB and a dip to 4 dB give (9 - 4) / (9 + 1) = 0.5, a score of 50.
    best = std::max(best, (contrast - distance[std::size_t(lag)]) / (contrast + kContrastFloorDb));
  }
  return std::clamp(best, 0.0, 1.0) * 100.0;
}

}  // namespace sonvale::generator
