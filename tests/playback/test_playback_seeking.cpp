// The position slider (press, drag, release, keys), the tick's rhythm while the band analysis
// of a long track runs, and the level bars drawn from the analysis.
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>
#include <algorithm>

#include "core/playback/ffplay_processes.h"
#include "playback_fixture.h"
#include "ui/playback/tone_canvas.h"

using namespace sonvale;
using test::PlaybackFixture;

namespace {

test::AudioFiles audio;

// Pixels of `colour` in one column of the image.
int column_count(const QImage& image, int x, QColor colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) n += image.pixelColor(x, y) == colour;
  return n;
}

}  // namespace

class TestPlaybackSeeking : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void slider_before_any_duration();
  void slider_press_drag_release_and_keys();
  void tick_keeps_its_rhythm_during_the_analysis();
  void level_bars_follow_the_analysis();
};

void TestPlaybackSeeking::initTestCase() {
  QStandardPaths::setTestModeEnabled(true);
  audio.make(true);
}

void TestPlaybackSeeking::slider_before_any_duration() {
  PlaybackFixture f({{"e", "E unknown", audio.three_seconds, {}}});
  auto& app = f.app();
  app.show();
  QVERIFY(QTest::qWaitForWindowExposed(&app));
  QSlider* slider = app.widgets().position_slider;
  const QPoint middle(slider->width() / 2, slider->height() / 2);
  const double expected = 100.0 * middle.x() / slider->width();
  QTest::mouseClick(slider, Qt::LeftButton, {}, middle);
  QCOMPARE(slider->value(), int(std::lround(expected)));
  QVERIFY(!app.playback().seeking());
  QVERIFY(!f.playback().player());  // nothing to seek yet

  f.player();
  app.run_command(CommandId::play_selected);
  app.run_command(CommandId::_player_tick);
  QCOMPARE(slider->maximum(), 100);  // no duration known: the range stays
  QTest::mouseClick(slider, Qt::LeftButton, {}, middle);
  // Press and release each seek.
  QCOMPARE(f.commands->size(), 3);
  QCOMPARE(test::argument_after(f.commands->last(), "-ss"), QString::number(expected, 'f', 3));
}

void TestPlaybackSeeking::slider_press_drag_release_and_keys() {
  PlaybackFixture f({{"d", "D thirty", audio.thirty_seconds, 30.0}});
  auto& app = f.app();
  app.show();
  QVERIFY(QTest::qWaitForWindowExposed(&app));
  QSlider* slider = app.widgets().position_slider;
  f.player();
  app.run_command(CommandId::play_selected);
  app.run_command(CommandId::_player_tick);
  QCOMPARE(slider->maximum(), 30);
  const int width = slider->width();
  const int y = slider->height() / 2;

  const QPoint half(width / 2, y);
  QTest::mousePress(slider, Qt::LeftButton, {}, half);
  QVERIFY(app.playback().seeking());
  QCOMPARE(f.commands->size(), 2);
  QCOMPARE(test::argument_after(f.commands->last(), "-ss"),
           QString::number(30.0 * half.x() / width, 'f', 3));
  QCOMPARE(slider->value(), int(std::lround(30.0 * half.x() / width)));

  // Dragging shows the position it would seek to and starts nothing; the tick keeps off.
  const QPoint three_quarters(width * 3 / 4, y);
  QTest::mouseMove(slider, three_quarters);
  QTRY_VERIFY(slider->value() >= 20 && slider->value() <= 25);
  app.run_command(CommandId::_player_tick);
  QVERIFY(slider->value() >= 20);
  QCOMPARE(app.widgets().position_label->text(),
           "Position: " + PlaybackController::_fmt_time(slider->value()) + " / 00:30");
  QCOMPARE(f.commands->size(), 2);

  QTest::mouseRelease(slider, Qt::LeftButton, {}, three_quarters);
  QVERIFY(!app.playback().seeking());
  const double target = 30.0 * three_quarters.x() / width;
  QCOMPARE(f.commands->size(), 3);
  QCOMPARE(test::argument_after(f.commands->last(), "-ss"), QString::number(target, 'f', 3));
  QCOMPARE(slider->value(), int(std::lround(target)));
  QCOMPARE(app.status_text(), "Position set: " + PlaybackController::_fmt_time(target));

  // Keys: the slider's new value is the target once the key is released.
  slider->setFocus();
  const int before = slider->value();
  QTest::keyClick(slider, Qt::Key_Right);
  QCOMPARE(slider->value(), before + 1);
  QCOMPARE(f.commands->size(), 4);
  QCOMPARE(test::argument_after(f.commands->last(), "-ss"), QString::number(before + 1) + ".000");
  QVERIFY(!app.playback().seeking());
  QTest::keyRelease(slider, Qt::Key_Tab);
  QCOMPARE(f.commands->size(), 4);
}

