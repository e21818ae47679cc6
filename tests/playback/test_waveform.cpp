// The waveform preview's values (real ffmpeg decodes and the substitute pattern) and drawing.

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <cmath>

#include "audio_fixtures.h"
#include "core/foundation/paths.h"
#include "core/playback/waveform.h"
#include "test_support.h"

using namespace sonvale;

namespace {

// The returned record takes its memory from the allocator of the static `keep`, not from the local
// `doc`, which dies at the end of the call. Without that copy the record would point into freed
// memory. The pool grows with each call and lives until the program ends, so several records can
// be held side by side.
Record parse_record(const char* json_text) {
  static json::Document keep;
  json::Document doc;
  json::parse(json_text, doc);
  Record r;
  r.CopyFrom(doc, keep.GetAllocator());
  return r;
}

}  // namespace

// The slots share the two tones that initTestCase writes once; Qt Test runs it before the others
// and pairs each test with the function of the same name plus _data. Tests that damage something
// work on a copied source, an own script or the PATH variable, so the tones stay usable for the
// next test.
class TestWaveform : public QObject {
  Q_OBJECT

  test::WorkingFolder folder_;
  // Set in initTestCase. real_decode reaches the same files through their bare names in its data
  // rows, so a renamed tone has to be changed there too.
  QString long_tone_, tiny_;

 private slots:
  void initTestCase() {
    configure_paths(folder_.root());
    long_tone_ = folder_.dir.filePath("tone95.wav");
    tiny_ = folder_.dir.filePath("tiny.wav");
    // 95 seconds is longer than the 90 the decode takes at most, so a record claiming 200 seconds
    // gets its full 360000 samples from this file.
    test::make_lavfi_audio(long_tone_, "sine=frequency=200:sample_rate=4000:duration=95");
    // Exactly 300 samples at 4000 Hz.
    test::make_lavfi_audio(tiny_, "sine=frequency=200:sample_rate=4000:duration=0.075");
  }

