// The band analysis and the tone animation's levels and bars, with real ffmpeg-made audio.

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <cmath>

#include "audio_fixtures.h"
#include "core/foundation/paths.h"
#include "core/playback/band_analysis.h"
#include "core/playback/tone_animation.h"
#include "test_support.h"

using namespace sonvale;

Q_DECLARE_METATYPE(sonvale::BandLevels)

namespace {

// The copy is deep and its memory belongs to `keep`, so a record stays usable after `doc` is gone.
// That memory is held until the program ends.
Record parse_record(const char* json_text) {
  static json::Document keep;  // owns the values handed out
  json::Document doc;
  json::parse(json_text, doc);
  Record r;
  r.CopyFrom(doc, keep.GetAllocator());
  return r;
}

// Builds one analysis frame from a function of the sample index. The expected numbers in
// raw_levels_data rest on a frame of 1600 samples, which is 100 blocks of 16.
std::vector<qint16> frame_of(const std::function<qint16(int)>& sample) {
  std::vector<qint16> s(BAND_FRAME_SAMPLES);
  for (int i = 0; i < BAND_FRAME_SAMPLES; ++i) s[std::size_t(i)] = sample(i);
  return s;
}

bool near(double a, double b, double eps = 1e-9) { return std::abs(a - b) <= eps; }

}  // namespace

// Audio is rendered once in initTestCase and read by the later cases. The expected counts follow
// from one scale: decoding gives 8000 samples a second and a frame holds 1600, so a frame covers
// 0.2 seconds and a second gives 5 frames.
class TestBandAnalysis : public QObject {
  Q_OBJECT

  test::WorkingFolder folder_;
  QString tone3_, tone31_, silence_, long_;

  QString path(const char* name) const { return folder_.dir.filePath(name); }

 private slots:
  void initTestCase() {
    configure_paths(folder_.root());
    tone3_ = path("tone3.wav");
    tone31_ = path("tone31.flac");
    silence_ = path("silence.wav");
    long_ = path("long.wav");
    test::make_lavfi_audio(tone3_, "sine=frequency=440:duration=3");
    test::make_lavfi_audio(tone31_, "sine=frequency=880:duration=3.1");
    // The silent source has no end of its own; -t stops it at 2 seconds, which is 10 frames.
    test::make_lavfi_audio(silence_, "anullsrc=r=22050:cl=mono", {"-t", "2"});
    // Longer than the 900-second limit, kept small by a low sample rate.
    test::make_lavfi_audio(long_, "sine=frequency=90:sample_rate=1000:duration=905");
  }

