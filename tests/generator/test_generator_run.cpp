// Whole runs of build_music_library in real working folders: exit codes, the empty start, bad
// catalogs, odd records, changes the application makes during a run, and runs killed midway.
#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QXmlStreamReader>
#include <QtTest>

#include "core/catalog/catalog_store.h"
#include "generator_fixtures.h"
#include "test_support.h"

using namespace sonvale;

namespace {

// The files a run writes beside the catalog. The catalog itself, music_library.json, is not in the
// list because the tests check it separately.
const char* const kExports[] = {
    "music_library.html",   "music_library.csv",   "music_library.txt",      "music_library.xml",
    "music_library.sqlite", "music_shortlist.csv", "music_shortlist_cli.txt"};

// The outcome of the read is not reported, so a test that must tell a bad file from a good one
// checks IsObject() on the result first.
json::Document read_json(const QString& path) {
  json::Document doc;
  json::read_file(path, doc);
  return doc;
}

// Sorted by name and without subfolders, so a test can compare the result with a fixed list and
// notice an extra file of any name.
QStringList cache_listing(const test::WorkingFolder& f) {
  return QDir(f.cache()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// Returns -1 if the database can't be opened or queried, which keeps a broken file apart from an
// empty table with its 0. With `integrity` given, it also stores the first row of SQLite's own
// check, which is "ok" for a sound file. Opening read-only keeps the test from creating a database
// that the generator failed to write.
int sqlite_count(const QString& path, QString* integrity = nullptr) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, so it has to be closed on this
    // path too.
    sqlite3_close(db);
    return -1;
  }
  int count = -1;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM tracks", -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW)
    count = sqlite3_column_int(s, 0);
  sqlite3_finalize(s);
  // The statement is already finalized here. Without the reset, the second finalize would get the
  // same pointer again whenever `integrity` is null and the prepare is skipped; on a null pointer
  // it does nothing.
  s = nullptr;
  if (integrity && sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW)
    *integrity = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return count;
}

// A catalog of `count` analysed records without audio, as the benchmark's.
QByteArray synthetic_catalog(int count) {
  // The text is built by hand, so `count` alone sets its size. Titles and creators carry an
  // umlaut, a tag and quotes, which the exports have to escape in their own ways.
  QByteArray out = "{\"generator\": \"test\", \"records\": [\n";
  for (int i = 0; i < count; ++i) {
    // The comma goes before each record except the first, so no count leaves a trailing comma, and
    // 0 gives an empty list.
    if (i) out += ",\n";
    // The first arg() fills every %1 and the second fills %2: record 250 gets the track_id
    // "syn-250", the path "none-250.ogg" and the score 250 % 100 = 50.
    out +=
        QStringLiteral(
            R"({"track_id": "syn-%1", "title": "Stück %1 <b>", "creator": "Ann \"A\"", "license": "CC BY 4.0",
      "quality_score": %2, "duration": 123.5, "size_mb": 3.21, "keywords": ["loop", "calm"],
      "analysis_status": "ok", "rms_db": -14.0, "spectral_centroid_hz": 900.0, "spectral_flatness": 0.1,
      "zero_crossing_rate": 0.05, "energy_variation": 0.3, "repeatability_score": 50.0,
      "audio_fingerprint": "0123456789abcdef%1", "local_path": "assets/music_cache/tracks/none-%1.ogg"})")
            .arg(i)
            .arg(i % 100)
            .toUtf8();
  }
  return out + "\n], \"tracks\": " + QByteArray::number(count) + "}";
}

}  // namespace

