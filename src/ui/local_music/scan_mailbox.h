#pragma once
// How a background worker hands calls to a window that may close at any moment: the worker
// posts through the mailbox, the window detaches it when it goes. A call posted before that
// is dropped by Qt together with the window; none is posted after.

#include <QMetaObject>
#include <QObject>
#include <mutex>
#include <utility>

namespace sonvale {

class ScanMailbox {
 public:
  explicit ScanMailbox(QObject* target) : target_(target) {}

  // From the window's thread, before the window is destroyed.
  void detach() {
    std::lock_guard lock(mutex_);
    target_ = nullptr;
  }

  // From any thread: runs `call` on the target's thread, in the order posted.
  template <class Call>
  void post(Call&& call) {
    std::lock_guard lock(mutex_);
    if (target_) QMetaObject::invokeMethod(target_, std::forward<Call>(call), Qt::QueuedConnection);
  }

 private:
  std::mutex mutex_;
  QObject* target_;
};

}  // namespace sonvale
