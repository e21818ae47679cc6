#pragma once
// The entries of a streamed read handed, in batches, to a thread of their own, so that what is
// done with them (changing and writing them) overlaps reading the next ones.

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/foundation/json_io.h"

namespace sonvale::json {

class EntryPipeline {
 public:
  // Runs on the pipeline's thread for each entry, in order, with the pool the entry's copy lives
  // in (for whatever is added to it). Returns false to refuse the entry and every later one.
  using Handler = std::function<bool(Value& entry, Allocator& allocator)>;

  explicit EntryPipeline(Handler handle);
  ~EntryPipeline();
  EntryPipeline(const EntryPipeline&) = delete;
  EntryPipeline& operator=(const EntryPipeline&) = delete;

  // Copies the entry (the reader reuses its memory) for the handler. False once the handler
  // refused one: the read can stop.
  bool add(const Value& entry);
  // Waits until the handler has seen every entry added (none may follow). True when it took
  // them all.
  bool finish();

 private:
  struct Batch {
    Allocator pool;
    std::vector<Value> entries;
    Batch();
  };

  void hand_on(bool take_next);
  void run();

  Handler handle_;
  // A few batches circle between the reader and the handler: memory stays that of a few
  // hundred entries whatever the length of the read.
  std::array<Batch, 3> batches_;
  Batch* filling_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch*> free_;
  std::deque<Batch*> full_;
  bool done_ = false;
  std::atomic<bool> refused_{false};
  std::thread worker_;
};

}  // namespace sonvale::json