// Each test builds its own working folder, starts the real generator as a separate process and
// judges it by exit code, output and the files it leaves. Where timing matters, the test process
// takes the CatalogLock itself, which stops the generator at a known point until the lock is
// released. The audio files are made once, before the first test, and copied into the folders that
// need them.
class TestGeneratorRun : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void usage_errors_data();
  void usage_errors();
  void empty_start_writes_a_valid_empty_catalog();
  void bad_catalog_writes_nothing_data();
  void bad_catalog_writes_nothing();
  void odd_records_are_handled_one_by_one();
  void changes_made_during_the_run_survive();
  void groups_follow_the_catalog_across_runs();
  void a_killed_run_leaves_every_file_old_or_new();
  void leftovers_of_killed_runs_are_removed();
  void a_record_without_its_length_gets_it();
  void a_run_waits_for_the_catalog_lock();
  void runs_at_once_all_succeed();

 private:
  test::AudioFixtures audio_;
};

// If a check fails here, Qt Test runs none of the tests, so a missing generator shows up as one
// clear failure with its path.
void TestGeneratorRun::initTestCase() {
  QVERIFY2(QFileInfo(test::generator_path()).isExecutable(), qPrintable(test::generator_path()));
  QVERIFY(audio_.make());
}

// Help ends with 0, wrong usage with 2. The text is looked for on standard output in the first
// case and on standard error in the second.
void TestGeneratorRun::usage_errors_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("text");
  QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: build_music_library --reuse-json";
  QTest::newRow("nothing") << QStringList{} << 2 << "nothing to do";
  QTest::newRow("unknown") << QStringList{"--reuse-json", "--bogus"} << 2
                           << "unknown argument \"--bogus\"";
  QTest::newRow("bad number") << QStringList{"--max-tracks", "x"} << 2
                              << "--max-tracks needs a whole number";
  QTest::newRow("size of zero") << QStringList{"--max-tracks", "3", "--max-mb", "0"} << 2
                                << "--max-mb needs a size in MB above 0";
  QTest::newRow("unknown profile") << QStringList{"--max-tracks", "3", "--search-profile", "jazzz"}
                                   << 2 << "unknown search profile \"jazzz\"";
}

void TestGeneratorRun::usage_errors() {
  QFETCH(QStringList, arguments);
  QFETCH(int, code);
  QFETCH(QString, text);
  test::WorkingFolder folder;
  const test::GeneratorRun run = test::run_generator(folder.root(), arguments);
  QCOMPARE(run.exit_code, code);
  QVERIFY2((code == 0 ? run.out : run.err).contains(text), qPrintable(run.out + run.err));
  if (code != 0)
    QVERIFY2(run.out.isEmpty(), qPrintable(run.out));  // errors go to standard error only
  // Neither help nor a usage error may create a catalog as a side effect.
  QVERIFY(!QFileInfo::exists(folder.catalog()));
}

// A missing catalog is no error for --reuse-json: the run ends with 0 and writes a catalog with an
// empty list and the complete set of exports.
void TestGeneratorRun::empty_start_writes_a_valid_empty_catalog() {
  test::WorkingFolder folder;
  const test::GeneratorRun run = test::run_generator(folder.root(), {"--reuse-json", "--verbose"});
  QCOMPARE(run.exit_code, 0);
  const json::Document doc = read_json(folder.catalog());
  QVERIFY(doc.IsObject());
  QVERIFY(json::member(doc, "records")->IsArray());
  QCOMPARE(json::member(doc, "records")->Size(), 0u);
  QCOMPARE(json::member(doc, "tracks")->GetInt64(), 0);
  QCOMPARE(json::text_member(doc, "last_output_refresh").size(), std::size_t(19));
  for (const char* name : kExports)
    QVERIFY2(QFileInfo::exists(QDir(folder.cache()).filePath(name)), name);
  // The CSV has one line end for its header and one for each record, so an empty catalog gives
  // exactly 1.
  QCOMPARE(test::read_file(QDir(folder.cache()).filePath("music_library.csv")).count("\r\n"), 1);
  QCOMPARE(sqlite_count(QDir(folder.cache()).filePath("music_library.sqlite")), 0);
  QVERIFY(run.out.contains("[1/5] No catalog yet"));
  // A second run over the new catalog works as well.
  QCOMPARE(test::run_generator(folder.root(), {"--reuse-json"}).exit_code, 0);
}

