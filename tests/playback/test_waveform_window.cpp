// The waveform preview window from the Tools menu: no track, a decoded file, the substitute
// pattern of a missing file, and a drawing that stays as it was drawn.
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>
#include <algorithm>

#include "core/playback/waveform.h"
#include "playback_fixture.h"
#include "ui/playback/waveform_window.h"

using namespace sonvale;
using test::PlaybackFixture;

namespace {

test::AudioFiles audio;

WaveformWindow* open_preview(PlaybackFixture& f) {
  f.app().run_command(CommandId::show_waveform_preview);
  const auto windows = f.app().findChildren<WaveformWindow*>();
  return windows.isEmpty() ? nullptr : windows.back();
}

// Waits for the values to be drawn (the first drawing is the loading state).
bool wait_drawn(WaveformWindow* window) {
  QSignalSpy drawn(window->canvas(), &WaveformCanvas::drawn);
  return !window->canvas()->values().empty() || drawn.wait(10000);
}

bool has_colour(const QImage& image, QColor colour) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) == colour) return true;
  return false;
}

}  // namespace

class TestWaveformWindow : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    audio.make();
  }

  void nothing_selected_or_playing() {
    PlaybackFixture f({{"c", "C three", audio.three_seconds, 3.1}});
    QVERIFY(!open_preview(f));
    const auto boxes = f.dialogs().asked(DialogKind::info);
    QCOMPARE(boxes.size(), std::size_t(1));
    QCOMPARE(boxes[0].title, QString("Sonvale"));
    QCOMPARE(boxes[0].text, QString("Select or play a track first."));
  }

  void decoded_file() {
    PlaybackFixture f({{"c", "C three", audio.three_seconds, 3.1}});
    f.app().show();
    f.select("C three");
    WaveformWindow* window = open_preview(f);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QString("Waveform preview"));  // without the menu entry's "..."
    QCOMPARE(window->size(), QSize(900, 360));
    QCOMPARE(window->track_title(), QString("C three"));
    QVERIFY(window->canvas()->height() >= 240);
    QVERIFY(wait_drawn(window));
    // 3.1 s at 4000 Hz: 12400 samples in buckets of 56.
    const std::vector<double>& values = window->canvas()->values();
    QCOMPARE(values.size(), std::size_t(222));
    // lavfi's sine has an amplitude of 1/8; every full bucket holds whole periods of it.
    QVERIFY(std::all_of(values.begin(), values.begin() + 221,
                        [](double v) { return v > 0.11 && v < 0.14; }));
    const QImage image = window->canvas()->grab().toImage();
    QVERIFY(has_colour(image, WAVEFORM_CENTRE_LINE));
    QVERIFY(has_colour(image, waveform_colour(values[100])));

    // Drawn once: a larger window leaves the drawing at its size.
    const QSize drawn = window->canvas()->drawn_size();
    window->resize(1200, 500);
    QTest::qWait(50);
    QCOMPARE(window->canvas()->drawn_size(), drawn);
  }

  void playing_track_when_nothing_is_selected() {
    PlaybackFixture f({{"c", "C three", audio.three_seconds, 3.1},
                       {"d", "D thirty", audio.thirty_seconds, 30.0}});
    f.select("D thirty");
    f.app().run_command(CommandId::play_selected);
    f.app().widgets().tree->clearSelection();
    WaveformWindow* window = open_preview(f);
    QVERIFY(window);
    QCOMPARE(window->track_title(), QString("D thirty"));
    QVERIFY(wait_drawn(window));
    QCOMPARE(window->canvas()->values().size(), std::size_t(221));  // 30 s: buckets of 545
  }

  void missing_file_draws_the_same_substitute_each_time() {
    PlaybackFixture f({{"m", "Gone", audio.missing(), 40.0}});
    f.select("Gone");
    WaveformWindow* first = open_preview(f);
    QVERIFY(first && wait_drawn(first));
    WaveformWindow* second = open_preview(f);
    QVERIFY(second && second != first && wait_drawn(second));
    QCOMPARE(first->canvas()->values().size(), std::size_t(220));
    QCOMPARE(first->canvas()->values(), second->canvas()->values());
  }
};

QTEST_MAIN(TestWaveformWindow)
#include "test_waveform_window.moc"
