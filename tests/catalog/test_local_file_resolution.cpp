/*
 * Checks how a record's stored path is turned into a file that is on disk, and how a replacement
 * path reaches the record and the catalog file. Each test sets up its own working folder, parses a
 * record from JSON and resolves it; the result holds a path, whether it exists and whether the
 * record should adopt it. An adopted path goes into the record first and is then written to the
 * catalog, where the record is found by the identity it had before the change. Tests that expect
 * no write compare the catalog byte for byte. The pass cache must not alter a result, only save
 * folder listings.
 */
#include <QtTest>

#include "core/catalog/catalog_store.h"
#include "core/catalog/local_file_resolution.h"
#include "test_support.h"

using namespace sonvale;

namespace {

json::Document rec(const QByteArray& text) { return test::parse_json(text); }

// Built from pointer and length, because a string_view need not end in a null character.
QString text_of(const json::Value& object, const char* key) {
  const std::string_view t = json::text_member(object, key);
  return QString::fromUtf8(t.data(), qsizetype(t.size()));
}

// Files are named relative to the working folder; "dir:" makes a folder.
void make_files(const QString& root, const QStringList& files) {
  for (const QString& f : files) {
    // mid(4) drops the marker, so "dir:tracks/a.mp3" makes a folder called tracks/a.mp3; mkpath
    // creates the parents too.
    if (f.startsWith("dir:"))
      QDir().mkpath(root + "/" + f.mid(4));
    else
      test::write_file(root + "/" + f, "data");
  }
}

// Reads the catalog back from disk, so that checks see what was written and not what a store holds
// in memory. A failure ends the whole run through qFatal, since QVERIFY returns without a value
// and can't be used in a function that returns a document.
json::Document catalog_doc(const test::WorkingFolder& folder) {
  json::Document doc;
  if (json::read_file(folder.catalog(), doc).status != json::ReadStatus::Ok)
    qFatal("catalog unreadable");
  return doc;
}

}  // namespace

// Qt Test runs the private slots in the order declared here; resolution_data() is not a test but
// supplies the rows for resolution().
class TestLocalFileResolution : public QObject {
  Q_OBJECT
 private slots:
  void resolution_data();
  void resolution();
  void candidate_order();
  void no_path_lists_nothing();
  void adopt_and_persist_by_track_id();
  void persist_finds_legacy_hash_of_old_path();
  void persist_without_match_writes_nothing();
  void read_only_catalog_keeps_path_in_memory();
  void worker_resolution_changes_nothing();
  void pass_cache_lists_each_folder_once();
};