void TestGeneratorRun::bad_catalog_writes_nothing_data() {
  QTest::addColumn<QByteArray>("catalog");
  QTest::addColumn<QString>("message");
  // The position points at the stray comma: {"records": takes columns 1 to 11, the blank is column
  // 12, the bracket 13 and the comma 14.
  QTest::newRow("not JSON") << QByteArray("{\"records\": [,]}") << "line 1, column 14";
  // This row and the next are valid JSON of the wrong shape, so the parser accepts them and a
  // later check has to refuse them.
  QTest::newRow("a list") << QByteArray("[1, 2]") << "not a JSON object";
  QTest::newRow("records not a list")
      << QByteArray("{\"records\": 5}") << "\"records\" is not a list";
}

// A catalog that can't be used ends the run with 4. The file must stay the same byte for byte, and
// the listing must show it alone, so neither an export nor a temporary file was started before the
// check.
void TestGeneratorRun::bad_catalog_writes_nothing() {
  QFETCH(QByteArray, catalog);
  QFETCH(QString, message);
  test::WorkingFolder folder;
  folder.write_catalog(catalog);
  const test::GeneratorRun run = test::run_generator(folder.root(), {"--reuse-json", "--verbose"});
  QCOMPARE(run.exit_code, 4);
  QVERIFY2(run.err.contains(message), qPrintable(run.err));
  QCOMPARE(test::read_file(folder.catalog()), catalog);
  QCOMPARE(cache_listing(folder), QStringList{"music_library.json"});
}

void TestGeneratorRun::odd_records_are_handled_one_by_one() {
  test::WorkingFolder folder;
  const QString odd = "Rock 'n' Roll – Grüße \"live\".flac";
  // QFile::copy doesn't create folders. If the first copy fails because tracks/ is missing, the
  // right side creates it and tries again; the next copy relies on that folder.
  QVERIFY(QFile::copy(audio_.path("loop.flac"), folder.cache() + "/tracks/" + odd) ||
          (QDir().mkpath(folder.cache() + "/tracks") &&
           QFile::copy(audio_.path("loop.flac"), folder.cache() + "/tracks/" + odd)));
  QVERIFY(QFile::copy(audio_.path("not_audio.mp3"), folder.cache() + "/tracks/broken.mp3"));
  QVERIFY(QFile::copy(audio_.path("tone.flac"), folder.root() + "/outside.flac"));
  // One oddity for each entry: a numeric title with keywords as plain text, a file that can't be
  // decoded, a missing file with a length that is no number, a file outside the cache, an entry
  // that is no object, and a record without a path. None of them may stop the others from being
  // handled.
  const QByteArray catalog = R"J({"records": [
    {"track_id": "odd", "title": 17, "keywords": "loop, calm", "local_path": "assets/music_cache/tracks/ODD"},
    {"track_id": "broken", "title": "Broken", "local_path": "assets/music_cache/tracks/broken.mp3"},
    {"track_id": "missing", "title": "Missing", "local_path": "assets/music_cache/tracks/gone.mp3", "duration": "abc"},
    {"track_id": "kept", "title": "Kept", "local_path": "outside.flac", "quality_score": 1},
    "not a record",
    {"title": "No file at all", "curation_status": "favorite"}
  ], "tracks": 6, "zzz_generator_member": {"keep": true}})J";
  // The file name contains double quotes, which must be escaped to keep the JSON valid. The
  // replacement works on a copy because `catalog` is const and replace() changes its object in
  // place.
  folder.write_catalog(QByteArray(catalog).replace("ODD", odd.toUtf8().replace("\"", "\\\"")));
  const test::GeneratorRun run = test::run_generator(folder.root(), {"--reuse-json", "--verbose"});
  QCOMPARE(run.exit_code, 0);
  QVERIFY2(run.out.contains("Broken: failed: not decodable"), qPrintable(run.out));

  const json::Document doc = read_json(folder.catalog());
  const json::Value& records = *json::member(doc, "records");
  QCOMPARE(records.Size(), 6u);
  // The entry that is no object keeps its place, so the indexes below match the order of the list
  // above.
  QVERIFY(records[4].IsString());
  QVERIFY(json::member(doc, "zzz_generator_member")->IsObject());
  QCOMPARE(json::member(doc, "tracks")->GetInt64(), 6);
  const json::Value& loop = records[0];
  QCOMPARE(json::member(loop, "title")->GetInt64(), 17);  // wrong types stay as they are
  QVERIFY(json::member(loop, "technical_loop_candidate")->IsTrue());
  // The path stands in single quotes in a shell command. A quote inside it has to close the
  // string, add an escaped quote and open the string again, so 'n' becomes '\''n'\''.
  QVERIFY(json::text_member(loop, "video_cli").find("/Rock '\\''n'\\'' Roll") !=
          std::string_view::npos);
  QVERIFY(json::text_member(records[1], "analysis_status").starts_with("failed: not decodable"));
  QVERIFY(!json::member(records[2], "analysis_status"));  // no file, nothing to analyse
  QCOMPARE(json::text_member(records[2], "duration"), std::string_view("abc"));
  QCOMPARE(json::member(records[3], "quality_score")->GetInt64(), 1);  // present values are kept
  // The missing value was measured while the score next to it stayed, so the run fills gaps member
  // by member instead of skipping or replacing the whole record.
  QVERIFY(json::member(records[3], "rms_db"));

  const QString html = QString::fromUtf8(test::read_file(folder.cache() + "/music_library.html"));
  // Links are relative to the page and percent-encoded from UTF-8: the quote becomes %27, the dash
  // %E2%80%93 and ü %C3%BC. For the file in the root, the link climbs two levels, out of
  // assets/music_cache.
  QVERIFY(html.contains(
      "\"tracks/Rock%20%27n%27%20Roll%20%E2%80%93%20Gr%C3%BC%C3%9Fe%20%22live%22.flac\""));
  QVERIFY(html.contains("\"../../outside.flac\""));
  // On request the present values are measured again.
  QCOMPARE(test::run_generator(folder.root(), {"--reuse-json", "--reanalyze"}).exit_code, 0);
  // The pointer leads into a temporary document, which lives just until the end of this full
  // expression, so it must not be stored for later use.
  QVERIFY(json::member(read_json(folder.catalog())["records"][3], "quality_score")->GetDouble() >
          1.0);
}

