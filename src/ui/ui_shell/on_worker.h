#pragma once
// Work that may wait on a disk or a process, run off the event loop with its result handed back.

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent>
#include <functional>
#include <memory>

namespace sonvale {

// Runs `work` on a worker thread and hands its result to `done` on the event loop; nothing is
// handed over once `context` has gone.
template <class T>
void on_worker(QObject* context, std::function<T()> work, std::function<void(T)> done) {
  auto* watcher = new QFutureWatcher<std::shared_ptr<T>>(context);
  QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done] {
    done(std::move(*watcher->result()));
    watcher->deleteLater();
  });
  watcher->setFuture(QtConcurrent::run([work] { return std::make_shared<T>(work()); }));
}

}  // namespace sonvale
