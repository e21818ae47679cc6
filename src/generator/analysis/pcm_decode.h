#pragma once
// One ffmpeg run per track: the file decoded to mono 16-bit PCM on a pipe, with the container
// facts ffmpeg prints about its input (duration) and the decoder's complaints.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace sonvale::generator {

struct DecodeLimits {
  int sample_rate = 22050;
  double max_seconds = 900.0;  // longer tracks are analysed over their first 15 minutes
  int time_limit_ms = 180000;  // a decode that takes longer is killed
};

struct PcmDecode {
  enum class Outcome { Decoded, NoFfmpeg, StartFailed, TimedOut, Failed };
  Outcome outcome = Outcome::Failed;
  std::vector<int16_t> samples;
  int sample_rate = 0;
  std::optional<double> container_duration;  // "Duration:" of the input, when ffmpeg knows it
  bool cut_at_limit = false;                 // the decode stopped at max_seconds
  QStringList problems;                      // decoder errors and warnings, in order
  QString failure;                           // why there are no samples

  double decoded_seconds() const {
    return sample_rate > 0 ? double(samples.size()) / sample_rate : 0.0;
  }
};

// The ffmpeg executable: the working folder first, then the program search path.
QString find_ffmpeg(const QString& root);

// Sees the new samples each time a piece of the decode arrives.
using SampleSink = std::function<void(const int16_t* samples, std::size_t count)>;

// Decodes `path` (absolute) with `ffmpeg`. Blocks; run it on a worker thread.
PcmDecode decode_pcm(const QString& ffmpeg, const QString& path, const DecodeLimits& limits = {},
                     const SampleSink& sink = {});

// Reads the "Duration: 00:03:12.45" line of ffmpeg's report on its input (nothing for "N/A").
std::optional<double> parse_container_duration(const QString& report);
// The report's lines that tell of damage (errors, corrupt or invalid data, truncation).
QStringList decoder_problems(const QString& report);

}  // namespace sonvale::generator