// The test holds the catalog lock while the generator works, as the application does while it
// writes; the generator must merge into the catalog as the application left it.
void TestGeneratorRun::changes_made_during_the_run_survive() {
  test::WorkingFolder folder;
  QDir().mkpath(folder.cache() + "/tracks");
  QVERIFY(QFile::copy(audio_.path("music_192.mp3"), folder.cache() + "/tracks/a.mp3"));
  QVERIFY(QFile::copy(audio_.path("music_64.mp3"), folder.cache() + "/tracks/b.mp3"));
  folder.write_catalog(R"({"records": [
    {"track_id": "a", "title": "A", "local_path": "assets/music_cache/tracks/a.mp3"},
    {"track_id": "b", "title": "B", "local_path": "assets/music_cache/tracks/b.mp3"}], "tracks": 2})");
  // Held through a pointer so that reset() can release the lock in the middle of the test. It is
  // taken before the generator starts, so the generator can't write before the catalog is replaced
  // below.
  auto lock = std::make_unique<CatalogLock>(folder.catalog());
  QVERIFY(lock->acquire(1000));
  QProcess p;
  p.setWorkingDirectory(folder.root());
  p.start(test::generator_path(), {"--reuse-json", "--verbose"});
  // Each read empties the pipe, and the awaited text may arrive in two pieces, so the output is
  // collected over all attempts.
  QString out;
  // The progress lines arrive while the generator still waits for the lock: they are flushed.
  QTRY_VERIFY_WITH_TIMEOUT(
      (out += QString::fromUtf8(p.readAllStandardOutput())).contains("[3/5] Fingerprint groups"),
      60000);
  // The generator has read and analysed the first catalog by now but can't finish, as the lock is
  // still held here.
  QVERIFY(p.state() == QProcess::Running);
  // The new catalog reverses "a" and "b", puts a new record between them, renames one and moves
  // members around. A merge by position would give results to the wrong record; only track_id
  // still connects them.
  folder.write_catalog(R"({"app_member": 1, "records": [
    {"title": "B", "curation_status": "favorite", "track_id": "b", "local_path": "assets/music_cache/tracks/b.mp3"},
    {"track_id": "new", "title": "Imported meanwhile"},
    {"track_id": "a", "title": "A renamed", "local_path": "assets/music_cache/tracks/a.mp3", "user_note": "mine"}],
    "tracks": 3})");
  lock.reset();
  QVERIFY(p.waitForFinished(60000));
  QCOMPARE(p.exitCode(), 0);

  const json::Document doc = read_json(folder.catalog());
  // The first member is still the application's, so the merge edits the document it finds and
  // doesn't rebuild it in an order of its own. The same is checked below for a record.
  QCOMPARE(std::string_view(doc.MemberBegin()->name.GetString()), std::string_view("app_member"));
  const json::Value& r = *json::member(doc, "records");
  QCOMPARE(r.Size(), 3u);
  QCOMPARE(std::string_view(r[0].MemberBegin()->name.GetString()), std::string_view("title"));
  QCOMPARE(json::text_member(r[0], "curation_status"), std::string_view("favorite"));
  QCOMPARE(json::text_member(r[2], "title"), std::string_view("A renamed"));
  QCOMPARE(json::text_member(r[2], "user_note"), std::string_view("mine"));
  QVERIFY(json::member(r[0], "rms_db") && json::member(r[2], "rms_db"));
  // This record appeared after the analysis, so it passes through without analysis values.
  QVERIFY(!json::member(r[1], "analysis_status"));
  // Both encodings of the same music share one group.
  QVERIFY(!json::text_member(r[0], "fingerprint_group").empty());
  QCOMPARE(json::text_member(r[0], "fingerprint_group"),
           json::text_member(r[2], "fingerprint_group"));
  QCOMPARE(json::member(doc, "tracks")->GetInt64(), 3);
  // The exports must come from the merged catalog too, not from the one read at the start.
  QVERIFY(test::read_file(folder.cache() + "/music_library.html").contains("Imported meanwhile"));
}

