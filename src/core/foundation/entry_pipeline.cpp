#include "core/foundation/entry_pipeline.h"

namespace sonvale::json {

namespace {
// Entries per batch: large enough that handing on costs nothing beside the work, small enough
// that the batches in flight stay a few mebibytes of a catalog's records.
constexpr std::size_t kBatchEntries = 256;
constexpr std::size_t kPoolChunkBytes = std::size_t(1) << 20;
}  // namespace

EntryPipeline::Batch::Batch() : pool(kPoolChunkBytes) { entries.reserve(kBatchEntries); }

EntryPipeline::EntryPipeline(Handler handle) : handle_(std::move(handle)) {
  for (Batch& batch : batches_) free_.push_back(&batch);
  filling_ = free_.front();
  free_.pop_front();
  worker_ = std::thread([this] { run(); });
}

EntryPipeline::~EntryPipeline() { finish(); }

bool EntryPipeline::add(const Value& entry) {
  if (refused_) return false;
  filling_->entries.push_back(deep_copy(entry, filling_->pool));
  if (filling_->entries.size() >= kBatchEntries) hand_on(true);
  return !refused_;
}

bool EntryPipeline::finish() {
  if (!worker_.joinable()) return !refused_;
  if (filling_ && !filling_->entries.empty()) hand_on(false);
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  changed_.notify_all();
  worker_.join();
  return !refused_;
}

// Queues the batch being filled and, when more entries come, waits for a free one to fill.
void EntryPipeline::hand_on(bool take_next) {
  std::unique_lock lock(mutex_);
  full_.push_back(filling_);
  filling_ = nullptr;
  changed_.notify_all();
  if (!take_next) return;
  changed_.wait(lock, [this] { return !free_.empty(); });
  filling_ = free_.front();
  free_.pop_front();
}

void EntryPipeline::run() {
  for (;;) {
    Batch* batch = nullptr;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !full_.empty() || done_; });
      if (full_.empty()) return;
      batch = full_.front();
      full_.pop_front();
    }
    for (Value& entry : batch->entries) {
      if (refused_) break;
      if (!handle_(entry, batch->pool)) refused_ = true;
    }
    batch->entries.clear();
    batch->pool.Clear();
    {
      std::lock_guard lock(mutex_);
      free_.push_back(batch);
    }
    changed_.notify_all();
  }
}

}  // namespace sonvale::json
