// The scan window's table while the walk hands over tens of thousands of found files: the
// longest time the event loop could not run (a 5 ms timer's largest gap) and the time until
// every row is in, for the batched hand-over against one queued call per file (the baseline),
// interleaved, the same number of runs each. Uses the tree of bench_scan.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/local_music/scan_walk.h"
#include "ui/local_music/found_files_model.h"
#include "ui/local_music/found_files_sink.h"

using namespace sonvale;

namespace {

// The baseline: every found file is its own queued call with its own row insertion.
class PerFileSink final : public ScanSink {
 public:
  PerFileSink(std::shared_ptr<ScanMailbox> mailbox, FoundFilesModel* model)
      : mailbox_(std::move(mailbox)), model_(model) {}
  // Called by the walk on the worker thread. The row is built there, and only the append travels
  // through the mailbox. The lambda is mutable because it moves out of its captured row.
  void found(const std::string& path) override {
    FoundFile row = found_file_row(QString::fromStdString(path));
    mailbox_->post([m = model_, row = std::move(row)]() mutable { m->append({std::move(row)}); });
  }
  void progress(const ScanProgress&) override {}

 private:
  std::shared_ptr<ScanMailbox> mailbox_;
  FoundFilesModel* model_;
};

struct Run {
  double max_stall_ms = 0;
  double seconds = 0;
  int rows = 0;
};

// This thread plays the window: it runs the event loop while a worker walks the tree and posts
// rows through the mailbox. Each call builds a fresh view and model, so no run starts with the
// rows of another.
Run run_once(const QString& root, bool batched) {
  QTableView view;
  // The view is the parent and deletes the model, so the raw pointer held by the sinks is valid
  // only until this function returns.
  auto* model = new FoundFilesModel(QStringLiteral("en"), &view);
  view.setModel(model);
  view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view.resize(980, 500);
  view.show();
  QObject receiver;
  auto mailbox = std::make_shared<ScanMailbox>(&receiver);
  Run run;
  QElapsedTimer clock, since_tick;
  clock.start();
  since_tick.start();
  QTimer tick;
  tick.setInterval(5);
  // A blocked loop delivers the tick late: an append that holds it for 40 ms shows up as a gap of
  // at least 40 ms. An idle loop still gives about 5 ms, the interval itself, so the result does
  // not approach zero.
  QObject::connect(&tick, &QTimer::timeout, [&] {
    run.max_stall_ms = std::max(run.max_stall_ms, double(since_tick.nsecsElapsed()) / 1e6);
    since_tick.restart();
  });
  tick.start();
  bool done = false;
  QThread* worker = QThread::create([&] {
    ScanControl control;
    std::unique_ptr<ScanSink> sink;
    if (batched)
      sink = std::make_unique<FoundFilesSink>(
          mailbox, [model](std::vector<FoundFile> rows) { model->append(std::move(rows)); },
          [](const ScanProgress&) {});
    else
      sink = std::make_unique<PerFileSink>(mailbox, model);
    walk_music_folders({root.toStdString()}, {}, control, *sink);
    // Posted after the walk has returned, so it queues behind the rows posted during it. The flag
    // is set by that call, not by the worker directly.
    mailbox->post([&done] { done = true; });
  });
  worker->start();
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  run.seconds = double(clock.nsecsElapsed()) / 1e9;
  run.rows = model->rowCount();
  // The worker's lambda refers to locals of this function, and a QThread must not be deleted while
  // it runs, so the wait comes before both the delete and the return.
  worker->wait();
  delete worker;
  return run;
}

// Takes a copy, so the caller's order stays. The input must not be empty; an even count gives the
// upper of the two middle values, 3 for 1, 2, 3, 4.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin when the application object is constructed, so this has to come
  // first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString data = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("bench/data");
  const QString root = data + QStringLiteral("/scan_tree");
  if (!QFile::exists(root + QStringLiteral("/.complete"))) {
    std::printf("no scan tree under %s (bench_scan makes it): skipped\n", qPrintable(data));
    return 0;
  }
  constexpr int kRuns = 3;
  std::vector<double> stall_batched, stall_single, time_batched, time_single;
  int rows = 0;
  for (int i = 0; i < kRuns; ++i) {
    const Run single = run_once(root, false);
    const Run batched = run_once(root, true);
    stall_single.push_back(single.max_stall_ms);
    time_single.push_back(single.seconds);
    stall_batched.push_back(batched.max_stall_ms);
    time_batched.push_back(batched.seconds);
    rows = batched.rows;
  }
  // Sorting its own copy puts the minimum in front and the maximum at the back; with three runs,
  // index 1 is the median.
  const auto show = [](const char* what, std::vector<double> v, const char* unit) {
    std::sort(v.begin(), v.end());
    std::printf("  %-34s min %8.1f  median %8.1f  max %8.1f %s\n", what, v.front(), v[v.size() / 2],
                v.back(), unit);
  };
  std::printf("scan window, %d found files arriving; %d runs each, interleaved\n", rows, kRuns);
  show("longest stall, batched", stall_batched, "ms");
  show("longest stall, one call per file", stall_single, "ms");
  show("all rows in, batched", time_batched, "s");
  show("all rows in, one call per file", time_single, "s");
  // Below 1 favours batching: 12 ms against 60 ms prints 0.200. The 1e-9 floor keeps a zero median
  // from dividing by zero.
  std::printf("  stall ratio batched / per file (median) %.3f; time ratio %.3f\n",
              median(stall_batched) / std::max(1e-9, median(stall_single)),
              median(time_batched) / std::max(1e-9, median(time_single)));
  return 0;
}
