// Band analysis of a 15-minute track against ffmpeg's own decode of the same file with the
// same arguments (output discarded). Prints the ratio; the target is at most 1.2.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>

#include "bench_support.h"
#include "core/playback/band_analysis.h"

namespace {

// A 15-minute stereo MP3 at 44.1 kHz, made once and kept in the data folder.
QString fifteen_minute_track(const QString& ffmpeg, const QString& data_dir) {
  QDir().mkpath(data_dir);
  const QString path = QDir(data_dir).filePath(QStringLiteral("band_analysis_15min.mp3"));
  if (QFileInfo(path).size() > 0) return path;
  QProcess p;
  p.start(ffmpeg,
          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
           QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
           QStringLiteral("sine=frequency=220:beep_factor=3:sample_rate=44100:duration=900"),
           QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-b:a"),
           QStringLiteral("192k"), path});
  p.waitForFinished(-1);
  return p.exitCode() == 0 ? path : QString();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString data_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
  const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
  if (ffmpeg.isEmpty()) {
    std::printf("band analysis: ffmpeg not found, skipped\n");
    return 0;
  }
  const QString track = fifteen_minute_track(ffmpeg, data_dir);
  if (track.isEmpty()) {
    std::printf("band analysis: could not make the 15-minute track\n");
    return 1;
  }
  // The two are interleaved and the best of each kept, so that load from elsewhere on the
  // machine hits both alike.
  constexpr int repeat = 5;
  QStringList decode_only = sonvale::band_ffmpeg_arguments(track, 900.0);
  decode_only.removeLast();  // ffmpeg alone: the very same decode into the null device
  decode_only << QStringLiteral("-y") << QProcess::nullDevice();
  sonvale::BandAnalysisOptions options;
  options.ffmpeg = ffmpeg;
  double baseline = 1e300, analysis = 1e300;
  std::size_t frames = 0;
  for (int i = 0; i < repeat; ++i) {
    baseline = std::min(baseline, bench::best_seconds(1, [&] {
                          QProcess p;
                          p.start(ffmpeg, decode_only);
                          p.waitForFinished(-1);
                        }));
    analysis = std::min(analysis, bench::best_seconds(1, [&] {
                          frames =
                              sonvale::compute_band_frames(track, std::nullopt, options).size();
                        }));
  }
  std::printf(
      "band analysis of a 15-minute track (%zu frames): ffmpeg decode %.3f s, analysis %.3f s, "
      "ratio %.3f (target <= 1.2)\n",
      frames, baseline, analysis, analysis / baseline);
  return 0;
}
