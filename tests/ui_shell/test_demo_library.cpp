// The demo working folder of `make run`: made once from real synthesised audio, left alone when
// complete, and analysed by the generator only when the generator can do it.
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include "core/catalog/record.h"
#include "core/foundation/json_io.h"
#include "core/foundation/paths.h"
#include "core/storage/compression_run.h"
#include "test_support.h"

using namespace sonvale;

namespace {

// Result of one script run. The exit code starts at -1, a value that no check for 0 accepts.
struct Run {
  int exit_code = -1;
  QString output;
  qint64 ms = 0;
};

// Runs the demo script for one build folder and blocks until it ends, for at most two minutes.
// Standard error is merged into standard output, so a failure message can show both in the order
// they came.
Run run_script(const QString& build_dir) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  QElapsedTimer clock;
  clock.start();
  process.start(QStringLiteral("bash"),
                {test::source_dir() + QStringLiteral("/scripts/make-demo-library.sh"), build_dir});
  process.waitForFinished(120000);
  // A script ended by a signal has no meaningful exit code, so it is reported as -1. The braces
  // are evaluated from left to right, so the time is taken last and includes reading the output.
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromUtf8(process.readAll()), clock.elapsed()};
}

// The catalog's place below a build folder. The tests use it for the shared demo as well as for
// their copies.
QString catalog_of(const QString& build_dir) {
  return build_dir + QStringLiteral("/demo-library/assets/music_cache/music_library.json");
}

// A stand-in generator: `script` is the body of a shell script run as the generator.
void install_generator(const QString& build_dir, const QByteArray& script) {
  // The file is written first, since permissions can be set on an existing file alone. Without the
  // owner's execute bit the script could not start it as a program.
  const QString path = build_dir + QStringLiteral("/src/generator/build_music_library");
  test::write_file(path, "#!/bin/sh\n" + script);
  QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                             QFileDevice::ExeOwner);
}

// Copies a finished demo into another build folder, which must exist already. The -a option keeps
// modification times and takes the hidden .demo-complete marker along, so the copy is as complete
// as its source.
void copy_demo(const QString& from_build, const QString& to_build) {
  QProcess cp;
  cp.start(QStringLiteral("cp"),
           {QStringLiteral("-a"), from_build + QStringLiteral("/demo-library"),
            to_build + QStringLiteral("/")});
  QVERIFY(cp.waitForFinished(30000) && cp.exitCode() == 0);
}

// One record with either field is enough for true. The document must have a "records" array, as
// the member is used without a null check.
bool has_analysis(const json::Document& doc) {
  for (const auto& record : json::member(doc, "records")->GetArray())
    if (json::member(record, "spectral_flatness") || json::member(record, "quality_score"))
      return true;
  return false;
}

}  // namespace

// The demo is made once in initTestCase and shared, and Qt runs the slots in the order they are
// declared. Tests that install a generator or compress files work on a copy, so build_ stays
// without a generator and catalog_ keeps matching the files on disk. The temporary folder removes
// everything with the test object.
class TestDemoLibrary : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void records_are_shaped_like_the_generator_output();
  void every_file_is_real_audio_of_its_format();
  void second_run_leaves_the_demo_alone();
  void generator_not_ready_leaves_catalog_unchanged();
  void ready_generator_adds_analysis_once();
  void compression_shrinks_the_demo_files_data();
  void compression_shrinks_the_demo_files();

 private:
  QTemporaryDir base_;
  QString build_;  // a build folder without a generator
  json::Document catalog_;
};

void TestDemoLibrary::initTestCase() {
  // The path does not exist yet at this point, so the script has to create the build folder as
  // well.
  build_ = base_.filePath(QStringLiteral("build"));
  const Run run = run_script(build_);
  // If this fails, Qt skips the remaining tests, which all rest on this demo; the script's output
  // becomes the failure message.
  QVERIFY2(run.exit_code == 0, qPrintable(run.output));
  // The marker must be there and the partial folder gone: together they show a run that reached
  // its end.
  QVERIFY(QFileInfo::exists(build_ + QStringLiteral("/demo-library/.demo-complete")));
  QVERIFY(!QFileInfo::exists(build_ + QStringLiteral("/demo-library.partial")));
  // The parsed catalog is kept in the member, where the next two tests read it.
  QCOMPARE(json::read_file(catalog_of(build_), catalog_).status, json::ReadStatus::Ok);
}