void TestGeneratorRun::groups_follow_the_catalog_across_runs() {
  test::WorkingFolder folder;
  QDir().mkpath(folder.cache() + "/tracks");
  QVERIFY(QFile::copy(audio_.path("music_192.mp3"), folder.cache() + "/tracks/a.mp3"));
  QVERIFY(QFile::copy(audio_.path("music_64.mp3"), folder.cache() + "/tracks/b.mp3"));
  QVERIFY(QFile::copy(audio_.path("other_music.mp3"), folder.cache() + "/tracks/c.mp3"));
  folder.write_catalog(R"({"records": [
    {"track_id": "a", "local_path": "assets/music_cache/tracks/a.mp3"},
    {"track_id": "b", "local_path": "assets/music_cache/tracks/b.mp3"},
    {"track_id": "c", "local_path": "assets/music_cache/tracks/c.mp3"}]})");
  QCOMPARE(test::run_generator(folder.root(), {"--reuse-json"}).exit_code, 0);
  json::Document doc = read_json(folder.catalog());
  const std::string group(json::text_member(doc["records"][0], "fingerprint_group"));
  // A new group is named after a member's id, here the first record's: "fp-" and the first 8
  // characters of its hash.
  QCOMPARE(group, "fp-" + sha1_prefix16("a").substr(0, 8));
  QCOMPARE(json::text_member(doc["records"][1], "fingerprint_group"), std::string_view(group));
  // A record without a match has no such member at all, rather than an empty text.
  QVERIFY(!json::member(doc["records"][2], "fingerprint_group"));
  // Nothing changed: the grouping is skipped and the names stay.
  const test::GeneratorRun again =
      test::run_generator(folder.root(), {"--reuse-json", "--verbose"});
  QVERIFY(again.out.contains("Fingerprint groups: unchanged"));
  QCOMPARE(json::text_member(read_json(folder.catalog())["records"][1], "fingerprint_group"),
           std::string_view(group));
  // The first member deleted (as the application deletes): the group and its name live on
  // with a new member; then without any match the last one keeps no group.
  QByteArray text = test::read_file(folder.catalog());
  json::parse(text.toStdString(), doc);
  // The list moves up: "b" is now at index 0 and "c" at index 1.
  doc["records"].Erase(doc["records"].Begin());
  // A deep copy of "b", still with its path and analysis values, so it is sure to match. It gets
  // an id of its own and loses the group name, as a newly added record would have none.
  json::Value copy(doc["records"][0], doc.GetAllocator());
  json::set_member(copy, "track_id", json::make_string("b2", doc.GetAllocator()),
                   doc.GetAllocator());
  json::remove_member(copy, "fingerprint_group");
  doc["records"].PushBack(copy, doc.GetAllocator());
  folder.write_catalog(QByteArray::fromStdString(json::dump(doc)));
  QCOMPARE(test::run_generator(folder.root(), {"--reuse-json"}).exit_code, 0);
  doc = read_json(folder.catalog());
  QCOMPARE(json::text_member(doc["records"][0], "fingerprint_group"), std::string_view(group));
  QCOMPARE(json::text_member(doc["records"][2], "fingerprint_group"), std::string_view(group));
  // Removes the copy at index 2. "b" is left with "c", which it doesn't match, so the next run has
  // to take its group away.
  doc["records"].Erase(doc["records"].Begin() + 2);
  folder.write_catalog(QByteArray::fromStdString(json::dump(doc)));
  QCOMPARE(test::run_generator(folder.root(), {"--reuse-json"}).exit_code, 0);
  QVERIFY(!json::member(read_json(folder.catalog())["records"][0], "fingerprint_group"));
}