// The rows pin down the ranking: the stored file itself, then the paths named in the record, then
// opus variants beside the stored file, then flac variants. adopt is true just where the file
// found is not the one the record names.
void TestLocalFileResolution::resolution_data() {
  QTest::addColumn<QByteArray>("record");
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<QString>("expected");  // relative to the working folder; "" = no path
  QTest::addColumn<bool>("exists");
  QTest::addColumn<bool>("adopt");
  const QByteArray a = R"({"local_path": "tracks/a.mp3"})";
  QTest::newRow("present file") << a << QStringList{"tracks/a.mp3", "tracks/a_sonvale.opus"}
                                << "tracks/a.mp3" << true << false;
  // The files are made in the reverse of the expected order, so creation order can't pass for
  // sorting. "." sorts before "2", which puts a_sonvale.opus first.
  QTest::newRow("opus variants sorted by name")
      << a << QStringList{"tracks/a_sonvale2.opus", "tracks/a_sonvale.opus"}
      << "tracks/a_sonvale.opus" << true << true;
  // By name alone a_sonvale.flac would come first, as "." sorts before "9"; the extension has to
  // outrank the name.
  QTest::newRow("opus before flac")
      << a << QStringList{"tracks/a_sonvale.flac", "tracks/a_sonvale9.opus"}
      << "tracks/a_sonvale9.opus" << true << true;
  QTest::newRow("flac when no opus")
      << a << QStringList{"tracks/a_sonvale.flac"} << "tracks/a_sonvale.flac" << true << true;
  // The blanks around the stored path must be trimmed, or other/c.opus would not be found and the
  // variant beside the track would win.
  QTest::newRow("compression object wins")
      << QByteArray(
             R"({"local_path": "tracks/a.mp3", "compression": {"compressed_path": " other/c.opus "}})")
      << QStringList{"other/c.opus", "tracks/a_sonvale.opus"} << "other/c.opus" << true << true;
  // A path named in the record outranks a variant found by listing, even when the named file is
  // flac and the variant is opus.
  QTest::newRow("target path after a missing compressed path")
      << QByteArray(
             R"({"local_path": "tracks/a.mp3", "compression": {"compressed_path": "gone.opus", "target_path": "t.flac"}})")
      << QStringList{"t.flac", "tracks/a_sonvale.opus"} << "t.flac" << true << true;
  QTest::newRow("older compressed-path field")
      << QByteArray(
             R"({"local_path": "tracks/a.mp3", "compression_compressed_path": "tracks/x.opus"})")
      << QStringList{"tracks/x.opus", "tracks/a_sonvale.opus"} << "tracks/x.opus" << true << true;
  // The variant belongs to b, not a. The stored path still comes back, with exists false, so the
  // caller has a path to work with.
  QTest::newRow("nothing found keeps the expected path")
      << a << QStringList{"tracks/b_sonvale.opus"} << "tracks/a.mp3" << false << false;
  // Each name misses by one thing: a longer stem, an extra ending, the mark in capitals, no mark
  // at all.
  QTest::newRow("other names do not match")
      << a
      << QStringList{"tracks/ab_sonvale.opus", "tracks/a_sonvale.opus.part",
                     "tracks/a_SONVALE.opus", "tracks/a.opus"}
      << "tracks/a.mp3" << false << false;
  QTest::newRow("any characters after the mark") << a << QStringList{"tracks/a_sonvale-128k.opus"}
                                                 << "tracks/a_sonvale-128k.opus" << true << true;
  // Read as a wildcard, "[live]" would stand for one of the letters l, i, v or e: it would match
  // "song l_sonvale.opus" and miss the file that really has the brackets.
  QTest::newRow("brackets in the name are plain characters")
      << QByteArray(R"({"local_path": "tracks/song [live].mp3"})")
      << QStringList{"tracks/song l_sonvale.opus", "tracks/song [live]_sonvale.opus"}
      << "tracks/song [live]_sonvale.opus" << true << true;
  // Opus outranks flac, so the flac file can win only if the folder with the opus name is skipped.
  QTest::newRow("a folder is not a variant")
      << a << QStringList{"dir:tracks/a_sonvale.opus", "tracks/a_sonvale.flac"}
      << "tracks/a_sonvale.flac" << true << true;
  QTest::newRow("a folder is not the file")
      << a << QStringList{"dir:tracks/a.mp3"} << "tracks/a.mp3" << false << false;
  // In the raw string "\\" is a JSON escape for one backslash, so the record holds tracks\a.mp3
  // and must be read as tracks/a.mp3.
  QTest::newRow("Windows separators")
      << QByteArray(R"({"local_path": "tracks\\a.mp3"})") << QStringList{"tracks/a_sonvale.opus"}
      << "tracks/a_sonvale.opus" << true << true;
  QTest::newRow("missing folder") << QByteArray(R"({"local_path": "nowhere/a.mp3"})")
                                  << QStringList{} << "nowhere/a.mp3" << false << false;
  // Files called "5" and "t.flac" exist on purpose: turning the number into text, or taking the
  // first list entry, would find one of them and fail the row.
  QTest::newRow("compression paths of wrong types")
      << QByteArray(
             R"({"local_path": "tracks/a.mp3", "compression": {"compressed_path": 5, "target_path": ["t.flac"]},
                       "compression_compressed_path": {"x": 1}})")
      << QStringList{"t.flac", "5"} << "tracks/a.mp3" << false << false;
  QTest::newRow("compression not an object")
      << QByteArray(R"({"local_path": "tracks/a.mp3", "compression": "t.flac"})")
      << QStringList{"t.flac"} << "tracks/a.mp3" << false << false;
}

