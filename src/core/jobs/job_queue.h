#pragma once
// The one queue for background work that writes the catalog or the cache. Jobs run one at a
// time, in the order queued, on a worker thread of their own; the next starts after the
// previous one's result has been handed to the event loop. A job never touches a widget or the
// session: it reports progress and its result, and its done handler (on the event loop) applies
// them. Long work (an encode, a download, a scan, a generator run) does not belong in a job: it
// runs outside the queue and queues a short merge into a fresh read of the catalog.

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>

#include "core/foundation/result.h"

namespace sonvale {

class JobQueue;

// What a running job may do besides its work; used on the worker only.
class JobContext {
 public:
  // Posts a progress line (and optionally a count) to the event loop.
  void progress(const QString& text, qint64 done = -1, qint64 total = -1);
  // True once the queue is shutting down: a job stops at its next safe point.
  bool cancelled() const;
  // Waits for the catalog lock on `catalog_path` to be free, telling the person once (through
  // progress) while another program holds it; gives up after `timeout_ms`.
  Result<void> wait_for_catalog(const QString& catalog_path, const QString& busy_text,
                                int timeout_ms = 30000);

 private:
  friend class JobQueue;
  JobContext(JobQueue* queue, quint64 id, std::shared_ptr<std::atomic_bool> cancel)
      : queue_(queue), id_(id), cancel_(std::move(cancel)) {}
  JobQueue* queue_;
  quint64 id_;
  std::shared_ptr<std::atomic_bool> cancel_;
};

class JobQueue : public QObject {
  Q_OBJECT

 public:
  // Runs on the worker. Returns the job's result; a value the done handler needs is written
  // into state the two lambdas share (a shared_ptr both capture).
  using Work = std::function<Result<void>(JobContext&)>;
  // Runs on the event loop with the job's result.
  using Done = std::function<void(const Result<void>&)>;

  explicit JobQueue(QObject* parent = nullptr);
  // Lets the running job finish; jobs still waiting are dropped without running.
  ~JobQueue() override;

  // Queues a job behind every job queued before it; returns its id.
  quint64 enqueue(const QString& label, Work work, Done done = {});

  bool idle() const { return !running_ && waiting_.empty(); }
  std::size_t waiting() const { return waiting_.size(); }
  // Spins the event loop until every queued job and its done handler has run (closing the
  // program, tests); false when `timeout_ms` passed first.
  bool wait_idle(int timeout_ms = -1);

 signals:
  void job_started(quint64 id, const QString& label);
  void job_progress(quint64 id, const QString& text, qint64 done, qint64 total);
  // After the job's done handler ran; `error` is empty on success.
  void job_finished(quint64 id, const QString& label, bool ok, const QString& error);
  void became_idle();

 private:
  struct Job {
    quint64 id = 0;
    QString label;
    Work work;
    Done done;
  };
  friend class JobContext;
  void start_next();
  void finish(Job job, Result<void> result);

  QThreadPool pool_;  // one thread: jobs never overlap
  std::deque<Job> waiting_;
  bool running_ = false;
  quint64 next_id_ = 1;
  std::shared_ptr<std::atomic_bool> cancel_ = std::make_shared<std::atomic_bool>(false);
};

}  // namespace sonvale
