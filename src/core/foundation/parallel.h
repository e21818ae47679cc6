#pragma once
// Runs independent work over an index range on all cores, in chunks.

#include <QtConcurrent>
#include <algorithm>
#include <cstddef>
#include <vector>

namespace sonvale {

// Calls work(begin, end) for consecutive chunks of [0, count) on the global thread pool and
// returns when all are done. The work must only read shared data, or write its own slots.
template <typename Work>
void parallel_chunks(std::size_t count, std::size_t chunk, Work work) {
  if (count == 0) return;
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < count; i += chunk) starts.push_back(i);
  if (starts.size() == 1) {
    work(std::size_t(0), count);
    return;
  }
  QtConcurrent::blockingMap(
      starts, [&](std::size_t start) { work(start, std::min(count, start + chunk)); });
}

}  // namespace sonvale