  // The rows fit mid = overall - 0.35 * low: a constant 16384 has overall 0.5 and low 0.5, giving
  // 0.325, and the alternation has low 0, leaving 0.5. The high band is the mean step between
  // neighbours over 32768; for the blocks of 16, 99 of the 1599 steps have size 32768, about
  // 0.062.
  void raw_levels_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("mid");
    QTest::addColumn<double>("high");
    // Silence: nothing anywhere.
    QTest::newRow("silence") << 0 << 0.0 << 0.0 << 0.0;
    // A constant level is all low band: overall 0.5, low 0.5, mid 0.5 - 0.175.
    QTest::newRow("constant") << 1 << 0.5 << 0.325 << 0.0;
    // A full-rate alternation has no block mean and the largest neighbour difference.
    QTest::newRow("alternating") << 2 << 0.0 << 0.5 << 1.0;
    // Blocks of 16 with alternating signs keep the whole low band; only the 99 block edges
    // count for the high band.
    QTest::newRow("square 16") << 3 << 0.5 << 0.325 << (16384.0 * 2 * 99) / 1599 / 32768;
  }
  void raw_levels() {
    QFETCH(int, kind);
    QFETCH(double, low);
    QFETCH(double, mid);
    QFETCH(double, high);
    const auto samples = frame_of([kind](int i) -> qint16 {
      switch (kind) {
        case 1:
          return 16384;
        case 2:
          return i % 2 ? 16384 : -16384;
        case 3:
          return (i / 16) % 2 ? 16384 : -16384;  // each 16-block constant, signs alternate
        default:
          return 0;
      }
    });
    const BandLevels levels = raw_band_levels(samples.data());
    QVERIFY2(near(levels.low, low), qPrintable(QString::number(levels.low)));
    QVERIFY2(near(levels.mid, mid), qPrintable(QString::number(levels.mid)));
    QVERIFY2(near(levels.high, high), qPrintable(QString::number(levels.high)));
  }

  void normalisation_uses_each_bands_own_peak() {
    // The low peak is 0.4, so 0.2 becomes 0.5 and 0.1 becomes 0.25; the high peak is 0.5, so 0.25
    // becomes 0.5. The middle band is 0 throughout: it ends at the floor of 0.03 and not in a
    // division by its zero peak.
    BandFrames frames = {{0.2, 0.0, 0.001}, {0.1, 0.0, 0.5}, {0.4, 0.0, 0.25}};
    normalise_band_frames(frames);
    QCOMPARE(frames[0], (BandLevels{0.5, 0.03, 0.03}));  // 0.001/0.5 is below the floor
    QCOMPARE(frames[1], (BandLevels{0.25, 0.03, 1.0}));
    QCOMPARE(frames[2], (BandLevels{1.0, 0.03, 0.5}));
  }

  void decode_limit_and_arguments() {
    // A missing, zero or negative duration gives no usable limit, so the full 900 seconds apply;
    // they also cap longer tracks.
    QCOMPARE(band_decode_limit(std::nullopt), 900.0);
    QCOMPARE(band_decode_limit(0.0), 900.0);
    QCOMPARE(band_decode_limit(-5.0), 900.0);
    QCOMPARE(band_decode_limit(183.5), 183.5);
    QCOMPARE(band_decode_limit(1200.0), 900.0);
    // The arguments ask for mono signed 16-bit samples at 8000 Hz on standard output, with the
    // limit in seconds to three decimals.
    QCOMPARE(band_ffmpeg_arguments("/m/x.mp3", 183.5),
             (QStringList{"-v", "error", "-i", "/m/x.mp3", "-t", "183.500", "-ac", "1", "-ar",
                          "8000", "-f", "s16le", "-"}));
  }

  void real_decode_counts_whole_frames_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("duration");
    QTest::addColumn<int>("frames");
    // 3 seconds give 15 frames; 3.1 seconds give 15.5, and the half is dropped; 905 seconds are
    // cut to 900, which is 4500 frames.
    QTest::newRow("3 s") << "tone3.wav" << 0.0 << 15;
    QTest::newRow("3.1 s drops the incomplete frame") << "tone31.flac" << 0.0 << 15;
    QTest::newRow("a stored duration limits the decode") << "tone3.wav" << 1.0 << 5;
    QTest::newRow("longer than 900 s stops at 900") << "long.wav" << 0.0 << 4500;
  }
  void real_decode_counts_whole_frames() {
    QFETCH(QString, file);
    QFETCH(double, duration);
    QFETCH(int, frames);
    // 0 in the data stands for a record without a stored duration.
    const BandFrames result =
        compute_band_frames(path(file.toUtf8().constData()),
                            duration > 0 ? std::optional<double>(duration) : std::nullopt);
    QCOMPARE(int(result.size()), frames);
    double top_low = 0, top_mid = 0, top_high = 0;
    for (const BandLevels& f : result) {
      for (double v : {f.low, f.mid, f.high}) QVERIFY(v >= 0.03 && v <= 1.0);
      top_low = std::max(top_low, f.low);
      top_mid = std::max(top_mid, f.mid);
      top_high = std::max(top_high, f.high);
    }
    // Each band reaches its own peak of 1 somewhere.
    QCOMPARE(top_mid, 1.0);
    QCOMPARE(top_high, 1.0);
    QCOMPARE(top_low, 1.0);
  }

  void past_900_seconds_the_levels_start_again() {
    const BandFrames frames = compute_band_frames(long_, std::nullopt);
    QCOMPARE(int(frames.size()), 4500);
    // Past the end the index wraps: 900.45 / 0.2 is 4502.25, so frame 4502 - 4500 = 2, while 899.9
    // gives 4499, still the last frame.
    QCOMPARE(band_levels_at(frames, 900.0), frames[0]);
    QCOMPARE(band_levels_at(frames, 900.45), frames[2]);
    QCOMPARE(band_levels_at(frames, 899.9), frames[4499]);
  }

  void silence_gives_the_floor_everywhere() {
    const BandFrames frames = compute_band_frames(silence_, std::nullopt);
    QCOMPARE(int(frames.size()), 10);
    for (const BandLevels& f : frames) QCOMPARE(f, (BandLevels{0.03, 0.03, 0.03}));
    // ... and the bars stand at their smallest height.
    for (const ToneBar& bar : tone_bars(QSize(220, 54), frames[3]))
      QCOMPARE(bar.rect.height(), 4.0);
  }

  void without_ffmpeg_there_are_no_frames() {
    // PATH is put back before the second half, so that there the unusable program path in the
    // options is the cause of the empty result.
    const QByteArray saved = qgetenv("PATH");
    qputenv("PATH", path("nothing-here").toUtf8());
    QVERIFY(compute_band_frames(tone3_, std::nullopt).empty());
    qputenv("PATH", saved);
    BandAnalysisOptions options;
    options.ffmpeg = path("no-such-ffmpeg");
    QVERIFY(compute_band_frames(tone3_, std::nullopt, options).empty());
  }

  void hanging_ffmpeg_is_ended_at_the_time_limit() {
    // Two frames of silence, then it hangs.
    const QString fake = path("hang/ffmpeg");
    const QString pid_file = path("hang/pid");
    // 6400 bytes are 3200 samples of 2 bytes, thus two frames of 1600. exec keeps the recorded id
    // valid for the sleep that follows.
    test::write_script(
        fake, QString("echo $$ > '%1'\n/usr/bin/head -c 6400 /dev/zero\nexec /bin/sleep 60")
                  .arg(pid_file));
    BandAnalysisOptions options;
    options.ffmpeg = fake;
    options.time_limit_ms = 600;
    QElapsedTimer timer;
    timer.start();
    const BandFrames frames = compute_band_frames(tone3_, std::nullopt, options);
    QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(int(frames.size()), 2);  // what was read before the limit is kept
    const qint64 pid = test::read_file(pid_file).trimmed().toLongLong();
    QVERIFY(pid > 0);
    QVERIFY(!test::process_alive(pid));
  }

  void runner_delivers_only_the_latest_start() {
    BandAnalysisRunner runner;
    QSignalSpy ready(&runner, &BandAnalysisRunner::frames_ready);
    QSignalSpy finished(&runner, &BandAnalysisRunner::analysis_finished);
    const Record long_record = parse_record(R"({"title": "long"})");
    const Record short_record = parse_record(R"({"title": "short", "duration": 2})");
    QElapsedTimer timer;
    timer.start();
    const quint64 first = runner.start(long_, long_record);
    const quint64 second = runner.start(tone3_, short_record);
    QVERIFY2(timer.elapsed() < 200, "starting an analysis must not hold up the event loop");
    QVERIFY(second != first);
    // One signal for two starts: the overtaken analysis reports neither frames nor an end.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    // Leaves time for a late delivery from the first start before counting.
    QTest::qWait(300);
    QCOMPARE(ready.size(), 1);
    QCOMPARE(ready[0][0].value<quint64>(), second);
    QCOMPARE(int(ready[0][1].value<BandFrames>().size()), 10);  // the record's 2 s limit
    QCOMPARE(finished.size(), 1);

    // Cancelling right after a start must also keep its frames back, so the count is still 1 after
    // the wait.
    runner.start(tone3_, short_record);
    runner.cancel();
    QTest::qWait(800);
    QCOMPARE(ready.size(), 1);
  }

  void runner_can_go_while_an_analysis_runs() {
    // An ffmpeg that would hang far beyond the test: only the runner's going can end it.
    const QString fake = path("hang/ffmpeg");
    const QString pid_file = path("hang/pid");
    test::write_script(fake, QString("echo $$ > '%1'\nexec /bin/sleep 600").arg(pid_file));
    // An object that outlives the runner takes the signals, so a delivery still queued when the
    // runner goes could be counted.
    QObject receiver;
    int delivered = 0;
    auto* runner = new BandAnalysisRunner;
    connect(runner, &BandAnalysisRunner::frames_ready, &receiver, [&] { ++delivered; });
    connect(runner, &BandAnalysisRunner::analysis_finished, &receiver, [&] { ++delivered; });
    BandAnalysisOptions options;
    options.ffmpeg = fake;
    runner->set_options(options);
    runner->start(long_, parse_record("{}"));
    QTRY_VERIFY_WITH_TIMEOUT(!test::read_file(pid_file).trimmed().isEmpty(), 20000);
    delete runner;  // the worker's ffmpeg is ended, and its result has nowhere to go
    // The worker runs in the global pool; waiting for it here puts the checks after its cleanup.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
    QVERIFY(!test::process_alive(test::read_file(pid_file).trimmed().toLongLong()));
    // Handles events still queued, so that a stray delivery would show in the count.
    QCoreApplication::processEvents();
    QCOMPARE(delivered, 0);
  }

  // At phase 0 the moving terms vanish and the steady parts show: low is (2200 - centroid) / 2200,
  // mid is 0.45 + 0.6 * energy, high is centroid / 3500 + 2 * zcr. The defaults give 1000 / 2200,
  // 0.45 + 0.21 = 0.66 and about 0.343 + 0.16.
  void synthetic_movement_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<double>("phase");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("mid");
    QTest::addColumn<double>("high");
    // Defaults for nothing playing: centroid 1200, energy 0.35, zcr 0.08.
    QTest::newRow("nothing plays, phase 0")
        << "" << 0.0 << 1000.0 / 2200 << 0.66 << 1200.0 / 3500 + 0.16;
    // At phase pi/2 the low band's swing adds its full 0.2: 1760 / 2200 is 0.8, so the level comes
    // to 1.0. The other two bands swing at 1.4 and 1.9 times the phase.
    QTest::newRow("stored values")
        << R"({"spectral_centroid_hz": 440, "energy_variation": 0.1, "zero_crossing_rate": 0.02})"
        << M_PI / 2 << (1760.0 / 2200 + 0.2)
        << (0.45 + 0.06 + 0.15 * std::abs(std::sin(1.4 * M_PI / 2)))
        << (440.0 / 3500 + 0.04 + 0.18 * std::abs(std::sin(1.9 * M_PI / 2)));
    // 0.45 + 0.6 * 5 would be 3.45, so the cap of 1 applies; the other two bands keep their
    // default values.
    QTest::newRow("everything loud is capped")
        << R"({"energy_variation": 5})" << 0.0 << 1000.0 / 2200 << 1.0 << 1200.0 / 3500 + 0.16;
  }
  void synthetic_movement() {
    QFETCH(QString, record);
    QFETCH(double, phase);
    QFETCH(double, low);
    QFETCH(double, mid);
    QFETCH(double, high);
    const Record r = parse_record(record.isEmpty() ? "{}" : record.toUtf8().constData());
    const BandLevels levels = synthetic_levels(record.isEmpty() ? nullptr : &r, phase);
    QVERIFY2(near(levels.low, low), qPrintable(QString::number(levels.low)));
    QVERIFY2(near(levels.mid, mid), qPrintable(QString::number(levels.mid)));
    QVERIFY2(near(levels.high, high), qPrintable(QString::number(levels.high)));
  }

  void bright_record_keeps_low_small_and_high_full() {
    // A centroid above 2200 would turn the low band's steady part negative, so the level is held
    // between 0.05 and the swing of 0.2. The high band already has 3500 / 3500 = 1 before its
    // moving part and stays capped.
    const Record r = parse_record(R"({"spectral_centroid_hz": 3500, "zero_crossing_rate": 0})");
    for (double phase = 0.0; phase < 20.0; phase += 0.37) {
      const BandLevels levels = synthetic_levels(&r, phase);
      QVERIFY(levels.low >= 0.05 && levels.low <= 0.2);
      QCOMPARE(levels.high, 1.0);
    }
  }

  void analysed_frames_win_over_the_synthetic_levels() {
    const BandFrames frames = {{0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}, {0.7, 0.8, 0.9}};
    QCOMPARE(tone_levels(frames, 0.0, nullptr, 1.0), frames[0]);
    // Frames last 0.2 seconds: 0.25 falls in frame 1, and 0.65 / 0.2 = 3.25 wraps past the three
    // frames to frame 0.
    QCOMPARE(tone_levels(frames, 0.25, nullptr, 1.0), frames[1]);
    QCOMPARE(tone_levels(frames, 0.6, nullptr, 1.0), frames[2]);  // 0.6/0.2 is just below 3
    QCOMPARE(tone_levels(frames, 0.65, nullptr, 1.0), frames[0]);
    // Without frames the position of 3.0 plays no part; the levels come from the phase in the last
    // argument.
    QCOMPARE(tone_levels({}, 3.0, nullptr, 0.0), synthetic_levels(nullptr, 0.0));
  }

  void bar_geometry_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("laid out") << QSize(220, 54);
    // An empty size is replaced by 220 x 54, so both rows expect the same rectangles.
    QTest::newRow("not laid out yet") << QSize(0, 0);
  }
  void bar_geometry() {
    QFETCH(QSize, size);
    const auto bars = tone_bars(size, {1.0, 0.5, 0.03});
    // Margins of 10 on both sides and two gaps of 6 take 32 of the width.
    const double width = (220.0 - 32) / 3;
    // Bars stand on y = 46 and rise by up to 32: 0.5 gives 16 and a top of 30, while 0.03 gives
    // 0.96 and is lifted to the minimum of 4, a top of 42.
    QCOMPARE(bars[0].rect, QRectF(QPointF(10, 14), QPointF(10 + width, 46)));
    QCOMPARE(bars[1].rect, QRectF(QPointF(16 + width, 30), QPointF(16 + 2 * width, 46)));
    QCOMPARE(bars[2].rect, QRectF(QPointF(22 + 2 * width, 42), QPointF(22 + 3 * width, 46)));
    QCOMPARE(bars[1].label_centre, QPointF(16 + 1.5 * width, 8));
    QCOMPARE(bars[0].colour, QColor("#4fb3ff"));
    QCOMPARE(bars[1].colour, QColor("#68d391"));
    QCOMPARE(bars[2].colour, QColor("#ffd166"));
    QCOMPARE(bars[2].label_key, std::string_view("high"));
  }

  void painting_fills_background_bars_and_labels() {
    QImage image(220, 54, QImage::Format_RGB32);
    // A colour the painting does not use, so background pixels left untouched would fail the
    // checks.
    image.fill(Qt::magenta);
    QPainter painter(&image);
    paint_tone_levels(painter, image.size(), {1.0, 0.5, 0.03}, "en");
    painter.end();
    QCOMPARE(image.pixelColor(4, 50), QColor("#111820"));
    QCOMPARE(image.pixelColor(40, 20), QColor("#4fb3ff"));
    QCOMPARE(image.pixelColor(110, 40), QColor("#68d391"));
    QCOMPARE(image.pixelColor(110, 25), QColor("#111820"));  // above the half-height bar
    QCOMPARE(image.pixelColor(180, 44), QColor("#ffd166"));
    int label_pixels = 0;
    // Counts the pixels around the first label, above the bars, that differ from the background;
    // the low threshold avoids depending on the font.
    for (int y = 0; y < 13; ++y) {
      for (int x = 20; x < 60; ++x) label_pixels += image.pixelColor(x, y) != QColor("#111820");
    }
    QVERIFY(label_pixels > 5);
  }
};

QTEST_MAIN(TestBandAnalysis)
#include "test_band_analysis.moc"
