/*
 * Runs queued jobs one after another on a single pool thread and brings their results back to the
 * queue's own thread. enqueue starts a job if none is running; the worker posts finish, which
 * calls the done handler and starts the next. The waiting list and running_ have no lock, so they
 * belong to the queue's thread; the worker shares only the atomic cancel flag and posted calls.
 */
#include "core/jobs/job_queue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include "core/catalog/catalog_store.h"
#include "platform/platform.h"

namespace sonvale {

void JobContext::progress(const QString& text, qint64 done, qint64 total) {
  // Progress and the final result are posted to the same object, so Qt delivers a job's progress
  // before its job_finished.
  QPointer<JobQueue> queue = queue_;
  const quint64 id = id_;
  QMetaObject::invokeMethod(
      queue_,
      [queue, id, text, done, total] {
        if (queue) emit queue->job_progress(id, text, done, total);
      },
      Qt::QueuedConnection);
}

bool JobContext::cancelled() const { return cancel_->load(); }

Result<void> JobContext::wait_for_catalog(const QString& catalog_path, const QString& busy_text,
                                          int timeout_ms) {
  QDeadlineTimer deadline(timeout_ms);
  bool told = false;
  for (;;) {
    {
      // A probe: the store takes the lock itself right after.
      CatalogLock probe(catalog_path);
      // The lock is tried before the deadline is checked, so a timeout of 0 still gets one
      // attempt.
      if (probe.acquire(0)) return {};
      if (deadline.hasExpired()) return failure(probe.error());
    }
    if (!told) {
      progress(busy_text);
      told = true;
    }
    if (cancelled()) return failure(busy_text);
    QThread::msleep(200);
  }
}

JobQueue::JobQueue(QObject* parent) : QObject(parent) {
  pool_.setMaxThreadCount(1);
  // A negative expiry keeps the worker thread alive between jobs.
  pool_.setExpiryTimeout(-1);
}

JobQueue::~JobQueue() {
  // Set before the wait, so that a running job polling cancelled() can end early instead of
  // holding up the destructor.
  cancel_->store(true);
  waiting_.clear();
  pool_.waitForDone();
}

quint64 JobQueue::enqueue(const QString& label, Work work, Done done) {
  const quint64 id = next_id_++;
  waiting_.push_back({id, label, std::move(work), std::move(done)});
  if (!running_) start_next();
  return id;
}

void JobQueue::start_next() {
  if (running_ || waiting_.empty()) return;
  // Set before job_started is emitted: a slot that enqueues then only appends, and no second job
  // starts.
  running_ = true;
  auto job = std::make_shared<Job>(std::move(waiting_.front()));
  waiting_.pop_front();
  emit job_started(job->id, job->label);
  QPointer<JobQueue> self = this;
  auto cancel = cancel_;
  pool_.start([this, self, job, cancel] {
    JobContext context(this, job->id, cancel);
    Result<void> result = job->work ? job->work(context) : Result<void>{};
    // A job reads or rewrites the whole catalog; what it freed goes back to the system.
    platform::release_free_memory();
    // The queue is deleted only after waitForDone, so `this` is valid for the post; the
    // posted call is dropped if the queue goes first.
    QMetaObject::invokeMethod(
        this,
        [self, job, result = std::move(result)]() mutable {
          if (self) self->finish(std::move(*job), std::move(result));
        },
        Qt::QueuedConnection);
  });
}

void JobQueue::finish(Job job, Result<void> result) {
  // running_ is still true here, so a job queued by the done handler waits its turn until
  // start_next below.
  if (job.done) job.done(result);
  running_ = false;
  emit job_finished(job.id, job.label, result.has_value(), result ? QString() : result.error());
  if (waiting_.empty())
    emit became_idle();
  else
    start_next();
}

bool JobQueue::wait_idle(int timeout_ms) {
  QDeadlineTimer deadline(timeout_ms < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeout_ms));
  while (!idle()) {
    if (deadline.hasExpired()) return false;
    // finish arrives as a posted event, so sleeping alone would never make the queue idle.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!idle()) QThread::msleep(1);
  }
  return true;
}

}  // namespace sonvale
