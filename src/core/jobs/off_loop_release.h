#pragma once
// Freeing a large structure (a whole catalog with its keys and indexes) takes hundreds of
// milliseconds at 100 000 records; done on the event loop it freezes the window. This hands the
// structure to a worker of the global pool, which frees it and then gives the freed heaps back
// to the system. The application waits for the global pool before it ends.

#include <QThreadPool>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/platform.h"

namespace sonvale {

template <class T>
void release_off_loop(T&& garbage) {
  auto holder = std::make_shared<std::decay_t<T>>(std::forward<T>(garbage));
  QThreadPool::globalInstance()->start([holder = std::move(holder)]() mutable {
    holder.reset();
    platform::release_free_memory();
  });
}

}  // namespace sonvale
