#pragma once
// Background jobs of the safety commands, one at a time and in order, off the event loop;
// each result is handed to the event loop by its done handler.

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <functional>

namespace sonvale {

class SerialJobs : public QObject {
 public:
  explicit SerialJobs(QObject* parent = nullptr) : QObject(parent) { pool_.setMaxThreadCount(1); }
  // Asks long jobs to stop and waits for the one in progress: the window is going away.
  ~SerialJobs() override {
    cancel_ = true;
    pool_.waitForDone();
  }

  // Runs `work` on the worker; `done` gets its result on this object's thread, unless this
  // object has been destroyed first.
  template <class T>
  void run(std::function<T()> work, std::function<void(T)> done) {
    auto* watcher = new QFutureWatcher<T>(this);
    QObject::connect(watcher, &QFutureWatcher<T>::finished, this,
                     [watcher, done = std::move(done)] {
                       watcher->deleteLater();
                       done(watcher->result());
                     });
    ++pending_;
    watcher->setFuture(QtConcurrent::run(&pool_, [this, work = std::move(work)] {
      T result = work();
      --pending_;
      return result;
    }));
  }

  bool busy() const { return pending_ > 0; }
  const std::atomic<bool>* cancel_flag() const { return &cancel_; }
  // Waits for every job queued so far (tests).
  void wait() { pool_.waitForDone(); }

 private:
  QThreadPool pool_;
  std::atomic<bool> cancel_{false};
  std::atomic<int> pending_{0};
};

}  // namespace sonvale