void TestDemoLibrary::records_are_shaped_like_the_generator_output() {
  const auto& records = json::member(catalog_, "records")->GetArray();
  QVERIFY(records.Size() >= 10 && records.Size() <= 14);
  // The stored counter has to agree with the real length of the array.
  QCOMPARE(json::member(catalog_, "tracks")->GetInt(), int(records.Size()));
  QSet<QString> licences, ids;
  int is_new = 0, favourites = 0, non_ascii_titles = 0, notices = 0;
  for (const auto& record : records) {
    const QString local = QString::fromUtf8(json::text_member(record, "local_path"));
    QVERIFY2(local.startsWith(QStringLiteral("assets/music_cache/tracks/")), qPrintable(local));
    for (const char* field :
         {"track_id", "title", "creator", "source", "page_url", "download_url", "added_at"})
      QVERIFY2(!json::text_member(record, field).empty(), field);
    QVERIFY(json::member(record, "keywords")->IsArray());
    ids.insert(QString::fromUtf8(json::text_member(record, "track_id")));
    licences.insert(QString::fromUtf8(json::text_member(record, "license")));
    const QString title = QString::fromUtf8(json::text_member(record, "title"));
    // ASCII text has the same bytes in Latin-1 and UTF-8, so a difference means another character
    // is present: "ä" is one byte in the first and two in the second.
    if (title.toLatin1() != title.toUtf8()) ++non_ascii_titles;
    if (!json::text_member(record, "license_notice").empty()) ++notices;
    // The flag may be absent from a record, which counts as not new.
    if (const auto* flag = json::member(record, "is_new"); flag && flag->IsTrue()) ++is_new;
    if (json::text_member(record, "curation_status") == "favorite") ++favourites;
    // Parsing with the exact pattern also rejects impossible dates and other layouts, which a
    // check for non-empty text would let through.
    QVERIFY(QDateTime::fromString(QString::fromUtf8(json::text_member(record, "added_at")),
                                  QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                .isValid());
  }
  // Equal ids collapse in the set: 12 records with one duplicate would leave 11 ids and fail here.
  QCOMPARE(ids.size(), int(records.Size()));
  for (const char* licence :
       {"CC0 1.0", "Public Domain Mark 1.0", "CC BY 4.0", "CC BY-SA 3.0", "GPL-3.0-or-later", ""})
    QVERIFY2(licences.contains(QString::fromUtf8(licence)), licence);
  QVERIFY(notices >= 1);
  QVERIFY(is_new >= 2);
  QCOMPARE(favourites, 1);
  QVERIFY(non_ascii_titles >= 3);
  QVERIFY(!has_analysis(catalog_));  // no generator in this build folder: nothing invented
}

void TestDemoLibrary::every_file_is_real_audio_of_its_format() {
  QSet<QString> suffixes;
  bool long_piece = false;
  for (const auto& record : json::member(catalog_, "records")->GetArray()) {
    const QString path = build_ + QStringLiteral("/demo-library/") +
                         QString::fromUtf8(json::text_member(record, "local_path"));
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("format=duration"), QStringLiteral("-of"),
                 QStringLiteral("default=noprint_wrappers=1:nokey=1"), path});
    QVERIFY(probe.waitForFinished(20000));
    QCOMPARE(probe.exitCode(), 0);
    const double duration = probe.readAll().trimmed().toDouble();
    // Encoding can pad a file slightly, so the real length may differ from the recorded one by
    // less than 50 ms.
    QVERIFY2(std::abs(duration - json::member(record, "duration")->GetDouble()) < 0.05,
             qPrintable(path));
    // The catalog holds the size in units of 1024 * 1024 bytes, rounded to two places: 1500000
    // bytes are 1.4305, recorded as 1.43.
    QCOMPARE(json::member(record, "size_mb")->GetDouble(),
             std::round(QFileInfo(path).size() / 1024.0 / 1024.0 * 100) / 100);
    suffixes.insert(QFileInfo(path).suffix());
    // At least one piece has to last two to three minutes, both ends included.
    if (duration >= 120 && duration <= 180) long_piece = true;
  }
  // Comparing whole sets catches a missing format as well as an unexpected one.
  QCOMPARE(suffixes, (QSet<QString>{"mp3", "ogg", "opus", "flac", "wav"}));
  QVERIFY(long_piece);
}