// Runs each row twice, without and then with a cache, and expects the same answer. The cache is
// new for each round, so nothing learned in one can help the other.
void TestLocalFileResolution::resolution() {
  QFETCH(QByteArray, record);
  QFETCH(QStringList, files);
  QFETCH(QString, expected);
  QFETCH(bool, exists);
  QFETCH(bool, adopt);
  test::WorkingFolder folder;
  make_files(folder.root(), files);
  const auto r = rec(record);
  const QString want = folder.root() + "/" + expected;
  for (bool cached : {false, true}) {
    FileExistenceCache cache;
    const LocalPathResolution got =
        resolve_record_local_path(r, folder.root(), cached ? &cache : nullptr);
    QCOMPARE(got.path, want);
    QCOMPARE(got.exists, exists);
    QCOMPARE(got.adopt, adopt);
    // The cache records an adoption only when it took part: one entry for a cached row that
    // adopts, none otherwise.
    QCOMPARE(cache.take_adoptions().size(), std::size_t(cached && adopt ? 1 : 0));
    // The repair's dry run finds the same variant, without looking at the expected file.
    const QString variant = find_local_path_variant(r, folder.root(), cached ? &cache : nullptr);
    // Compared for adopting rows only. In the "present file" row the search may name
    // a_sonvale.opus, although the resolution rightly stays with a.mp3.
    if (adopt) QCOMPARE(variant, want);
  }
}

// Candidates are listed whether or not they exist: the three paths named in the record have no
// file here. The stored path itself is not among them.
void TestLocalFileResolution::candidate_order() {
  test::WorkingFolder folder;
  make_files(folder.root(),
             {"tracks/a_sonvale_b.flac", "tracks/a_sonvale_a.flac", "tracks/a_sonvale.opus",
              "tracks/a_sonvaleé.opus", "tracks/a_sonvaleZ.opus"});
  const auto r = rec(
      R"({"local_path": "tracks/a.mp3", "compression": {"compressed_path": "/abs/c.opus", "target_path": "t.opus"},
                         "compression_compressed_path": "old.opus"})");
  const QString root = folder.root();
  // The absolute path stays as it is, while relative ones get the root in front. Variants sort by
  // character code, not by language rules: "." before "Z" before "é", where a dictionary order
  // would put é before Z.
  const QStringList expected = {"/abs/c.opus",
                                root + "/t.opus",
                                root + "/old.opus",
                                root + "/tracks/a_sonvale.opus",
                                root + "/tracks/a_sonvaleZ.opus",
                                root + "/tracks/a_sonvaleé.opus",
                                root + "/tracks/a_sonvale_a.flac",
                                root + "/tracks/a_sonvale_b.flac"};
  QCOMPARE(local_path_candidates(r, root), expected);
  FileExistenceCache cache;
  QCOMPARE(local_path_candidates(r, root, &cache), expected);
}

// An empty stored path gives no folder to search, so nothing may be listed, adopted or written.
void TestLocalFileResolution::no_path_lists_nothing() {
  test::WorkingFolder folder;
  folder.write_catalog(R"({"records": [{"title": "x"}]})");
  const QByteArray before = test::read_file(folder.catalog());
  json::Document r = rec(R"({"title": "x", "local_path": ""})");
  FileExistenceCache cache;
  const LocalPathResolution got = resolve_record_local_path(r, folder.root(), &cache);
  QVERIFY(got.path.isEmpty());
  QVERIFY(!got.exists);
  QCOMPARE(cache.folders_listed(), 0);
  CatalogStore store(folder.catalog());
  QVERIFY(resolve_and_adopt_local_path(r, folder.root(), r.GetAllocator(), store).isEmpty());
  QCOMPARE(test::read_file(folder.catalog()), before);
}

