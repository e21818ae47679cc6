#pragma once
// The band analysis of the playing track: ffmpeg decodes the file to mono 8 kHz samples, cut
// into frames of 0.2 seconds, each giving a low, mid and high level, each band normalised to
// its own peak over the track. Runs on a worker thread; the finished list is handed over once.

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "core/catalog/record.h"

namespace sonvale {

struct BandLevels {
  double low = 0.0;
  double mid = 0.0;
  double high = 0.0;
  bool operator==(const BandLevels&) const = default;
};
using BandFrames = std::vector<BandLevels>;

inline constexpr double BAND_FRAME_SECONDS = 0.2;
inline constexpr int BAND_SAMPLE_RATE = 8000;
inline constexpr int BAND_FRAME_SAMPLES = 1600;  // 0.2 s at 8000 Hz
inline constexpr double BAND_DECODE_LIMIT_SECONDS = 900.0;
inline constexpr double BAND_LEVEL_FLOOR = 0.03;

// The record's `duration` when positive, at most 900 seconds; 900 without one.
double band_decode_limit(std::optional<double> duration);
QStringList band_ffmpeg_arguments(const QString& path, double limit_seconds);
// The raw (not yet normalised) levels of one frame of BAND_FRAME_SAMPLES samples.
BandLevels raw_band_levels(const qint16* samples);
// Each band divided by its peak over all frames (a peak of 0 counts as 1), limited to 0.03..1.
void normalise_band_frames(BandFrames& frames);

struct BandAnalysisOptions {
  QString ffmpeg;             // empty: looked up (working folder, then PATH)
  QString working_directory;  // empty: the working folder
  // Not a rule of the analysis itself: a bound so that a hanging ffmpeg cannot keep a worker.
  int time_limit_ms = 300000;
  const std::atomic_bool* cancel = nullptr;
};

// The normalised frames of the file; empty without ffmpeg, when it cannot start, or when it
// gives no full frame. Blocks: call on a worker thread.
BandFrames compute_band_frames(const QString& path, std::optional<double> duration,
                               const BandAnalysisOptions& options = {});

// One analysis per playback start on its own worker. Only the result of the start made last
// is delivered; an earlier one still running is cancelled (its ffmpeg ended) and its result
// dropped. Lives on the event loop.
class BandAnalysisRunner : public QObject {
  Q_OBJECT

 public:
  explicit BandAnalysisRunner(QObject* parent = nullptr);
  ~BandAnalysisRunner() override;  // cancels the running analysis

  // Starts the analysis of `path` for `record` (read here, on the event loop). Returns the
  // generation token that frames_ready will carry.
  quint64 start(const QString& path, const Record& record);
  // Drops whatever is running; no result arrives until the next start.
  void cancel();
  quint64 generation() const { return generation_; }
  void set_options(const BandAnalysisOptions& options) { options_ = options; }

 signals:
  // The frames of the latest start, only when there are any.
  void frames_ready(quint64 generation, const sonvale::BandFrames& frames);
  // Every analysis of the latest start ends with this, frames or not.
  void analysis_finished(quint64 generation);

 private:
  quint64 generation_ = 0;
  std::shared_ptr<std::atomic_bool> cancel_;
  BandAnalysisOptions options_;
};

}  // namespace sonvale