void TestDemoLibrary::second_run_leaves_the_demo_alone() {
  // Three signs together show that nothing was made again: the catalog keeps its modification
  // time, the run takes under three seconds, and the output does not speak of synthesising.
  const QDateTime before = QFileInfo(catalog_of(build_)).lastModified();
  const Run run = run_script(build_);
  QCOMPARE(run.exit_code, 0);
  QVERIFY2(run.ms < 3000, qPrintable(QString::number(run.ms)));
  QCOMPARE(QFileInfo(catalog_of(build_)).lastModified(), before);
  QVERIFY2(!run.output.contains(QStringLiteral("synthesising")), qPrintable(run.output));
}

// A generator that fails (and even damages the file on its way) leaves the catalog as it was,
// and is not run again until it is rebuilt.
void TestDemoLibrary::generator_not_ready_leaves_catalog_unchanged() {
  // A build folder of its own, so that the generator installed below does not reach the shared
  // demo.
  const QString build = base_.filePath(QStringLiteral("not_ready"));
  QDir().mkpath(build);
  copy_demo(build_, build);
  // Raw bytes are compared rather than parsed JSON, so even a mere reformatting of the catalog
  // would be noticed.
  const QByteArray original = test::read_file(catalog_of(build));
  // The fake adds a line to "runs" beside the demo folder, overwrites the catalog through a
  // relative path and exits with 2. The relative path works because the script starts the
  // generator inside the demo folder.
  install_generator(build,
                    "echo run >> \"$SONVALE_ROOT/../runs\"\n"
                    "echo broken > assets/music_cache/music_library.json\nexit 2\n");
  QCOMPARE(run_script(build).exit_code, 0);
  QCOMPARE(test::read_file(catalog_of(build)), original);
  QCOMPARE(run_script(build).exit_code, 0);
  // One line after two script runs proves a single call; a second call would have left
  // "run\nrun\n".
  QCOMPARE(test::read_file(build + QStringLiteral("/runs")), QByteArray("run\n"));
}

// The fake exits with 3 unless it gets --reuse-json and --verbose in that order. It would then add
// no field, and has_analysis() would fail the test, so the arguments are checked too.
void TestDemoLibrary::ready_generator_adds_analysis_once() {
  const QString build = base_.filePath(QStringLiteral("ready"));
  QDir().mkpath(build);
  copy_demo(build_, build);
  // Stands in for the analysis: sets one computed field on every record, in the working folder.
  install_generator(build,
                    "[ \"$1\" = --reuse-json ] && [ \"$2\" = --verbose ] || exit 3\n"
                    "echo run >> \"$SONVALE_ROOT/../runs\"\n"
                    "python3 - <<'PY'\n"
                    "import json\n"
                    "p = 'assets/music_cache/music_library.json'\n"
                    "c = json.load(open(p, encoding='utf-8'))\n"
                    "for r in c['records']: r['spectral_flatness'] = 0.5\n"
                    "json.dump(c, open(p, 'w', encoding='utf-8'), indent=2, ensure_ascii=False)\n"
                    "PY\n");
  QCOMPARE(run_script(build).exit_code, 0);
  json::Document doc;
  QCOMPARE(json::read_file(catalog_of(build), doc).status, json::ReadStatus::Ok);
  QVERIFY(has_analysis(doc));
  // The second script run finds the analysis done, so the count in "runs" has to stay at one line.
  QCOMPARE(run_script(build).exit_code, 0);
  QCOMPARE(test::read_file(build + QStringLiteral("/runs")), QByteArray("run\n"));
}

