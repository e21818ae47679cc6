/*
 * Turns the audio of one file into low, mid and high levels: ffmpeg's output is cut into fixed
 * frames as bytes arrive, each frame is measured, and the bands are scaled to their peaks once the
 * stream has ended. The runner puts this work on a pool thread and gets the result back through a
 * future watcher. Starting or cancelling sets the previous run's flag, which ends its work early,
 * and raises a generation number, which decides whether a finished result is still wanted.
 */
#include "core/playback/band_analysis.h"

#include <QFutureWatcher>
#include <QtConcurrent>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/foundation/paths.h"
#include "core/playback/pcm_decode.h"
#include "platform/platform.h"

namespace sonvale {

namespace {

constexpr int FRAME_BYTES = BAND_FRAME_SAMPLES * 2;
// At 8000 Hz a block lasts 2 ms, so a 500 Hz tone completes one period in it and averages out to
// about zero.
constexpr int LOW_BLOCK = 16;
constexpr double FULL_SCALE = 32768.0;

}  // namespace

double band_decode_limit(std::optional<double> duration) {
  // Zero, negative and NaN durations fail the comparison and get the full limit; 240 stays 240,
  // 1200 becomes 900.
  if (duration && *duration > 0.0) return std::min(*duration, BAND_DECODE_LIMIT_SECONDS);
  return BAND_DECODE_LIMIT_SECONDS;
}

QStringList band_ffmpeg_arguments(const QString& path, double limit_seconds) {
  return {QStringLiteral("-v"),  QStringLiteral("error"),
          QStringLiteral("-i"),  path,
          QStringLiteral("-t"),  QString::number(limit_seconds, 'f', 3),
          QStringLiteral("-ac"), QStringLiteral("1"),
          QStringLiteral("-ar"), QString::number(BAND_SAMPLE_RATE),
          QStringLiteral("-f"),  QStringLiteral("s16le"),
          QStringLiteral("-")};
}

BandLevels raw_band_levels(const qint16* s) {
  const int n = BAND_FRAME_SAMPLES;
  double squares = 0.0;
  double block_means = 0.0;
  int blocks = 0;
  double differences = 0.0;
  for (int start = 0; start < n; start += LOW_BLOCK) {
    const int end = std::min(n, start + LOW_BLOCK);
    long sum = 0;
    for (int i = start; i < end; ++i) {
      sum += s[i];
      squares += double(s[i]) * s[i];
      // The first sample has no predecessor in the frame, so there are n - 1 differences to divide
      // by below.
      if (i > 0) differences += std::abs(int(s[i]) - int(s[i - 1]));
    }
    // The sign is dropped only after summing, so fast swings cancel: samples alternating between
    // 1000 and -1000 give low 0 but high 2000 / 32768, about 0.061.
    block_means += std::abs(double(sum) / (end - start));
    ++blocks;
  }
  const double overall = std::sqrt(squares / n) / FULL_SCALE;
  const double low = block_means / blocks / FULL_SCALE;
  const double high = differences / (n - 1) / FULL_SCALE;
  return {low, std::max(0.0, overall - 0.35 * low), high};
}

void normalise_band_frames(BandFrames& frames) {
  BandLevels peak;
  for (const BandLevels& f : frames) {
    peak.low = std::max(peak.low, f.low);
    peak.mid = std::max(peak.mid, f.mid);
    peak.high = std::max(peak.high, f.high);
  }
  auto scale = [](double value, double top) {
    // With a peak of 0.4, a value of 0.1 becomes 0.25, and 0.004 becomes 0.01 and is raised to the
    // floor of 0.03.
    return std::clamp(value / (top > 0.0 ? top : 1.0), BAND_LEVEL_FLOOR, 1.0);
  };
  for (BandLevels& f : frames) {
    f = {scale(f.low, peak.low), scale(f.mid, peak.mid), scale(f.high, peak.high)};
  }
}

BandFrames compute_band_frames(const QString& path, std::optional<double> duration,
                               const BandAnalysisOptions& options) {
  const auto root = paths()->ROOT;
  DecodeRequest request;
  request.program = options.ffmpeg.isEmpty()
                        ? platform::find_ffmpeg_tool(root, QStringLiteral("ffmpeg"))
                        : options.ffmpeg;
  if (request.program.isEmpty()) return {};
  request.arguments = band_ffmpeg_arguments(path, band_decode_limit(duration));
  request.working_directory =
      options.working_directory.isEmpty() ? root : options.working_directory;
  request.time_limit_ms = options.time_limit_ms;
  request.cancel = options.cancel;

  BandFrames frames;
  qint16 samples[BAND_FRAME_SAMPLES];
  // Whatever was read before a failure is kept, as the frames are whole by then.
  run_pcm_decode(request, [&](QByteArray& pending) {
    qsizetype used = 0;
    // Chunks need not end on a frame border: 7000 bytes give two frames of 3200, and the other 600
    // wait for the next call. A short tail at the end of the stream is dropped.
    while (pending.size() - used >= FRAME_BYTES) {
      qFromLittleEndian<qint16>(pending.constData() + used, BAND_FRAME_SAMPLES, samples);
      frames.push_back(raw_band_levels(samples));
      used += FRAME_BYTES;
    }
    pending.remove(0, used);
    return true;
  });
  // A cancelled decode may have left some frames, which must not pass for a result.
  if (options.cancel != nullptr && options.cancel->load()) return {};
  normalise_band_frames(frames);
  return frames;
}

BandAnalysisRunner::BandAnalysisRunner(QObject* parent) : QObject(parent) {}

BandAnalysisRunner::~BandAnalysisRunner() { cancel(); }

void BandAnalysisRunner::cancel() {
  // The worker shares ownership of the flag, so it can still read it after the reset below.
  if (cancel_) cancel_->store(true);
  cancel_.reset();
  ++generation_;
}

quint64 BandAnalysisRunner::start(const QString& path, const Record& record) {
  cancel();
  const quint64 generation = generation_;
  auto flag = std::make_shared<std::atomic_bool>(false);
  cancel_ = flag;
  BandAnalysisOptions options = options_;
  const std::optional<double> duration = numeric_value(record, "duration");
  // The watcher lives on the event loop and dies with the runner, so a result that comes back
  // after the runner is gone is never delivered.
  auto* watcher = new QFutureWatcher<BandFrames>(this);
  connect(watcher, &QFutureWatcher<BandFrames>::finished, this, [this, watcher, generation] {
    // Done before the generation check so that watchers of outdated runs are released too.
    watcher->deleteLater();
    if (generation != generation_) return;
    const BandFrames frames = watcher->result();
    if (!frames.empty()) emit frames_ready(generation, frames);
    emit analysis_finished(generation);
  });
  // Capturing the flag keeps the raw pointer in the options valid for the whole run. The future is
  // set after connecting so that the finished signal cannot be missed.
  watcher->setFuture(QtConcurrent::run([flag, path, duration, options]() mutable {
    options.cancel = flag.get();
    return compute_band_frames(path, duration, options);
  }));
  return generation;
}

}  // namespace sonvale
