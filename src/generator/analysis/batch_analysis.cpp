#include "generator/analysis/batch_analysis.h"

#include <QThreadPool>
#include <algorithm>
#include <atomic>

namespace sonvale::generator {

QString analysis_line(int done, int total, const QString& label, const AnalysisResult& r) {
  QString line = QStringLiteral("  [%1/%2] %3: %4").arg(done).arg(total).arg(label, r.status);
  if (r.measured()) {
    line += QStringLiteral(", %1 s, repeat %2, flatness %3")
                .arg(r.duration.value_or(0.0), 0, 'f', 1)
                .arg(r.features->repeatability_score, 0, 'f', 0)
                .arg(r.features->spectral_flatness, 0, 'f', 2);
  }
  return line + QStringLiteral(" (%1 s)").arg(r.seconds, 0, 'f', 2);
}

std::vector<AnalysisResult> analyze_tracks(const std::vector<QString>& paths,
                                           const AnalysisSettings& settings,
                                           const Progress* progress,
                                           const std::vector<QString>& labels) {
  std::vector<AnalysisResult> results(paths.size());
  if (paths.empty()) return results;
  QThreadPool pool;
  // Each job mostly waits for its ffmpeg; more jobs than cores keep every core busy. The cap
  // bounds the memory of long tracks held at once (up to 40 MB of samples each).
  pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() * 2, 2, 32));
  std::atomic_int done{0};
  const int total = int(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    pool.start([&, i] {
      results[i] = analyze_track(paths[i], settings);
      const int n = ++done;
      if (progress)
        progress->line(
            analysis_line(n, total, i < labels.size() ? labels[i] : paths[i], results[i]));
    });
  }
  pool.waitForDone();
  return results;
}

}  // namespace sonvale::generator
