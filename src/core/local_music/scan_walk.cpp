/*
 * Walks the root paths depth first, hands music files to a sink, and turns progress and found
 * files into display values. The walk takes one path at a time from a stack; listing a folder
 * reports its music files at once and pushes its subfolders for later. Totals and stack belong to
 * the walking thread, while the control's atomic flags let another thread pause or cancel between
 * paths. The display helpers work separately on a progress report or a found path.
 */
#include "core/local_music/scan_walk.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <thread>

#include "core/local_music/scan_scope.h"
#include "platform/platform.h"

namespace sonvale {

double monotonic_seconds() {
  using namespace std::chrono;
  // The clock's starting point is arbitrary, so only differences between two readings mean
  // anything.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

namespace {

struct StackEntry {
  std::string path;
  bool listed_folder;  // known to be a folder from its parent's listing (no need to ask again)
};

// Trailing separators are dropped first, so "/music/" gives "music". One character is always left,
// and the root "/" gives an empty name.
std::string_view last_name(std::string_view path, char separator) {
  while (path.size() > 1 && path.back() == separator) path.remove_suffix(1);
  const std::size_t cut = path.rfind(separator);
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string join(const std::string& folder, const std::string& name, char separator) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path = folder;
  // A root such as "/" or "C:\" already ends with the separator. Doubling it would also spoil the
  // exact comparison with the platform's system folders.
  if (path.empty() || path.back() != separator) path += separator;
  path += name;
  return path;
}

class Walk {
 public:
  Walk(const ScanOptions& options, const ScanControl& control, ScanSink& sink,
       const ScanClock& clock)
      : options_(options),
        control_(control),
        sink_(sink),
        clock_(clock),
        separator_(platform::native_separator()) {}

  ScanTotals run(const std::vector<std::string>& roots) {
    // Paths are taken from the back, so the roots go in reversed to have the first one walked
    // first.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack_.push_back({*it, false});
    while (!stack_.empty() && !control_.cancel) {
      wait_while_paused();
      // Cancel may have ended the pause, so it is checked again before another path is taken and
      // counted.
      if (control_.cancel) break;
      StackEntry entry = std::move(stack_.back());
      stack_.pop_back();
      // Counts paths taken from the stack: roots and subfolders, not the files seen inside a
      // listed folder.
      ++totals_.processed;
      report_if_due(entry.path);
      visit(entry);
    }
    // Read after the loop, so a cancel that arrives during the last path still marks the scan as
    // cancelled.
    totals_.cancelled = control_.cancel;
    sink_.progress({totals_.processed, std::int64_t(stack_.size()), totals_.found, {}});
    return totals_;
  }

 private:
  void wait_while_paused() {
    while (control_.pause && !control_.cancel)
      std::this_thread::sleep_for(std::chrono::milliseconds(SCAN_PAUSE_POLL_MS));
  }

  void report_if_due(const std::string& path) {
    const double now = clock_();
    // With no earlier report the first path is reported at once; later ones wait until the
    // interval has passed.
    if (last_report_ && now - *last_report_ <= SCAN_PROGRESS_INTERVAL) return;
    last_report_ = now;
    sink_.progress({totals_.processed, std::int64_t(stack_.size()), totals_.found, path});
  }

  void visit(const StackEntry& entry) {
    const platform::EntryKind kind =
        entry.listed_folder ? platform::EntryKind::folder : platform::path_kind(entry.path);
    if (kind == platform::EntryKind::folder) {
      // Only roots need this test, because visit_folder has already checked the subfolders it
      // pushed. A root can also be a single file, which the branch below handles.
      if (!entry.listed_folder && excluded(entry.path)) {
        ++totals_.skipped;
        return;
      }
      visit_folder(entry.path);
    } else if (kind == platform::EntryKind::file &&
               is_music_file_name(last_name(entry.path, separator_))) {
      found(entry.path);
    }
  }

  bool excluded(const std::string& path) const {
    return options_.exclude_system && is_system_folder(path, last_name(path, separator_));
  }

  void visit_folder(const std::string& folder) {
    // A folder that cannot be listed is passed over; what was read before an error counts.
    platform::list_folder(folder, entries_);
    // Marks where this folder's children begin, so the reversal below leaves the older entries of
    // the stack in place.
    const std::size_t first_child = stack_.size();
    for (const platform::FolderEntry& e : entries_) {
      if (e.kind == platform::EntryKind::folder) {
        std::string path = join(folder, e.name, separator_);
        // System folders are counted as skipped even when the scan is not recursive.
        if (options_.exclude_system && is_system_folder(path, e.name)) {
          ++totals_.skipped;
        } else if (options_.recursive) {
          stack_.push_back({std::move(path), true});
        }
      } else if (e.kind == platform::EntryKind::file && is_music_file_name(e.name)) {
        found(join(folder, e.name, separator_));
      }
    }
    // Pushed in listing order, reversed so that the first is taken first.
    std::reverse(stack_.begin() + std::ptrdiff_t(first_child), stack_.end());
  }

  void found(const std::string& path) {
    ++totals_.found;
    sink_.found(path);
  }

  // The options are copied, but control, sink and clock are references and must outlive the walk.
  const ScanOptions options_;
  const ScanControl& control_;
  ScanSink& sink_;
  const ScanClock& clock_;
  const char separator_;
  std::vector<StackEntry> stack_;
  // One buffer serves all folders. This works because subfolders go on the stack instead of being
  // listed while this is being read.
  std::vector<platform::FolderEntry> entries_;
  std::optional<double> last_report_;
  ScanTotals totals_;
};

}  // namespace

ScanTotals walk_music_folders(const std::vector<std::string>& roots, const ScanOptions& options,
                              const ScanControl& control, ScanSink& sink, const ScanClock& clock) {
  return Walk(options, control, sink, clock).run(roots);
}

ScanProgressView scan_progress_view(const ScanProgress& progress, double elapsed_seconds,
                                    const QString& lang) {
  ScanProgressView view;
  // At least 1, so the range is not empty before anything is processed. The total grows as
  // subfolders are discovered, so the shown share can fall.
  const std::int64_t total = std::max<std::int64_t>(1, progress.processed + progress.pending);
  view.maximum = int(std::min<std::int64_t>(total, INT32_MAX));
  view.value = int(std::min(progress.processed, std::int64_t(view.maximum)));
  std::optional<double> eta;
  // Average time per path times the paths waiting: 20 processed in 10 s with 40 pending gives 20
  // s. Up to 10 processed paths there is no estimate.
  if (progress.processed > 10 && progress.pending > 0)
    eta = elapsed_seconds / double(progress.processed) * double(progress.pending);
  view.found_line = text_filled(lang, "scan_found", {{"count", progress.found}}) +
                    QStringLiteral("    ") +
                    text_filled(lang, "scan_eta", {{"eta", eta_text(eta ? &*eta : nullptr, lang)}});
  if (!progress.current.empty())
    view.current_line =
        text_filled(lang, "scan_current", {{"path", QString::fromStdString(progress.current)}});
  return view;
}

FoundFile found_file_row(const QString& path) {
  const QFileInfo info(path);
  FoundFile row{path, QStringLiteral("0.00"), {}};
  // A file that has disappeared since it was found keeps the defaults, "0.00" and no time.
  if (!info.exists()) return row;
  // For example, 1,572,864 bytes give "1.50".
  row.size_mb = QString::number(double(info.size()) / 1024.0 / 1024.0, 'f', 2);
  const QDateTime modified = info.lastModified();
  if (modified.isValid())
    row.modified = modified.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  return row;
}

}  // namespace sonvale
