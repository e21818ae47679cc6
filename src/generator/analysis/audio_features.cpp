#include "generator/analysis/audio_features.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace sonvale::generator {

namespace {

constexpr int kBands = 24;
constexpr double kBandLowHz = 80.0;
constexpr double kBandHighHz = 8000.0;
constexpr double kFlatnessHighHz = 10000.0;
constexpr int kFlatnessBlockFrames = 21;  // about one second of frames per averaged spectrum
constexpr double kPowerFloor = 1e-9;      // -90 dB: band levels below this count as silence
constexpr double kRepeatMaxSeconds = 600.0;

double to_db(double amplitude) {
  return amplitude > 0.0 ? std::max(-100.0, 20.0 * std::log10(amplitude)) : -100.0;
}

struct FftDeleter {
  void operator()(kiss_fftr_state* cfg) const { kiss_fftr_free(cfg); }
};

// Bin ranges [first, last) of the log-spaced bands.
std::vector<std::pair<int, int>> band_bins(int sample_rate) {
  std::vector<std::pair<int, int>> bins;
  const double hz_per_bin = double(sample_rate) / kFrameSize;
  const double high = std::min(kBandHighHz, sample_rate / 2.0 * 0.95);
  int previous = std::max(1, int(kBandLowHz / hz_per_bin));
  for (int b = 1; b <= kBands; ++b) {
    const double edge = kBandLowHz * std::pow(high / kBandLowHz, double(b) / kBands);
    const int last = std::max(previous + 1, int(std::lround(edge / hz_per_bin)));
    bins.emplace_back(previous, last);
    previous = last;
  }
  return bins;
}

// Geometric over arithmetic mean of an averaged power spectrum.
double flatness_of(const std::vector<double>& power, int first, int last) {
  double sum = 0.0;
  for (int k = first; k < last; ++k) sum += power[std::size_t(k)];
  const double mean = sum / (last - first);
  if (mean <= 0.0) return 0.0;
  const double tiny = mean * 1e-10;
  double log_sum = 0.0;
  for (int k = first; k < last; ++k) log_sum += std::log(power[std::size_t(k)] + tiny);
  return std::clamp(std::exp(log_sum / (last - first)) / mean, 0.0, 1.0);
}

// Flatness of an averaged power spectrum once its overall shape is taken out: a smooth curve
// (a parabola in log power over log frequency, fitted by least squares) is divided out and the
// flatness of what is left is measured. White, pink and brown noise lie on such a curve (lines
// of slope 0, -1 and -2), and so does noise through a gentle filter (rain, a noise bed), so each
// of them comes out near 1, while tones and music keep their peaks and stay low.
double shape_free_flatness_of(const std::vector<double>& power, int first, int last) {
  const int n = last - first;
  if (n < 4) return 0.0;
  double mean_power = 0.0;
  for (int k = first; k < last; ++k) mean_power += power[std::size_t(k)];
  mean_power /= n;
  if (mean_power <= 0.0) return 0.0;
  const double tiny = mean_power * 1e-10;
  std::vector<double> xs(static_cast<std::size_t>(n)), ys(static_cast<std::size_t>(n));
  double x_mean = 0.0;
  for (int i = 0; i < n; ++i) {
    xs[std::size_t(i)] = std::log(double(first + i));
    ys[std::size_t(i)] = std::log(power[std::size_t(first + i)] + tiny);
    x_mean += xs[std::size_t(i)];
  }
  x_mean /= n;
  double s[5] = {0, 0, 0, 0, 0}, t[3] = {0, 0, 0};
  for (int i = 0; i < n; ++i) {
    const double x = xs[std::size_t(i)] - x_mean;
    double p = 1.0;
    for (int j = 0; j < 5; ++j, p *= x) {
      s[j] += p;
      if (j < 3) t[j] += p * ys[std::size_t(i)];
    }
  }
  // The normal equations of the parabola, solved by Cramer's rule.
  const auto det3 = [](double a, double b, double c, double d, double e, double f, double g,
                       double h, double k) {
    return a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
  };
  const double d = det3(s[0], s[1], s[2], s[1], s[2], s[3], s[2], s[3], s[4]);
  if (std::abs(d) < 1e-12) return 0.0;
  const double c0 = det3(t[0], s[1], s[2], t[1], s[2], s[3], t[2], s[3], s[4]) / d;
  const double c1 = det3(s[0], t[0], s[2], s[1], t[1], s[3], s[2], t[2], s[4]) / d;
  const double c2 = det3(s[0], s[1], t[0], s[1], s[2], t[1], s[2], s[3], t[2]) / d;
  // The residuals of a least-squares fit with a constant term average to zero, so their
  // geometric mean is 1 and the flatness is 1 over their arithmetic mean.
  double mean_residual = 0.0;
  for (int i = 0; i < n; ++i) {
    const double x = xs[std::size_t(i)] - x_mean;
    mean_residual += std::exp(ys[std::size_t(i)] - (c0 + c1 * x + c2 * x * x));
  }
  mean_residual /= n;
  return mean_residual > 0.0 ? std::clamp(1.0 / mean_residual, 0.0, 1.0) : 0.0;
}

struct TimeDomain {
  double rms = 0.0;
  int peak = 0;
  double zcr = 0.0;
};

TimeDomain time_domain(const std::vector<int16_t>& samples) {
  TimeDomain t;
  double sum_squares = 0.0;
  std::size_t crossings = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const int x = samples[i];
    sum_squares += double(x) * x;
    t.peak = std::max(t.peak, std::abs(x));
    if (i > 0 && ((samples[i - 1] < 0) != (x < 0))) ++crossings;
  }
  t.rms = std::sqrt(sum_squares / double(samples.size())) / 32768.0;
  t.zcr = samples.size() > 1 ? double(crossings) / double(samples.size() - 1) : 0.0;
  return t;
}