void TestPlaybackSeeking::tick_keeps_its_rhythm_during_the_analysis() {
  PlaybackFixture f({{"l", "Long", audio.long_track, 1000.0}});
  auto& app = f.app();
  std::vector<qint64> ticks;
  QElapsedTimer clock;
  clock.start();
  QObject::connect(&f.playback(), &PlaybackController::ticked,
                   [&] { ticks.push_back(clock.elapsed()); });
  QSignalSpy arrived(&f.playback(), &PlaybackController::band_frames_arrived);
  f.start_ticks();
  QTest::qWait(600);
  app.run_command(CommandId::play_selected);
  const qint64 analysis_started = clock.elapsed();
  QVERIFY(arrived.wait(30000));
  const qint64 analysis_done = clock.elapsed();
  // 900 seconds at most, in frames of 0.2 seconds.
  QCOMPARE(f.playback().band_frames().size(), std::size_t(4500));
  QCOMPARE(app.playback().band_frames().size(), std::size_t(4500));
  QTest::qWait(300);
  std::vector<qint64> during;
  for (qint64 t : ticks)
    if (t >= analysis_started && t <= analysis_done + 300) during.push_back(t);
  QVERIFY2(during.size() >= 2,
           qPrintable(QString("ticks during the analysis: %1").arg(during.size())));
  qint64 largest_gap = during.front() - analysis_started;
  for (std::size_t i = 1; i < during.size(); ++i)
    largest_gap = std::max(largest_gap, during[i] - during[i - 1]);
  QVERIFY2(largest_gap < 450, qPrintable(QString("largest gap %1 ms").arg(largest_gap)));
}

void TestPlaybackSeeking::level_bars_follow_the_analysis() {
  PlaybackFixture f(
      {{"s", "Silence", audio.silence, 3.0}, {"t", "Tone", audio.thirty_seconds, 30.0}});
  auto& app = f.app();
  QSignalSpy arrived(&f.playback(), &PlaybackController::band_frames_arrived);
  const QColor low(0x4f, 0xb3, 0xff);
  // The low bar's middle column inside the canvas frame.
  const int x = 1 + 10 + (app.widgets().tone_canvas->width() - 2 - 32) / 6;

  f.select("Silence");
  app.run_command(CommandId::play_selected);
  QVERIFY(arrived.wait(10000));
  app.run_command(CommandId::_player_tick);
  // Silence: every level is the floor of 0.03, the bars their smallest height.
  QCOMPARE(column_count(app.widgets().tone_canvas->grab().toImage(), x, low), 4);

  f.select("Tone");
  app.run_command(CommandId::play_selected);
  QVERIFY(f.playback().band_frames().empty());  // emptied by the start
  QVERIFY(arrived.wait(10000));
  QTest::qWait(500);
  app.run_command(CommandId::_player_tick);
  // A steady tone stands near its own peak: the full height of 54 - 2 - 22 pixels.
  const int height = column_count(app.widgets().tone_canvas->grab().toImage(), x, low);
  QVERIFY2(height >= 26 && height <= 30, qPrintable(QString::number(height)));
}

QTEST_MAIN(TestPlaybackSeeking)
#include "test_playback_seeking.moc"
