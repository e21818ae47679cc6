#pragma once
// The measured values of one track, all computed from one mono PCM decode.

#include <cstdint>
#include <vector>

namespace sonvale::generator {

struct AudioFeatures {
  double rms_db = -100.0;             // level of the whole track, dB full scale, -100 for silence
  double peak_db = -100.0;            // highest sample, dB full scale
  double spectral_centroid_hz = 0.0;  // mean "centre of mass" of the spectrum over sounding frames
  double spectral_flatness = 0.0;     // 0 (pure tone) .. 1 (white noise)
  double shape_free_flatness = 0.0;   // the same with the spectrum's smooth shape taken out:
                                      // near 1 for white, pink, brown and filtered noise alike
  double zero_crossing_rate = 0.0;    // sign changes per sample pair, 0 .. 1
  double energy_variation = 0.0;      // coefficient of variation of the frame levels, 0 and up
  double repeatability_score = 0.0;   // 0 .. 100, how loop-like
  double silent_fraction = 1.0;       // share of frames below -60 dBFS
};

// Frames of the spectral analysis: 2048 samples (about 93 ms at 22 050 Hz), hop 1024.
inline constexpr int kFrameSize = 2048;
inline constexpr int kFrameHop = 1024;
inline constexpr double kSilenceDb = -60.0;

// Per-frame band levels in dB (the sequence whose self-similarity gives the repeatability).
struct BandSequence {
  int bands = 0;
  double frame_rate = 0.0;    // frames per second
  std::vector<float> levels;  // frames x bands, row by row
  int frames() const { return bands > 0 ? int(levels.size() / std::size_t(bands)) : 0; }
};

AudioFeatures compute_audio_features(const std::vector<int16_t>& samples, int sample_rate);

// 0 .. 100: how much better the track matches itself at its best lag of 2 s or more than at
// lags a little shorter or longer. Stationary sound (a tone, noise) and one-off changes score low;
// a phrase repeated over the whole track scores high.
double repeatability_score(const BandSequence& sequence);

}  // namespace sonvale::generator
