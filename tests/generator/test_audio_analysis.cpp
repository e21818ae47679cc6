// The analysis of real ffmpeg-made audio: each value lands where the application's thresholds
// expect it, broken files are named as such, and values already present are kept.
#include <QProcess>
#include <QtTest>

#include "generator/analysis/batch_analysis.h"
#include "generator/analysis/track_analysis.h"
#include "generator/analysis/video_cli.h"
#include "generator_fixtures.h"
#include "test_support.h"

using namespace sonvale;
using namespace sonvale::generator;

// Checks the analysis against fixtures whose properties are known from how they were made.
// initTestCase makes and analyses them once and fills values_; the rows of values_data then only
// look results up there. The later tests analyse files or build records of their own.
class TestAudioAnalysis : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void values_data();
  void values();
  void broken_files_are_named_and_do_not_stop_the_batch();
  void values_present_are_kept_unless_reanalysed();
  void which_records_need_analysis();
  void video_cli_survives_the_shell_data();
  void video_cli_survives_the_shell();

 private:
  // Throws std::out_of_range for a fixture that initTestCase did not analyse.
  const json::Value& values_of(const QString& fixture);

  test::AudioFixtures fixtures_;
  AnalysisSettings settings_;
  // Its allocator holds the memory of the objects in values_, so it is declared first and
  // destroyed last.
  json::Document doc_;
  std::map<QString, json::Value> values_;
};

void TestAudioAnalysis::initTestCase() {
  QVERIFY(fixtures_.make());
  settings_.ffmpeg = find_ffmpeg({});
  QVERIFY(!settings_.ffmpeg.isEmpty());
  doc_.SetObject();
  // A fixture named in values_data has to be listed here too, or its lookup in values_of throws.
  const QStringList names = {
      "tone.flac", "noise.flac",      "pink_noise.flac", "brown_noise.flac", "rain.opus",
      "loop.flac", "tone_noise.flac", "music_192.mp3",   "other_music.mp3",  "silence.flac"};
  std::vector<QString> paths;
  for (const QString& n : names) paths.push_back(fixtures_.path(n));
  const std::vector<AnalysisResult> results = analyze_tracks(paths, settings_);
  // The empty record offers no title and no earlier values, so what comes out rests on the audio
  // alone.
  json::Value record(rapidjson::kObjectType);
  // Results are matched to names by index, which relies on analyze_tracks keeping the order of its
  // input.
  for (std::size_t i = 0; i < paths.size(); ++i)
    values_[names[int(i)]] = analysis_values(record, results[i], settings_, doc_.GetAllocator());
}

const json::Value& TestAudioAnalysis::values_of(const QString& fixture) {
  return values_.at(fixture);
}

