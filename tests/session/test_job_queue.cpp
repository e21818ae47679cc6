// The job queue: jobs run one at a time in order on a worker, hand progress and results to the
// event loop, and a catalog lock held elsewhere is waited for on the worker while the person is
// told that the catalog is busy.
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <mutex>
#include <numeric>

#include "core/catalog/catalog_store.h"
#include "core/jobs/job_queue.h"
#include "test_support.h"

using namespace sonvale;

// Drives a real JobQueue from the test thread, with small lambdas as jobs, and checks on which
// thread and in what order their parts run. A job body runs on the worker and returns a Result,
// which its done handler then receives on the test's own thread while the event loop is turning.
// Calling wait_idle turns that loop until no work is left, so a test reads its collected values
// after it. Values that handlers alone touch can be plain locals, while those shared with running
// job bodies are atomic or locked.
class TestJobQueue : public QObject {
  Q_OBJECT
 private slots:
  void jobs_run_in_order_one_at_a_time();
  void results_and_progress_reach_the_event_loop();
  void a_job_queued_by_a_done_handler_runs_after_it();
  void a_held_catalog_lock_is_waited_for_on_the_worker();
  void waiting_jobs_are_dropped_when_the_queue_goes();
};

void TestJobQueue::jobs_run_in_order_one_at_a_time() {
  JobQueue queue;
  std::mutex m;
  std::vector<int> order;
  std::atomic_int running = 0;
  std::atomic_int most = 0;
  QThread* main = QThread::currentThread();
  std::atomic_bool on_main = false;
  for (int i = 0; i < 20; ++i)
    queue.enqueue(QString::number(i), [&, i](JobContext&) -> Result<void> {
      const int now = ++running;
      // The count includes this job, so one job at a time keeps it at 1, and 2 would mean an
      // overlap.
      most = std::max(most.load(), now);
      if (QThread::currentThread() == main) on_main = true;
      // Keeps the job running long enough for a second one, if it could start, to be counted
      // beside it.
      QThread::msleep(2);
      {
        std::lock_guard lock(m);
        order.push_back(i);
      }
      --running;
      return {};
    });
  QVERIFY(queue.wait_idle(60000));
  std::vector<int> expected(20);
  std::iota(expected.begin(), expected.end(), 0);
  QCOMPARE(order, expected);
  QCOMPARE(most.load(), 1);
  QVERIFY(!on_main);
}

void TestJobQueue::results_and_progress_reach_the_event_loop() {
  JobQueue queue;
  QSignalSpy progress(&queue, &JobQueue::job_progress);
  QSignalSpy finished(&queue, &JobQueue::job_finished);
  QThread* done_thread = nullptr;
  QString error;
  // Both lambdas hold the pointer by value, so the number lives as long as either of them. The
  // handler runs after its body, so no lock is needed.
  auto out = std::make_shared<int>(0);
  queue.enqueue(
      "fails",
      [](JobContext& c) -> Result<void> {
        c.progress("half", 1, 2);
        return failure("disk full");
      },
      [&](const Result<void>& r) {
        done_thread = QThread::currentThread();
        error = r ? QString() : r.error();
      });
  // Queued behind a failing job, to show that a failure does not stop the queue.
  queue.enqueue(
      "works",
      [out](JobContext&) -> Result<void> {
        *out = 42;
        return {};
      },
      [out](const Result<void>& r) {
        QVERIFY(r);
        QCOMPARE(*out, 42);
      });
  QVERIFY(queue.wait_idle(60000));
  QCOMPARE(done_thread, QThread::currentThread());
  QCOMPARE(error, QString("disk full"));
  QCOMPARE(progress.count(), 1);
  QCOMPARE(progress.first().at(1).toString(), QString("half"));
  QCOMPARE(finished.count(), 2);
  // In this signal argument 2 is the success flag and argument 3 the error text.
  QCOMPARE(finished.at(0).at(2).toBool(), false);
  QCOMPARE(finished.at(0).at(3).toString(), QString("disk full"));
  QCOMPARE(finished.at(1).at(2).toBool(), true);
}

void TestJobQueue::a_job_queued_by_a_done_handler_runs_after_it() {
  JobQueue queue;
  QStringList seen;
  queue.enqueue(
      "store", [](JobContext&) -> Result<void> { return {}; },
      [&](const Result<void>&) {
        seen << "store done";
        // By now "second click" is already queued, so this job goes behind it, and wait_idle must
        // also cover work added while it waits.
        queue.enqueue(
            "rerun", [](JobContext&) -> Result<void> { return {}; },
            [&](const Result<void>&) { seen << "rerun done"; });
      });
  queue.enqueue(
      "second click", [](JobContext&) -> Result<void> { return {}; },
      [&](const Result<void>&) { seen << "second click done"; });
  QVERIFY(queue.wait_idle(60000));
  QCOMPARE(seen, (QStringList{"store done", "second click done", "rerun done"}));
}

void TestJobQueue::a_held_catalog_lock_is_waited_for_on_the_worker() {
  test::WorkingFolder folder;
  folder.write_catalog(R"({"records": []})");
  // Held by pointer so that the lock can be given up in the middle of the test.
  auto held = std::make_unique<CatalogLock>(folder.catalog());
  QVERIFY(held->acquire(0));
  JobQueue queue;
  QSignalSpy progress(&queue, &JobQueue::job_progress);
  bool done_ok = false;
  queue.enqueue(
      "write",
      [&folder](JobContext& c) { return c.wait_for_catalog(folder.catalog(), "busy", 60000); },
      [&](const Result<void>& r) { done_ok = r.has_value(); });
  // Turns the event loop until the message arrives, which shows that the worker has reached its
  // wait.
  QTRY_COMPARE_WITH_TIMEOUT(progress.count(), 1, 30000);
  QCOMPARE(progress.first().at(1).toString(), QString("busy"));
  // The event loop goes on while the worker waits.
  int beats = 0;
  QTimer beat;
  connect(&beat, &QTimer::timeout, this, [&] { ++beats; });
  beat.start(5);
  QTest::qWait(100);
  // About twenty beats fit into the 100 ms, but one is enough, so a slow machine passes too.
  QVERIFY(beats > 0);
  QVERIFY(!queue.idle());
  QVERIFY(!done_ok);
  held.reset();
  QVERIFY(queue.wait_idle(60000));
  QVERIFY(done_ok);
  QCOMPARE(progress.count(), 1);  // told once
}

void TestJobQueue::waiting_jobs_are_dropped_when_the_queue_goes() {
  // Both flags stand outside the block because the job still uses them while the queue is being
  // destroyed.
  std::atomic_int ran = 0;
  std::atomic_bool release = false;
  {
    JobQueue queue;
    queue.enqueue("long", [&](JobContext& c) -> Result<void> {
      while (!release && !c.cancelled()) QThread::msleep(1);
      // Reached only through the cancel flag, as release stays false here.
      ++ran;
      return {};
    });
    queue.enqueue("never", [&](JobContext&) -> Result<void> {
      ++ran;
      return {};
    });
    // Gives the worker time to start the long job before the queue is destroyed.
    QTest::qWait(20);
  }  // the running job sees the cancel flag; the waiting one never starts
  // 0 would mean that the long job was not finished, 2 that the waiting one ran as well.
  QCOMPARE(ran.load(), 1);
}

QTEST_GUILESS_MAIN(TestJobQueue)
#include "test_job_queue.moc"
