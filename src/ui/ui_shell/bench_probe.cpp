/*
 * Drives the main window through a measuring script from inside its own event loop and prints each
 * result to stdout as a name and a number. An event filter on the table's viewport waits for the
 * first paint with rows, and a zero timer then starts the readings. The mode decides how far the
 * run goes before the application exits. The clicks form a chain of callbacks: each polls until
 * the window is idle, then starts the next, so the event loop keeps running in between.
 */
#include "ui/ui_shell/bench_probe.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QEvent>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "ui/search/generator_controller.h"
#include "ui/ui_shell/music_library_app.h"

namespace sonvale {

namespace {

constexpr int kLanguageSwitches = 10;
constexpr int kCurationClicks = 10;

double monotonic_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM").
long long status_bytes(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long long kb = 0;
  // The colon after the name must match too, so a longer field with the same beginning is passed
  // over. A line "VmRSS: 2048 kB" gives 2048 * 1024 = 2097152; a field that is not found gives 0.
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
      std::sscanf(line + n + 1, "%lld", &kb);
      break;
    }
  std::fclose(f);
  return kb * 1024;
}

void print_line(const char* name, double value) {
  std::printf("%s %.6f\n", name, value);
  // Into a pipe stdout is block-buffered; the flush lets a reader see each line as it is measured.
  std::fflush(stdout);
}

// The resident memory under `name`, and what the heaps hand out of it under `name`_heap.
void print_memory(const char* name) {
  print_line(name, double(status_bytes("VmRSS")));
  print_line((std::string(name) + "_heap").c_str(), double(platform::heap_bytes_in_use()));
}

class BenchProbe : public QObject {
 public:
  enum class Mode { first_paint, languages, exercise };
  BenchProbe(MusicLibraryApp& window, Mode mode) : QObject(&window), window_(window), mode_(mode) {
    window_.widgets().tree->viewport()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The flag is set before the timer is queued, so later paints cannot start a second run.
    if (!painted_ && event->type() == QEvent::Paint && window_.widgets().tree->model() &&
        window_.widgets().tree->model()->rowCount() > 0) {
      painted_ = true;
      // After this paint has run: the time is noted once the event is handled.
      QTimer::singleShot(0, this, [this] { after_first_paint(); });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void after_first_paint() {
    // The clock is read first, so the memory readings below do not add to the time.
    print_line("first_paint", monotonic_now());
    print_memory("rss_first_paint");
    print_line("peak_rss_first_paint", double(status_bytes("VmHWM")));
    if (mode_ == Mode::first_paint) {
      QCoreApplication::exit(0);
      return;
    }
    for (int i = 0; i < kLanguageSwitches; ++i) {
      // Even steps choose German and odd ones English, so ten switches end on English (i = 9).
      window_.set_language(i % 2 == 0 ? QStringLiteral("de") : QStringLiteral("en"));
      QCoreApplication::processEvents();
    }
    print_memory("rss_after_languages");
    print_line("peak_rss_after_languages", double(status_bytes("VmHWM")));
    if (mode_ == Mode::languages) {
      print_line("peak_rss", double(status_bytes("VmHWM")));
      QCoreApplication::exit(0);
      return;
    }
    click(0);
  }

  // One curation click on the i-th visible row, then the next once everything it started is done.
  void click(int i) {
    if (i == kCurationClicks) {
      print_memory("rss_after_clicks");
      print_line("peak_rss", double(status_bytes("VmHWM")));
      QCoreApplication::exit(0);
      return;
    }
    // Fetched anew for each click, because the reload after the previous one may have changed the
    // rows.
    const std::vector<Record*>& visible = window_.record_view().visible_records();
    if (visible.size() <= std::size_t(i)) {
      std::fprintf(stderr, "too few rows for the clicks\n");
      QCoreApplication::exit(1);
      return;
    }
    window_.record_view().select_identities(
        {window_.session().record_keys().identity(visible[std::size_t(i)])});
    window_.run_command(CommandId::curate_favorite);
    wait_idle([this, i] { click(i + 1); });
  }

  // Polls until the job queue and the generator are idle twice in a row (a finished run queues
  // its reload from its done handler).
  void wait_idle(std::function<void()> then) {
    auto* timer = new QTimer(this);
    // The count is shared because the lambda's own captures are const. A busy tick resets it:
    // idle, busy, idle, idle continues on the fourth tick.
    auto quiet = std::make_shared<int>(0);
    connect(timer, &QTimer::timeout, this, [this, timer, quiet, then] {
      const bool idle = window_.jobs().idle() && !window_.generator().builder_busy();
      *quiet = idle ? *quiet + 1 : 0;
      if (*quiet < 2) return;
      // Deferred, because this code runs inside the timer's own signal.
      timer->deleteLater();
      then();
    });
    timer->start(100);
  }

  MusicLibraryApp& window_;
  Mode mode_;
  bool painted_ = false;
};

}  // namespace

void install_bench_probe(MusicLibraryApp& window) {
  // An unset variable gives an empty array, which matches no mode. The window is the probe's
  // parent and deletes it.
  const QByteArray mode = qgetenv("SONVALE_BENCH_PROBE");
  if (mode == "first_paint") new BenchProbe(window, BenchProbe::Mode::first_paint);
  if (mode == "languages") new BenchProbe(window, BenchProbe::Mode::languages);
  if (mode == "exercise") new BenchProbe(window, BenchProbe::Mode::exercise);
}

}  // namespace sonvale