void TestGeneratorRun::a_killed_run_leaves_every_file_old_or_new() {
  test::WorkingFolder folder;
  // The more records there are, the longer the files take to write, and the likelier a kill falls
  // into the middle of a write.
  constexpr int kRecords = 20000;
  folder.write_catalog(synthetic_catalog(kRecords));
  QElapsedTimer timer;
  timer.start();
  // This full run gives the time to spread the kills over and puts a complete set of files in
  // place. Without it, a run killed early would leave no old exports to find.
  QCOMPARE(test::run_generator(folder.root(), {"--reuse-json"}).exit_code, 0);
  const qint64 full_ms = std::max<qint64>(timer.elapsed(), 50);
  for (int round = 0; round < 8; ++round) {
    QProcess p;
    p.setWorkingDirectory(folder.root());
    p.start(test::generator_path(), {"--reuse-json"});
    QVERIFY(p.waitForStarted());
    // The kills move through the run in ninths, with up to 19 ms added at random. If a full run
    // takes 900 ms, the first round waits 100 to 119 ms and the last 800 to 819 ms.
    QTest::qWait(int(full_ms * (round + 1) / 9 + QRandomGenerator::global()->bounded(20)));
    p.kill();
    p.waitForFinished();
    // The record count is the same before and after a run, so the checks below hold for an old
    // file as well as for a new one and fail only for a partial one.
    const json::Document doc = read_json(folder.catalog());
    QVERIFY2(doc.IsObject() && json::member(doc, "records")->Size() == kRecords,
             "catalog half-written");
    const QString c = folder.cache() + "/";
    const QByteArray html = test::read_file(c + "music_library.html");
    // The closing tag shows that the end of the page is there, the count below that no record in
    // between is missing.
    QVERIFY(html.endsWith("</html>\n"));
    QCOMPARE(html.count("\n[\"neutral\","), kRecords);
    const QByteArray csv = test::read_file(c + "music_library.csv");
    QCOMPARE(csv.count("\r\n"), kRecords + 1);
    // The text list is numbered, so the last number, 20000, is there only if the list was written
    // to its end.
    QVERIFY(test::read_file(c + "music_library.txt")
                .contains(QByteArray(QByteArray::number(kRecords) + ". Stück")));
    // The reader has to go through to the end, since a file that is cut off shows its error only
    // where the text stops.
    QXmlStreamReader xml(test::read_file(c + "music_library.xml"));
    while (!xml.atEnd()) xml.readNext();
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QString integrity;
    QCOMPARE(sqlite_count(c + "music_library.sqlite", &integrity), kRecords);
    QCOMPARE(integrity, QString("ok"));
    QCOMPARE(test::read_file(c + "music_shortlist.csv").count("\r\n"), 51);
  }
}