// Coefficient of variation of the frame levels, leading and trailing silence left out.
double energy_variation_of(const std::vector<double>& frame_rms) {
  const double silent = std::pow(10.0, kSilenceDb / 20.0);
  std::size_t first = 0;
  std::size_t last = frame_rms.size();
  while (first < last && frame_rms[first] < silent) ++first;
  while (last > first && frame_rms[last - 1] < silent) --last;
  if (last - first < 2) return 0.0;
  double sum = 0.0;
  for (std::size_t i = first; i < last; ++i) sum += frame_rms[i];
  const double mean = sum / double(last - first);
  double var = 0.0;
  for (std::size_t i = first; i < last; ++i) var += (frame_rms[i] - mean) * (frame_rms[i] - mean);
  return mean > 0.0 ? std::sqrt(var / double(last - first)) / mean : 0.0;
}

// Halves the frame rate by averaging neighbouring frames and keeps the first ten minutes.
BandSequence coarse_sequence(const std::vector<float>& levels, double frame_rate) {
  BandSequence out;
  out.bands = kBands;
  out.frame_rate = frame_rate / 2.0;
  const std::size_t frames = levels.size() / kBands;
  const std::size_t keep = std::min(frames / 2, std::size_t(kRepeatMaxSeconds * out.frame_rate));
  out.levels.resize(keep * kBands);
  for (std::size_t f = 0; f < keep; ++f)
    for (int b = 0; b < kBands; ++b)
      out.levels[f * kBands + std::size_t(b)] =
          0.5f *
          (levels[2 * f * kBands + std::size_t(b)] + levels[(2 * f + 1) * kBands + std::size_t(b)]);
  return out;
}

}  // namespace