// Takes the whole way in one call: find the variant, change the record, write the catalog. The ids
// have blanks on both sides, and the matching record comes second, so a write to the first one
// would show.
void TestLocalFileResolution::adopt_and_persist_by_track_id() {
  test::WorkingFolder folder;
  make_files(folder.root(), {"assets/music_cache/tracks/a_sonvale.opus",
                             "assets/music_cache/tracks/a_sonvale2.opus"});
  // "extra" and "generator_member" are unknown to the record in memory; they show that the write
  // changes the path and leaves the other contents standing.
  folder.write_catalog(R"({"records": [{"track_id": "other", "local_path": "x.mp3"},
                                       {"track_id": " t1 ", "local_path": "assets/music_cache/tracks/a.mp3", "extra": [1, 2]}],
                           "tracks": 2, "generator_member": {"kept": true}})");
  json::Document r =
      rec(R"({"track_id": " t1 ", "local_path": "assets/music_cache/tracks/a.mp3"})");
  CatalogStore store(folder.catalog());
  const QString path = resolve_and_adopt_local_path(r, folder.root(), r.GetAllocator(), store);
  const QString want = folder.root() + "/assets/music_cache/tracks/a_sonvale.opus";
  QCOMPARE(path, want);
  // The call returns an absolute path, but the record and the catalog store it relative to the
  // root.
  QCOMPARE(text_of(r, "local_path"), QString("assets/music_cache/tracks/a_sonvale.opus"));
  const json::Document doc = catalog_doc(folder);
  QCOMPARE(text_of(doc["records"][1], "local_path"),
           QString("assets/music_cache/tracks/a_sonvale.opus"));
  QCOMPARE(text_of(doc["records"][0], "local_path"), QString("x.mp3"));
  QVERIFY(doc["records"][1]["extra"].IsArray());
  QVERIFY(doc["generator_member"]["kept"].GetBool());
  const QDateTime edit =
      QDateTime::fromString(text_of(doc, "last_gui_edit"), "yyyy-MM-dd HH:mm:ss");
  // Needed before the next check: secsTo() gives 0 for an invalid date, which would pass as less
  // than 60 seconds.
  QVERIFY(edit.isValid());
  QVERIFY(qAbs(edit.secsTo(QDateTime::currentDateTime())) < 60);
  // The next resolution finds the file directly.
  const LocalPathResolution again = resolve_record_local_path(r, folder.root());
  QCOMPARE(again.path, want);
  QVERIFY(!again.adopt);
}

// Without a track id the identity is a hash that includes the path, so adopting a path changes it.
// The catalog still holds the old path and can be searched only with the old identity.
void TestLocalFileResolution::persist_finds_legacy_hash_of_old_path() {
  test::WorkingFolder folder;
  make_files(folder.root(), {"tracks/a_sonvale.opus"});
  // Both records share the title, so a match on the title would hit the first one, b.mp3, and fail
  // the checks below.
  folder.write_catalog(R"({"records": [{"local_path": "tracks/b.mp3", "title": "Song"},
                                       {"local_path": "tracks/a.mp3", "title": "Song"}]})");
  json::Document r =
      rec(R"({"local_path": "tracks/a.mp3", "title": "Song", "license_risk": "in memory only"})");
  const LocalPathResolution found = resolve_record_local_path(r, folder.root());
  QVERIFY(found.adopt);
  // Returns the identity from before the change. It must be kept for the write, as it can't be
  // worked out from r afterwards.
  const std::string before =
      adopt_record_local_path(r, found.path, folder.root(), r.GetAllocator());
  QVERIFY(before != record_identity(r));  // the legacy hash moved with the path
  CatalogStore store(folder.catalog());
  QCOMPARE(persist_record_path_update(store, before, r).status, PathUpdateStatus::Written);
  const json::Document doc = catalog_doc(folder);
  QCOMPARE(text_of(doc["records"][0], "local_path"), QString("tracks/b.mp3"));
  QCOMPARE(text_of(doc["records"][1], "local_path"), QString("tracks/a_sonvale.opus"));
  // Only the path is carried over; a member that exists just in memory must not leak into the
  // catalog.
  QVERIFY(!json::member(doc["records"][1], "license_risk"));
}

// Two outcomes are kept apart: NoMatch when the catalog was read but has no such record, Failed
// when there is no catalog to read.
void TestLocalFileResolution::persist_without_match_writes_nothing() {
  test::WorkingFolder folder;
  folder.write_catalog(R"({"records": [{"track_id": "a", "local_path": "x.mp3"}]})");
  const QByteArray before = test::read_file(folder.catalog());
  const auto r = rec(R"({"track_id": "b", "local_path": "y.opus"})");
  CatalogStore store(folder.catalog());
  QCOMPARE(persist_record_path_update(store, "b", r).status, PathUpdateStatus::NoMatch);
  QCOMPARE(test::read_file(folder.catalog()), before);
  CatalogStore missing(folder.root() + "/nothing.json");
  QCOMPARE(persist_record_path_update(missing, "b", r).status, PathUpdateStatus::Failed);
}