void TestAudioAnalysis::values_data() {
  QTest::addColumn<QString>("fixture");
  QTest::addColumn<QString>("field");
  QTest::addColumn<double>("low");
  QTest::addColumn<double>("high");
  // Flags count as 0 and 1.
  QTest::newRow("noise is flat") << "noise.flac"
                                 << "spectral_flatness" << 0.75 << 1.0;
  QTest::newRow("noise is broadband") << "noise.flac"
                                      << "broadband_noise" << 1.0 << 1.0;
  // Rain and noise beds: their spectra fall with frequency, yet they are as much noise.
  QTest::newRow("pink noise is broadband") << "pink_noise.flac"
                                           << "broadband_noise" << 1.0 << 1.0;
  QTest::newRow("brown noise is broadband") << "brown_noise.flac"
                                            << "broadband_noise" << 1.0 << 1.0;
  QTest::newRow("muffled rain is broadband") << "rain.opus"
                                             << "broadband_noise" << 1.0 << 1.0;
  QTest::newRow("tone is no noise") << "tone.flac"
                                    << "broadband_noise" << 0.0 << 0.0;
  QTest::newRow("music is no noise") << "music_192.mp3"
                                     << "broadband_noise" << 0.0 << 0.0;
  QTest::newRow("other music is no noise") << "other_music.mp3"
                                           << "broadband_noise" << 0.0 << 0.0;
  QTest::newRow("a loop is no noise") << "loop.flac"
                                      << "broadband_noise" << 0.0 << 0.0;
  // Ten seconds of sine followed by ten of white noise: noise in one half must not mark the whole
  // track as noise.
  QTest::newRow("half tone, half noise is none") << "tone_noise.flac"
                                                 << "broadband_noise" << 0.0 << 0.0;
  // Neighbouring samples of white noise differ in sign about half the time, so the expected rate
  // is near 0.5, the middle of this range.
  QTest::newRow("noise crosses zero often") << "noise.flac"
                                            << "zero_crossing_rate" << 0.3 << 0.7;
  QTest::newRow("noise does not loop") << "noise.flac"
                                       << "repeatability_score" << 0.0 << 30.0;
  // Flatness is the geometric mean of a spectrum over its arithmetic mean: near 1 for white noise,
  // near 0 when a single line holds the energy.
  QTest::newRow("tone is not flat") << "tone.flac"
                                    << "spectral_flatness" << 0.0 << 0.05;
  QTest::newRow("tone centroid at its pitch") << "tone.flac"
                                              << "spectral_centroid_hz" << 400.0 << 480.0;
  // A 440 Hz sine crosses zero 880 times a second. The range around 0.04 fits a rate counted at
  // about 22000 samples a second; at the file's own 44100 it would be about 0.02.
  QTest::newRow("tone zero crossings") << "tone.flac"
                                       << "zero_crossing_rate" << 0.035 << 0.045;
  QTest::newRow("tone is steady") << "tone.flac"
                                  << "energy_variation" << 0.0 << 0.05;
  QTest::newRow("tone level") << "tone.flac"
                              << "rms_db" << -21.5 << -20.5;  // sine of peak 1/8: -21.07 dB
  QTest::newRow("tone duration") << "tone.flac"
                                 << "duration" << 19.9 << 20.1;
  QTest::newRow("loop repeats") << "loop.flac"
                                << "repeatability_score" << 75.0 << 100.0;
  QTest::newRow("loop is a candidate") << "loop.flac"
                                       << "technical_loop_candidate" << 1.0 << 1.0;
  // The sine and the noise have nothing in common, so no later stretch of the file repeats the
  // whole of an earlier one.
  QTest::newRow("tone then noise does not") << "tone_noise.flac"
                                            << "repeatability_score" << 0.0 << 40.0;
  QTest::newRow("tone then noise no candidate") << "tone_noise.flac"
                                                << "technical_loop_candidate" << 0.0 << 0.0;
  QTest::newRow("music pulses") << "music_192.mp3"
                                << "energy_variation" << 0.1 << 1.0;
  // Bits per second: the file is encoded at 192k, and the range leaves some room for how the rate
  // is measured.
  QTest::newRow("music bit rate") << "music_192.mp3"
                                  << "bit_rate" << 185000.0 << 200000.0;
  QTest::newRow("music plays") << "music_192.mp3"
                               << "playback_fit" << 1.0 << 1.0;
  QTest::newRow("music has a score") << "music_192.mp3"
                                     << "quality_score" << 60.0 << 100.0;
  QTest::newRow("silence is quiet") << "silence.flac"
                                    << "rms_db" << -100.0 << -90.0;
  QTest::newRow("silence does not fit") << "silence.flac"
                                        << "playback_fit" << 0.0 << 0.0;
  QTest::newRow("silence scores low") << "silence.flac"
                                      << "quality_score" << 0.0 << 40.0;
  // Silence has no level to judge a spectrum by, and must not come out as noise.
  QTest::newRow("silence is no noise") << "silence.flac"
                                       << "broadband_noise" << 0.0 << 0.0;
}

void TestAudioAnalysis::values() {
  QFETCH(QString, fixture);
  QFETCH(QString, field);
  QFETCH(double, low);
  QFETCH(double, high);
  const json::Value* v = json::member(values_of(fixture), field.toStdString());
  QVERIFY2(v, qPrintable(field + " missing"));
  // A value that is neither a flag nor a number becomes -1e9, which lies below the lowest bound in
  // the table, -100, and so fails the row.
  const double number = v->IsBool() ? (v->GetBool() ? 1.0 : 0.0) : json::number(*v).value_or(-1e9);
  QVERIFY2(number >= low && number <= high,
           qPrintable(QStringLiteral("%1 = %2").arg(field).arg(number)));
}

void TestAudioAnalysis::broken_files_are_named_and_do_not_stop_the_batch() {
  // One file of each kind: text under an audio name, a stream that stops early, a good file, and a
  // path that was never created. The good one comes after the broken ones to show that the batch
  // goes on.
  const std::vector<QString> paths = {fixtures_.path("not_audio.mp3"),
                                      fixtures_.path("truncated.mp3"), fixtures_.path("tone.flac"),
                                      fixtures_.path("gone.mp3")};
  const std::vector<AnalysisResult> r = analyze_tracks(paths, settings_);
  QCOMPARE(r.size(), paths.size());
  QCOMPARE(r[0].outcome, AnalysisOutcome::Failed);
  QVERIFY2(r[0].status.startsWith("failed: not decodable"), qPrintable(r[0].status));
  QCOMPARE(r[1].outcome, AnalysisOutcome::Truncated);
  QVERIFY2(r[1].status.startsWith("truncated: decoded"), qPrintable(r[1].status));
  // About 10 of the 40 seconds survive the cut, so the reported length has to be the decoded one.
  QVERIFY(r[1].duration.value_or(0) < 15.0);
  QCOMPARE(r[2].outcome, AnalysisOutcome::Ok);
  QCOMPARE(r[3].outcome, AnalysisOutcome::Skipped);

  json::Document doc;
  doc.SetObject();
  // A failed analysis still records its status, the file size and a playback_fit of false, but no
  // length or score, which could only be made up.
  const json::Value failed = analysis_values(doc, r[0], settings_, doc.GetAllocator());
  QCOMPARE(json::text_member(failed, "analysis_status"), r[0].status.toStdString());
  QVERIFY(!json::member(failed, "duration"));
  QVERIFY(!json::member(failed, "quality_score"));
  QVERIFY(json::member(failed, "playback_fit")->IsFalse());
  QVERIFY(json::member(failed, "size_mb"));
  // A file that was never tried leaves the record alone.
  QCOMPARE(analysis_values(doc, r[3], settings_, doc.GetAllocator()).MemberCount(), 0u);
}

