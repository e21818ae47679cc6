#pragma once
// The scan worker's side of the hand-over to a window: found files go out in batches (at most
// about ten a second, so thousands of files cost the event loop a few insertions instead of a
// call each), always before the progress report that follows them, so the window sees
// everything in the order it happened. Each file's size and time are read here, off the event
// loop.

#include <functional>
#include <memory>
#include <vector>

#include "core/local_music/scan_walk.h"
#include "ui/local_music/scan_mailbox.h"

namespace sonvale {

class FoundFilesSink final : public ScanSink {
 public:
  // Both run on the mailbox target's thread.
  using RowsCall = std::function<void(std::vector<FoundFile> rows)>;
  using ProgressCall = std::function<void(const ScanProgress& progress)>;

  FoundFilesSink(std::shared_ptr<ScanMailbox> mailbox, RowsCall on_rows, ProgressCall on_progress)
      : mailbox_(std::move(mailbox)),
        on_rows_(std::move(on_rows)),
        on_progress_(std::move(on_progress)) {}

  void found(const std::string& path) override {
    batch_.push_back(found_file_row(QString::fromStdString(path)));
    const double now = monotonic_seconds();
    if (now - last_flush_ > kBatchSeconds || batch_.size() >= kBatchLimit) flush(now);
  }
  void progress(const ScanProgress& progress) override {
    flush(monotonic_seconds());
    mailbox_->post([call = on_progress_, progress] { call(progress); });
  }

 private:
  void flush(double now) {
    last_flush_ = now;
    if (batch_.empty()) return;
    mailbox_->post(
        [call = on_rows_, rows = std::move(batch_)]() mutable { call(std::move(rows)); });
    batch_ = {};
  }

  static constexpr double kBatchSeconds = 0.1;
  static constexpr std::size_t kBatchLimit = 2000;
  std::shared_ptr<ScanMailbox> mailbox_;
  RowsCall on_rows_;
  ProgressCall on_progress_;
  std::vector<FoundFile> batch_;
  double last_flush_ = 0;
};

}  // namespace sonvale