// What a person sees after "compress" on the demo: lossless files become FLAC, lossy ones Opus
// where that saves space, with each record pointing at its new file.
void TestDemoLibrary::compression_shrinks_the_demo_files_data() {
  QTest::addColumn<QString>("profile");
  QTest::addColumn<QString>("source");  // a demo file that must be replaced
  QTest::addColumn<QString>("suffix");  // of its replacement
  QTest::newRow("balanced: the WAV effect becomes FLAC") << "balanced"
                                                         << "kurzer_effekt.wav"
                                                         << "flac";
  QTest::newRow("balanced: the silent WAV becomes FLAC") << "balanced"
                                                         << "stille.wav"
                                                         << "flac";
  QTest::newRow("maximum: the MP3 noise bed becomes Opus") << "maximum"
                                                           << "pink_noise_bed.mp3"
                                                           << "opus";
}

void TestDemoLibrary::compression_shrinks_the_demo_files() {
  QFETCH(QString, profile);
  QFETCH(QString, source);
  QFETCH(QString, suffix);
  // Compression deletes originals and rewrites the catalog, so each row gets a fresh copy of the
  // demo.
  QTemporaryDir copy;
  copy_demo(build_, copy.path());
  const QString root = copy.path() + QStringLiteral("/demo-library");
  // This sets the process-wide paths and must come before paths() is read into the request below;
  // otherwise the run would not work on this copy.
  configure_paths(root);
  json::Document before;
  QCOMPARE(json::read_file(catalog_of(copy.path()), before).status, json::ReadStatus::Ok);
  CompressionRunRequest request;
  // Every record is requested, though some may stay as they are where compression saves nothing.
  // That is why the checks below ask for no failures and at least one change, not for a change of
  // each file.
  for (const auto& record : json::member(before, "records")->GetArray())
    request.keys.push_back(record_identity(record));
  request.profile_key = profile.toStdString();
  request.lang = QStringLiteral("en");
  request.at = paths();
  const auto result = compress_records_by_keys(request);
  QVERIFY2(result.has_value(), qPrintable(result ? QString() : result.error()));
  QCOMPARE(result->failed, 0);
  QVERIFY(result->changed >= 1);
  // The run works on the files, so its result is read back from disk; `before` still holds the old
  // state.
  json::Document after;
  QCOMPARE(json::read_file(catalog_of(copy.path()), after).status, json::ReadStatus::Ok);
  QString replaced;
  // The record's path has changed, so it is found by the base name that survives: "stille.wav" is
  // looked up as "stille" and matches "stille_sonvale.flac".
  for (const auto& record : json::member(after, "records")->GetArray())
    if (QString::fromUtf8(json::text_member(record, "local_path"))
            .contains(QFileInfo(source).completeBaseName()))
      replaced = QString::fromUtf8(json::text_member(record, "local_path"));
  // With no matching record the text is still empty and fails here, before the file checks.
  QVERIFY2(replaced.endsWith(QStringLiteral("_sonvale.") + suffix), qPrintable(replaced));
  QVERIFY(QFileInfo::exists(root + QLatin1Char('/') + replaced));
  QVERIFY(!QFileInfo::exists(root + QStringLiteral("/assets/music_cache/tracks/") + source));
  // A replacement updates its record in place of adding one, so the number of records stays the
  // same.
  QCOMPARE(json::member(after, "records")->GetArray().Size(),
           json::member(before, "records")->GetArray().Size());
}

// No widget is used here, so the test runs without a GUI application and needs no display.
QTEST_GUILESS_MAIN(TestDemoLibrary)
#include "test_demo_library.moc"