void TestAudioAnalysis::values_present_are_kept_unless_reanalysed() {
  const AnalysisResult r = analyze_track(fixtures_.path("tone.flac"), settings_);
  json::Document doc;
  json::parse(
      R"({"title": "Loop theme", "duration": 123.0, "music_direction": "Jazz", "rms_db": null})",
      doc);
  // With the last argument false, present values win: the length stays 123 although the file lasts
  // 20 s. The second call below passes true and replaces it with the measured one.
  apply_analysis(doc, r, settings_, doc.GetAllocator(), false);
  QCOMPARE(json::number(*json::member(doc, "duration")).value(), 123.0);
  QCOMPARE(json::text_member(doc, "music_direction"), std::string_view("Jazz"));
  QVERIFY(json::member(doc, "rms_db")->IsNumber());       // null counts as missing
  QVERIFY(json::member(doc, "explicit_loop")->IsTrue());  // "Loop" in the title
  QVERIFY(!json::text_member(doc, "audio_fingerprint").empty());
  // Existing members keep their place; new ones follow.
  QCOMPARE(std::string_view(doc.MemberBegin()->name.GetString()), std::string_view("title"));
  apply_analysis(doc, r, settings_, doc.GetAllocator(), true);
  QVERIFY(std::abs(json::number(*json::member(doc, "duration")).value() - 20.0) < 0.1);
}

void TestAudioAnalysis::which_records_need_analysis() {
  json::Document doc;
  // The raw string needs the delimiter J because the text "(x)" is followed by a quote, which
  // would end a plain raw string there.
  json::parse(R"J([{}, {"analysis_status": "failed: not decodable as audio (x)"},
    {"analysis_status": "ok", "rms_db": 1, "spectral_centroid_hz": 1, "spectral_flatness": 1,
     "zero_crossing_rate": 1, "energy_variation": 1, "repeatability_score": 1, "duration": 5},
    {"analysis_status": "ok", "rms_db": 1},
    {"analysis_status": "ok", "rms_db": 1, "spectral_centroid_hz": 1, "spectral_flatness": 1,
     "zero_crossing_rate": 1, "energy_variation": 1, "repeatability_score": 1}])J",
              doc);
  // A record without a status has never been analysed.
  QVERIFY(needs_analysis(doc[0], false));
  QVERIFY(!needs_analysis(doc[1], false));  // tried and failed: only on request
  QVERIFY(needs_analysis(doc[1], true));
  QVERIFY(!needs_analysis(doc[2], false));
  // A status of ok is not enough: this record has a level but none of the other measured values.
  QVERIFY(needs_analysis(doc[3], false));
  QVERIFY(needs_analysis(doc[4], false));  // every value but the length
}

void TestAudioAnalysis::video_cli_survives_the_shell_data() {
  QTest::addColumn<QString>("name");
  QTest::newRow("blanks") << "my track (final).mp3";
  QTest::newRow("single quote") << "Rock 'n' Roll.mp3";
  // Inside double quotes a shell would still expand $HOME and run the text between the backticks,
  // so this name shows whether the quoting stops both.
  QTest::newRow("double quote and dollar") << "say \"hi\" $HOME `x`.mp3";
  QTest::newRow("non-ASCII") << "Grüße aus Köln – 桜.mp3";
}

// The command text, run through a real shell, must hand ffmpeg the path unchanged.
void TestAudioAnalysis::video_cli_survives_the_shell() {
  QFETCH(QString, name);
  // No file of this name is needed: the shell below only prints the arguments and never starts
  // ffmpeg.
  const QString path = fixtures_.dir.filePath(name);
  const QString cli = video_cli_for(path);
  QVERIFY(cli.startsWith("ffmpeg "));
  // Drops the seven characters of "ffmpeg " and puts printf in their place. printf repeats its
  // format for each argument, so every argument the shell hands over comes out on a line of its
  // own.
  const QString script = "printf '%s\\n' " + cli.mid(7);
  QProcess sh;
  sh.start("sh", {"-c", script});
  QVERIFY(sh.waitForFinished(10000));
  const QStringList args =
      QString::fromUtf8(sh.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  // The path is found by its place after the option: -stream_loop, its count, -i, then the path,
  // hence the offset of 3. A path split at a blank would leave only its first part there.
  const qsizetype audio = args.indexOf("-stream_loop");
  QVERIFY(audio >= 0 && audio + 3 < args.size());
  QCOMPARE(args[audio + 3], path);
  QVERIFY(args.contains("-shortest"));
}

// Needs no display: the macro creates a QCoreApplication and runs the private slots, initTestCase
// first.
QTEST_GUILESS_MAIN(TestAudioAnalysis)
#include "test_audio_analysis.moc"