// A record with every analysis value but no length, as hand-written catalogs have them: the
// next run measures the length and what depends on it, and keeps the other values.
void TestGeneratorRun::a_record_without_its_length_gets_it() {
  test::WorkingFolder folder;
  QDir().mkpath(folder.cache() + "/tracks");
  QVERIFY(QFile::copy(audio_.path("music_192.mp3"), folder.cache() + "/tracks/song.mp3"));
  // The given values are implausible on purpose: whatever comes back changed was measured again,
  // and whatever comes back the same was kept.
  folder.write_catalog(R"({"records": [{"track_id": "hand", "title": "By hand", "license": "CC0",
      "local_path": "assets/music_cache/tracks/song.mp3", "analysis_status": "ok", "rms_db": -99.0,
      "spectral_centroid_hz": 1.0, "spectral_flatness": 0.5, "zero_crossing_rate": 0.1, "energy_variation": 0.2,
      "repeatability_score": 10.0, "quality_score": 12, "quality_reason": "guessed", "long_enough": false}]})");
  const test::GeneratorRun run = test::run_generator(folder.root(), {"--reuse-json"});
  QVERIFY2(run.exit_code == 0, qPrintable(run.err));
  const json::Document doc = read_json(folder.catalog());
  const json::Value& r = (*json::member(doc, "records"))[0];
  QVERIFY(qAbs(json::number(*json::member(r, "duration")).value_or(0) - 40.0) < 0.5);
  // 40 s at 192000 bits per second are 960000 bytes, a little under 1 MB, so 0.5 leaves room for
  // either way of counting.
  QVERIFY(json::number(*json::member(r, "size_mb")).value_or(0) > 0.5);
  QVERIFY(qAbs(json::number(*json::member(r, "bit_rate")).value_or(0) - 192000) < 10000);
  QVERIFY(json::member(r, "long_enough")->GetBool());
  // The fallback equals the old score, so a missing or unreadable number fails here just like an
  // unchanged one.
  QVERIFY(json::number(*json::member(r, "quality_score")).value_or(12) != 12);
  QVERIFY(json::text_member(r, "quality_reason") != "guessed");
  QCOMPARE(json::number(*json::member(r, "rms_db")).value_or(0),
           -99.0);  // not the length's to change
}