// A catalog that can't be written must not cost the user the file: the path is still returned and
// set in the record, while the bytes on disk stay the same.
void TestLocalFileResolution::read_only_catalog_keeps_path_in_memory() {
  test::WorkingFolder folder;
  make_files(folder.root(), {"tracks/a_sonvale.opus"});
  folder.write_catalog(R"({"records": [{"track_id": "t", "local_path": "tracks/a.mp3"}]})");
  const QByteArray before = test::read_file(folder.catalog());
  QVERIFY(QFile::setPermissions(folder.catalog(), QFile::ReadOwner | QFile::ReadUser));
  json::Document r = rec(R"({"track_id": "t", "local_path": "tracks/a.mp3"})");
  CatalogStore store(folder.catalog());
  const QString path = resolve_and_adopt_local_path(r, folder.root(), r.GetAllocator(), store);
  QCOMPARE(path, folder.root() + "/tracks/a_sonvale.opus");
  QCOMPARE(text_of(r, "local_path"), QString("tracks/a_sonvale.opus"));
  QCOMPARE(test::read_file(folder.catalog()), before);
  QFile::setPermissions(folder.catalog(), QFile::ReadOwner | QFile::WriteOwner);
}

// A worker resolves and hands the path over; the record and the file stay as they were.
void TestLocalFileResolution::worker_resolution_changes_nothing() {
  test::WorkingFolder folder;
  make_files(folder.root(), {"tracks/a_sonvale.opus"});
  folder.write_catalog(R"({"records": [{"track_id": "t", "local_path": "tracks/a.mp3"}]})");
  const QByteArray before = test::read_file(folder.catalog());
  const auto r = rec(R"({"track_id": "t", "local_path": "tracks/a.mp3"})");
  const std::string dump_before = json::dump(r);
  LocalPathResolution found;
  // The lambda writes to found by reference, so found may be read only after wait() reports that
  // the thread has ended.
  QThread* worker = QThread::create([&] { found = resolve_record_local_path(r, folder.root()); });
  worker->start();
  QVERIFY(worker->wait(10000));
  delete worker;
  QVERIFY(found.adopt);
  QCOMPARE(json::dump(r), dump_before);
  QCOMPARE(test::read_file(folder.catalog()), before);
}

// One refresh pass over many records whose files are missing lists their folder once.
void TestLocalFileResolution::pass_cache_lists_each_folder_once() {
  test::WorkingFolder folder;
  const int kRecords = 10000;
  make_files(folder.root(), {"tracks/keep.mp3"});
  // These names match no record; they just make the folder large enough for a listing to cost
  // something.
  for (int i = 0; i < 300; ++i) make_files(folder.root(), {QString("tracks/other%1.mp3").arg(i)});
  json::Document doc(rapidjson::kArrayType);
  // Taken by reference, because the values must be allocated from the document that will own them.
  // AddMember and PushBack then move them in without copying.
  auto& a = doc.GetAllocator();
  for (int i = 0; i < kRecords; ++i) {
    json::Value r(rapidjson::kObjectType);
    r.AddMember("local_path",
                json::make_string(QString("tracks/gone%1.mp3").arg(i).toStdString(), a), a);
    doc.PushBack(r, a);
  }
  QElapsedTimer timer;
  timer.start();
  FileExistenceCache cache;
  int missing = 0;
  for (const auto& r : doc.GetArray())
    missing += !resolve_record_local_path(r, folder.root(), &cache).exists;
  const qint64 cached_ms = timer.elapsed();
  QCOMPARE(missing, kRecords);
  QCOMPARE(cache.folders_listed(), 1);
  // Without the cache every resolution lists the folder; a tenth of the records shows the cost.
  timer.restart();
  // Resolves 1000 of the 10000 records again and counts each missing one down, which leaves 9000.
  // The time is multiplied by ten to estimate a full pass.
  for (int i = 0; i < kRecords / 10; ++i)
    missing -= !resolve_record_local_path(doc[i], folder.root()).exists;
  const qint64 direct_ms = timer.elapsed() * 10;
  QCOMPARE(missing, kRecords - kRecords / 10);
  // The times are only printed and not checked, so a slow machine can't fail the test.
  qInfo("%d missing files: %lld ms with the pass cache, about %lld ms listing every time", kRecords,
        cached_ms, direct_ms);
}

QTEST_GUILESS_MAIN(TestLocalFileResolution)
#include "test_local_file_resolution.moc"
