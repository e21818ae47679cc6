#pragma once
// The local scan's walk: depth first over the roots with an explicit stack, links never
// followed, system folders left out, with pause and cancel from another thread.

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/texts.h"

namespace sonvale {

// Shared between the window and the walk; held through a shared pointer, so it outlives
// whichever of the two ends first. `window_gone` marks a scan whose window was closed: it
// neither finishes nor logs.
struct ScanControl {
  std::atomic<bool> cancel{false};
  std::atomic<bool> pause{false};
  std::atomic<bool> window_gone{false};
  void stop() {
    cancel = true;
    pause = false;
  }
};

struct ScanOptions {
  bool recursive = true;
  bool exclude_system = true;
};

struct ScanProgress {
  std::int64_t processed = 0;
  std::int64_t pending = 0;  // paths still on the stack
  std::int64_t found = 0;
  std::string current;  // the path just taken; empty for the closing report
};

struct ScanTotals {
  bool cancelled = false;
  std::int64_t processed = 0;
  std::int64_t found = 0;
  std::int64_t skipped = 0;
};

// Receives what the walk sees, on the walk's thread, in order.
class ScanSink {
 public:
  virtual ~ScanSink() = default;
  virtual void progress(const ScanProgress& progress) = 0;
  virtual void found(const std::string& path) = 0;
};

// Seconds on a monotonic clock; the walk reports progress when more than 0.25 s have passed.
using ScanClock = std::function<double()>;
double monotonic_seconds();

inline constexpr double SCAN_PROGRESS_INTERVAL = 0.25;
inline constexpr int SCAN_PAUSE_POLL_MS = 100;

// Walks `roots` (native paths, first root first). The closing progress report (no current
// path) is made before returning.
ScanTotals walk_music_folders(const std::vector<std::string>& roots, const ScanOptions& options,
                              const ScanControl& control, ScanSink& sink,
                              const ScanClock& clock = monotonic_seconds);

// What the window shows for a progress report.
struct ScanProgressView {
  int maximum = 1;
  int value = 0;
  QString found_line;
  std::optional<QString> current_line;  // nothing: the line stays as it is
};
ScanProgressView scan_progress_view(const ScanProgress& progress, double elapsed_seconds,
                                    const QString& lang);

// A found file's row: its size in MB with two decimals ("0.00" if unreadable) and its
// modification time as local "%Y-%m-%d %H:%M:%S" (empty if unreadable).
struct FoundFile {
  QString path;
  QString size_mb;
  QString modified;
};
FoundFile found_file_row(const QString& path);

}  // namespace sonvale