AudioFeatures compute_audio_features(const std::vector<int16_t>& samples, int sample_rate) {
  AudioFeatures f;
  if (samples.empty() || sample_rate <= 0) return f;
  const TimeDomain td = time_domain(samples);
  f.rms_db = to_db(td.rms);
  f.peak_db = to_db(td.peak / 32768.0);
  f.zero_crossing_rate = td.zcr;

  std::unique_ptr<kiss_fftr_state, FftDeleter> cfg(
      kiss_fftr_alloc(kFrameSize, 0, nullptr, nullptr));
  std::vector<float> window(kFrameSize);
  double window_sum = 0.0;
  for (int i = 0; i < kFrameSize; ++i) {
    window[std::size_t(i)] =
        float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (kFrameSize - 1)));
    window_sum += window[std::size_t(i)];
  }
  const double power_scale = 4.0 / (window_sum * window_sum);  // a full-scale sine peaks near 1
  const double hz_per_bin = double(sample_rate) / kFrameSize;
  const auto bands = band_bins(sample_rate);
  const int flat_first = 2;
  const int flat_last = std::min(
      kFrameSize / 2, int(std::min(kFlatnessHighHz, sample_rate / 2.0 * 0.95) / hz_per_bin));
  const double silent = std::pow(10.0, kSilenceDb / 20.0);

  const std::size_t n = samples.size();
  const std::size_t frames = n <= std::size_t(kFrameSize) ? 1 : 1 + (n - kFrameSize) / kFrameHop;
  std::vector<float> input(kFrameSize);
  std::vector<kiss_fft_cpx> spectrum(kFrameSize / 2 + 1);
  std::vector<double> power(kFrameSize / 2 + 1);
  std::vector<double> block(kFrameSize / 2 + 1, 0.0);
  std::vector<double> frame_rms(frames);
  std::vector<float> levels(frames * kBands);
  double centroid_sum = 0.0, flatness_sum = 0.0, shape_free_sum = 0.0, block_energy = 0.0;
  int sounding = 0, blocks = 0, block_frames = 0;

  for (std::size_t fr = 0; fr < frames; ++fr) {
    const std::size_t start = fr * kFrameHop;
    double energy = 0.0;
    for (int i = 0; i < kFrameSize; ++i) {
      const std::size_t at = start + std::size_t(i);
      const float x = at < n ? samples[at] / 32768.0f : 0.0f;
      energy += double(x) * x;
      input[std::size_t(i)] = x * window[std::size_t(i)];
    }
    frame_rms[fr] = std::sqrt(energy / kFrameSize);
    kiss_fftr(cfg.get(), input.data(), spectrum.data());
    double weighted = 0.0, magnitude_sum = 0.0;
    for (std::size_t k = 0; k < power.size(); ++k) {
      power[k] = (double(spectrum[k].r) * spectrum[k].r + double(spectrum[k].i) * spectrum[k].i) *
                 power_scale;
      block[k] += power[k];
      if (k == 0) continue;
      const double magnitude = std::sqrt(power[k]);
      weighted += magnitude * double(k) * hz_per_bin;
      magnitude_sum += magnitude;
    }
    if (frame_rms[fr] >= silent && magnitude_sum > 0.0) {
      centroid_sum += weighted / magnitude_sum;
      ++sounding;
    }
    for (int b = 0; b < kBands; ++b) {
      double sum = 0.0;
      for (int k = bands[std::size_t(b)].first; k < bands[std::size_t(b)].second; ++k)
        sum += power[std::size_t(k)];
      const double mean = sum / (bands[std::size_t(b)].second - bands[std::size_t(b)].first);
      levels[fr * kBands + std::size_t(b)] = float(10.0 * std::log10(mean + kPowerFloor));
    }
    block_energy += energy / kFrameSize;
    if (++block_frames == kFlatnessBlockFrames || fr + 1 == frames) {
      if (std::sqrt(block_energy / block_frames) >= silent) {
        flatness_sum += flatness_of(block, flat_first, flat_last);
        shape_free_sum += shape_free_flatness_of(block, flat_first, flat_last);
        ++blocks;
      }
      std::fill(block.begin(), block.end(), 0.0);
      block_energy = 0.0;
      block_frames = 0;
    }
  }
  f.spectral_centroid_hz = sounding > 0 ? centroid_sum / sounding : 0.0;
  f.spectral_flatness = blocks > 0 ? flatness_sum / blocks : 0.0;
  f.shape_free_flatness = blocks > 0 ? shape_free_sum / blocks : 0.0;
  f.energy_variation = energy_variation_of(frame_rms);
  f.silent_fraction = double(frames - std::size_t(sounding)) / double(frames);
  f.repeatability_score =
      repeatability_score(coarse_sequence(levels, double(sample_rate) / kFrameHop));
  return f;
}

}  // namespace sonvale::generator