  // The rows pin the limits: 5 is raised to 10, 200 is lowered to 90, and a missing or zero
  // duration becomes 60 instead of being raised to 10. A value between the limits, such as 12.5,
  // passes unchanged.
  void decode_length_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("length");
    QTest::newRow("short track decodes 10 s") << R"({"duration": 5})"
                                              << "10";
    QTest::newRow("long track decodes 90 s") << R"({"duration": 200})"
                                             << "90";
    QTest::newRow("no duration decodes 60 s") << R"({})"
                                              << "60";
    QTest::newRow("zero counts as missing") << R"({"duration": 0})"
                                            << "60";
    QTest::newRow("fraction kept") << R"({"duration": 12.5})"
                                   << "12.5";
    QTest::newRow("six significant digits") << R"({"duration": 33.3333333})"
                                            << "33.3333";
  }
  // The same length text has to turn up after -t, so the rounding to six digits reaches ffmpeg as
  // well. The other arguments ask for one channel at 4000 Hz as raw signed 16-bit samples on
  // standard output, which is the form waveform_from_samples reads.
  void decode_length() {
    QFETCH(QString, record);
    QFETCH(QString, length);
    const Record r = parse_record(record.toUtf8().constData());
    QCOMPARE(waveform_length_text(waveform_decode_length(r)), length);
    QCOMPARE(waveform_ffmpeg_arguments("/m/a.ogg", waveform_decode_length(r)),
             (QStringList{"-v", "error", "-i", "/m/a.ogg", "-t", length, "-vn", "-ac", "1", "-ar",
                          "4000", "-f", "s16le", "-"}));
  }

  // A bucket is the sample count divided by 220, rounded down: 360000 / 220 gives 1636. 220 such
  // buckets cover 359920 samples and the last 80 form a 221st value. Each value is the largest
  // absolute sample of its bucket over 32768, so 16384 gives 0.5 and 8192 gives 0.25.
  void bucket_rule() {
    std::vector<qint16> samples(360000, 0);
    samples[0] = -32768;     // |−32768| / 32768 is exactly 1
    samples[1636] = 16384;   // first sample of the second bucket
    samples[359999] = 8192;  // in the shorter last bucket
    const auto values = waveform_from_samples(samples.data(), samples.size());
    QCOMPARE(int(values.size()), 221);
    QCOMPARE(values[0], 1.0);
    QCOMPARE(values[1], 0.5);
    QCOMPARE(values[2], 0.0);
    QCOMPARE(values[220], 0.25);
    // 300 / 220 rounds down to buckets of one sample, which would make 300 values; the result is
    // cut at 260.
    std::vector<qint16> few(300, 100);
    QCOMPARE(int(waveform_from_samples(few.data(), few.size()).size()), 260);
    // No samples give an empty list here; the switch to the substitute pattern happens in
    // waveform_values.
    QVERIFY(waveform_from_samples(few.data(), 0).empty());
  }

  void real_decode_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("record");
    QTest::addColumn<int>("count");
    // 90 s x 4000 Hz = 360 000 samples, buckets of 1636, 221 values.
    QTest::newRow("90-second bucket case") << "tone95.wav"
                                           << R"({"duration": 200})" << 221;
    // 300 samples: buckets of 1, cut to 260.
    QTest::newRow("300 samples") << "tiny.wav"
                                 << R"({"duration": 5})" << 260;
  }
  // Runs the whole path from record to values with the real ffmpeg. The record's duration sets the
  // decode length, while the file decides how many samples come back.
  void real_decode() {
    QFETCH(QString, file);
    QFETCH(QString, record);
    QFETCH(int, count);
    const Record r = parse_record(record.toUtf8().constData());
    const auto source = waveform_source(r, folder_.dir.filePath(file));
    const auto values = waveform_values(source);
    QCOMPARE(int(values.size()), count);
    // A failed decode also returns plausible values, so the result has to differ from the
    // substitute to prove that the file was read.
    QVERIFY(values != waveform_substitute(source));
    // ffmpeg's sine source plays at 1/8 of full scale.
    for (double v : values) QVERIFY2(v >= 0.0 && v < 0.2, qPrintable(QString::number(v)));
    // The loop above would accept pure silence; a peak near 0.125 shows that the tone came
    // through.
    QVERIFY(*std::max_element(values.begin(), values.end()) > 0.1);
  }

  // The pattern is computed from the record alone, without a file, so the same record has to give
  // the same 220 values each time.
  void substitute_pattern() {
    const Record plain = parse_record("{}");
    const auto values = waveform_substitute(waveform_source(plain, {}));
    QCOMPARE(int(values.size()), 220);
    // SHA-1 of "" begins with 0xda; energy 0.45, so 0.25 x 0.97 + 218/255 x 0.25.
    QVERIFY(std::abs(values[0] - (0.25 * 0.97 + 218.0 / 255 * 0.25)) < 1e-12);
    for (double v : values) QVERIFY(v >= 0.02 && v <= 1.0);

    // a and b share a fingerprint under different titles and must match: the fingerprint goes
    // before the title. c has the title of a but no fingerprint, so its pattern must differ.
    const Record a = parse_record(R"({"title": "Rain", "audio_fingerprint": "AQAB"})");
    const Record b = parse_record(R"({"title": "Other title", "audio_fingerprint": "AQAB"})");
    const Record c = parse_record(R"({"title": "Rain"})");
    const Record loud =
        parse_record(R"({"title": "Rain", "energy_variation": 1.2, "repeatability_score": 90})");
    QCOMPARE(waveform_substitute(waveform_source(a, {})),
             waveform_substitute(waveform_source(a, {})));
    QCOMPARE(waveform_substitute(waveform_source(a, {})),
             waveform_substitute(waveform_source(b, {})));
    QVERIFY(waveform_substitute(waveform_source(a, {})) !=
            waveform_substitute(waveform_source(c, {})));
    // Both records have the same title and no fingerprint, so the difference can come only from
    // the two numbers in `loud`.
    QVERIFY(waveform_substitute(waveform_source(c, {})) !=
            waveform_substitute(waveform_source(loud, {})));
  }

  // The texts are switches: the test compares them with its own literals, and a misspelt one would
  // leave the source intact and run a normal decode.
  void substitute_when_the_decode_cannot_give_samples_data() {
    QTest::addColumn<QString>("case_name");
    QTest::newRow("file missing") << "missing";
    QTest::newRow("ffmpeg missing") << "no ffmpeg";
    QTest::newRow("ffmpeg gives nothing") << "silent";
    QTest::newRow("ffmpeg cannot start") << "unstartable";
  }
  // Starts from a source that would decode well and breaks one thing per row, so a result equal to
  // the substitute can be traced to that cause.
  void substitute_when_the_decode_cannot_give_samples() {
    QFETCH(QString, case_name);
    const Record r = parse_record(R"({"title": "Gone", "duration": 30})");
    WaveformSource source = waveform_source(r, long_tone_);
    WaveformOptions options;
    const QByteArray saved = qgetenv("PATH");
    if (case_name == "missing") source.local_path = folder_.dir.filePath("gone.mp3");
    // With no program set in the options, ffmpeg is looked up through PATH, which here names a
    // folder that is not created.
    if (case_name == "no ffmpeg") qputenv("PATH", folder_.dir.filePath("nothing").toUtf8());
    if (case_name == "silent") {
      options.ffmpeg = folder_.dir.filePath("silent/ffmpeg");
      // The script starts and ends normally as a process but writes no samples.
      test::write_script(options.ffmpeg, "exit 1");
    }
    if (case_name == "unstartable") {
      options.ffmpeg = folder_.dir.filePath("unstartable/ffmpeg");
      test::write_file(options.ffmpeg, "#!/nonexistent/interpreter\n");
      // The execute bit matters: the file has to look like a program, so that the failure comes
      // from its absent interpreter when it is started.
      QFile::setPermissions(options.ffmpeg, QFile::ReadOwner | QFile::ExeOwner);
    }
    const auto values = waveform_values(source, options);
    // Put back before the comparison, because a failing QCOMPARE leaves the function at once and
    // later tests need the real PATH.
    qputenv("PATH", saved);
    QCOMPARE(values, waveform_substitute(source));
  }

  // The callback must run in the thread of the window, through its event loop, and not in the
  // worker. That is what lets it touch widgets and, here, local variables without a lock.
  void worker_hands_the_values_to_the_event_loop() {
    const WaveformSource source = waveform_source(parse_record(R"({"duration": 200})"), long_tone_);
    QObject window;
    std::vector<double> received;
    QThread* thread = nullptr;
    start_waveform_values(&window, source, [&](const std::vector<double>& values) {
      received = values;
      thread = QThread::currentThread();
    });
    QVERIFY(received.empty());  // nothing arrives before the event loop runs
    // The macro runs the event loop while it waits, which is what delivers the result.
    QTRY_COMPARE_WITH_TIMEOUT(int(received.size()), 221, 10000);
    QCOMPARE(thread, QThread::currentThread());

    // A window closed before the decode ends gets nothing.
    bool called = false;
    auto* closing = new QObject;
    start_waveform_values(closing, source, [&](const std::vector<double>&) { called = true; });
    delete closing;
    // qWait handles events too, so a result still on its way to the deleted object would have its
    // chance to set `called`.
    QTest::qWait(600);  // the decode of 90 s at 4000 Hz takes far less
    QVERIFY(!called);
  }

  // The limit is 500 ms and the script would run for 60 s, so a return within 4 s shows that the
  // limit ended it. The caller then gets the substitute, and no process is left over.
  void hanging_ffmpeg_is_ended_at_the_time_limit() {
    const QString fake = folder_.dir.filePath("hang/ffmpeg");
    const QString pid_file = folder_.dir.filePath("hang/pid");
    // exec replaces the shell with sleep under the same process number, so the number in the file
    // belongs to the process that has to be ended, not to a parent of it.
    test::write_script(fake, QString("echo $$ > '%1'\nexec /bin/sleep 60").arg(pid_file));
    const WaveformSource source = waveform_source(parse_record("{}"), long_tone_);
    WaveformOptions options;
    options.ffmpeg = fake;
    options.time_limit_ms = 500;
    QElapsedTimer timer;
    timer.start();
    const auto values = waveform_values(source, options);
    QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(values, waveform_substitute(source));
    QVERIFY(!test::process_alive(test::read_file(pid_file).trimmed().toLongLong()));
  }

  // Closing the preview (or the program, which closes it) ends a hanging decode at once
  // instead of at the two-minute limit.
  void closing_the_window_ends_the_decode() {
    const QString fake = folder_.dir.filePath("hang-close/ffmpeg");
    const QString pid_file = folder_.dir.filePath("hang-close/pid");
    test::write_script(fake, QString("echo $$ > '%1'\nexec /bin/sleep 600").arg(pid_file));
    const WaveformSource source = waveform_source(parse_record("{}"), long_tone_);
    WaveformOptions options;
    options.ffmpeg = fake;
    auto* window = new QObject;
    bool called = false;
    start_waveform_values(
        window, source, [&](const std::vector<double>&) { called = true; }, options);
    // The shell creates the file before echo fills it, so the content is checked as well. Deleting
    // the window earlier could hit a decode that has not started its program, and the test would
    // prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(
        QFileInfo::exists(pid_file) && !test::read_file(pid_file).trimmed().isEmpty(), 20000);
    delete window;
    // The program waits for the global pool at exit.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
    // Valid only after waitForDone: by then the worker has finished and must have ended its
    // program.
    QVERIFY(!test::process_alive(test::read_file(pid_file).trimmed().toLongLong()));
    QVERIFY(!called);
  }

  // Each limit belongs to the louder colour: 0.45 is already green and 0.75 already red.
  void colours_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("quiet") << 0.4499 << QColor("#2563eb");
    QTest::newRow("exactly 0.45") << 0.45 << QColor("#16a34a");
    QTest::newRow("just below 0.75") << 0.7499 << QColor("#16a34a");
    QTest::newRow("exactly 0.75") << 0.75 << QColor("#dc2626");
  }
  void colours() {
    QFETCH(double, value);
    QFETCH(QColor, colour);
    QCOMPARE(waveform_colour(value), colour);
  }

  // An unsized widget counts as 760 x 220, and smaller sizes are raised to 400 x 180. The bars
  // stand width / count apart and their line width is that step rounded down: 760 / 220 = 3.45
  // gives 3. A value of 0.5 reaches 0.5 x 0.45 x 220 = 49.5 pixels above the centre at 110.
  void geometry() {
    const std::vector<double> values(220, 0.5);
    const auto unsized = waveform_geometry(QSize(0, 0), values);
    QCOMPARE(unsized.width, 760);
    QCOMPARE(unsized.height, 220);
    QCOMPARE(unsized.bars[1].x, 760.0 / 220);
    QCOMPARE(unsized.bars[1].line_width, 3);
    QCOMPARE(unsized.bars[1].top, 110 - 0.5 * 0.45 * 220);
    const auto small = waveform_geometry(QSize(300, 100), {0.0, 1.0});
    QCOMPARE(small.width, 400);
    QCOMPARE(small.height, 180);
    QCOMPARE(small.bars[0].top, 88.0);  // at least 2 pixels either side of the centre
    QCOMPARE(small.bars[1].x, 200.0);
    QCOMPARE(small.bars[1].line_width, 200);
    // 400 / 500 is 0.8 and would round down to 0; the line width stays at least 1.
    const auto crowded = waveform_geometry(QSize(400, 180), std::vector<double>(500, 0.1));
    QCOMPARE(crowded.bars[0].line_width, 1);
  }

  // Four values on 400 pixels put the bars 100 apart, and each probe lies well inside or outside
  // its bar to stay clear of the edges. The image starts black, so a white probe also proves that
  // the background was painted.
  void drawing() {
    QImage image(400, 180, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    draw_waveform(painter, image.size(), {0.9, 0.2, 0.6, 0.3}, "en");
    painter.end();
    QCOMPARE(image.pixelColor(0, 0), QColor("#b9c3cf"));
    QCOMPARE(image.pixelColor(20, 40), QColor("#dc2626"));   // 0.9: bar from 17 to 163
    QCOMPARE(image.pixelColor(20, 90), QColor("#6b7280"));   // the centre line over it
    QCOMPARE(image.pixelColor(120, 80), QColor("#2563eb"));  // 0.2: bar from 74 to 106
    QCOMPARE(image.pixelColor(120, 60), QColor("#ffffff"));
    // 0.6 x 0.45 x 180 = 48.6, so this bar runs from about 41 to 139.
    QCOMPARE(image.pixelColor(220, 50), QColor("#16a34a"));

    image.fill(Qt::black);
    painter.begin(&image);
    // An empty list is the loading state: a text in the given language instead of bars.
    draw_waveform(painter, image.size(), {}, "de");
    painter.end();
    QCOMPARE(image.pixelColor(5, 5), QColor("#ffffff"));
    // Counts pixels near the middle that are not white instead of comparing exact ones, since the
    // shapes of the letters depend on the installed fonts.
    int text_pixels = 0;
    for (int y = 70; y < 110; ++y) {
      for (int x = 150; x < 250; ++x) text_pixels += image.pixelColor(x, y) != QColor("#ffffff");
    }
    QVERIFY(text_pixels > 10);
    QCOMPARE(image.pixelColor(20, 90), QColor("#ffffff"));  // no centre line while loading
  }
};

// Drawing text needs a GUI application object, which this macro creates along with the event loop
// the worker tests use.
QTEST_MAIN(TestWaveform)
#include "test_waveform.moc"