// Partial downloads of a killed search and temporary exports of a killed regenerate run; a
// download that is still being written stays.
void TestGeneratorRun::leftovers_of_killed_runs_are_removed() {
  test::WorkingFolder folder;
  const QString tracks = folder.cache() + "/tracks";
  QDir().mkpath(tracks);
  const QString stale = tracks + "/ia_x_12345678.mp3.4242.part";
  const QString fresh = tracks + "/ia_y_12345678.mp3.4243.part";
  test::write_file(stale, "old");
  test::write_file(fresh, "new");
  // Two files with the same kind of name differ only in age: this one is set back an hour, the
  // other was written a moment ago. The file must be open before its time can be set.
  QFile old_file(stale);
  QVERIFY(old_file.open(QIODevice::ReadWrite));
  QVERIFY(old_file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                               QFileDevice::FileModificationTime));
  old_file.close();
  // Temporary names come with and without a number in the middle, and both forms must be
  // recognised. The name has to start with that of an export, so notes.tmp further down stays.
  const QStringList temps = {"music_library.html.4242.tmp", "music_library.csv.tmp",
                             "music_shortlist.csv.77.tmp"};
  for (const QString& t : temps) test::write_file(folder.cache() + "/" + t, "half");
  test::write_file(folder.cache() + "/notes.tmp", "not ours");

  const test::GeneratorRun run = test::run_generator(folder.root(), {"--reuse-json", "--verbose"});
  QCOMPARE(run.exit_code, 0);
  QVERIFY(!QFileInfo::exists(stale));
  QVERIFY(QFileInfo::exists(fresh));
  for (const QString& t : temps)
    QVERIFY2(!QFileInfo::exists(folder.cache() + "/" + t), qPrintable(t));
  QVERIFY(QFileInfo::exists(folder.cache() + "/notes.tmp"));
  // The count covers downloads only; the three temporary exports are removed as well but not
  // included.
  QVERIFY2(run.out.contains("removed 1 partial downloads of earlier runs"), qPrintable(run.out));
}

void TestGeneratorRun::a_run_waits_for_the_catalog_lock() {
  test::WorkingFolder folder;
  folder.write_catalog(synthetic_catalog(3));
  auto lock = std::make_unique<CatalogLock>(folder.catalog());
  // Nobody else knows the folder yet, so the lock must be free at once and needs no waiting time.
  QVERIFY(lock->acquire(0));
  QProcess p;
  p.setWorkingDirectory(folder.root());
  p.start(test::generator_path(), {"--reuse-json", "--verbose"});
  QVERIFY(p.waitForStarted());
  QByteArray out;
  QElapsedTimer timer;
  timer.start();
  // Ends with the message, after 20 s, or when the process stops, so a generator that fails early
  // doesn't use up the whole time.
  while (!out.contains("Waiting for the catalog lock") && timer.elapsed() < 20000 &&
         p.state() == QProcess::Running) {
    p.waitForReadyRead(100);
    out += p.readAllStandardOutput();
  }
  QVERIFY2(out.contains("Waiting for the catalog lock"), out.constData());
  // Released only after the message was seen. Any earlier, the generator might find the lock free
  // and never have to wait.
  lock.reset();
  QVERIFY(p.waitForFinished(60000));
  QCOMPARE(p.exitCode(), 0);
}

// Two runs at once: each writes the catalog and its exports in one piece under the lock, with
// temporary names of its own, so neither reports a failure and nothing is left behind.
void TestGeneratorRun::runs_at_once_all_succeed() {
  test::WorkingFolder folder;
  folder.write_catalog(synthetic_catalog(2000));
  for (int round = 0; round < 6; ++round) {
    QProcess a, b;
    // Both processes are started before either is waited for, otherwise they would run one after
    // the other and never compete for the lock.
    for (QProcess* p : {&a, &b}) {
      p->setWorkingDirectory(folder.root());
      p->start(test::generator_path(), {"--reuse-json"});
    }
    for (QProcess* p : {&a, &b}) {
      QVERIFY(p->waitForFinished(120000));
      const QByteArray err = p->readAllStandardError();
      // Standard error must be empty too, so a run that complains but still ends with 0 fails the
      // test.
      QVERIFY2(p->exitCode() == 0 && err.isEmpty(), err.constData());
    }
  }
  QCOMPARE(QDir(folder.cache()).entryList({"*.tmp"}, QDir::Files), QStringList());
  // 2000 records and the header: the last run to write left a complete file, not a mix of two.
  QCOMPARE(test::read_file(folder.cache() + "/music_library.csv").count("\r\n"), 2001);
}

QTEST_GUILESS_MAIN(TestGeneratorRun)
#include "test_generator_run.moc"
