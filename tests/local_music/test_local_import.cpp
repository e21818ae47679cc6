// Import of found files: signature, known keys (also paths the catalog stores relative), the
// preview's classification, the copy rules, and the append to a fresh read of the catalog.
#include <QtTest>

#include "core/foundation/paths.h"
#include "core/local_music/local_import.h"
#include "scan_tree.h"
#include "test_support.h"

using namespace sonvale;

namespace {

// Joins status and reason, as in "duplicate:selection", or gives the status alone, as in "new".
// One comparison then covers the class, the reason and the order of the rows.
QStringList statuses(const ImportPreview& preview) {
  QStringList out;
  for (const PreviewRow& row : preview.rows)
    out << QString::fromStdString(row.status + (row.reason.empty() ? "" : ":" + row.reason));
  return out;
}

}  // namespace

// Every test starts from a fresh working folder with one record in its catalog. The tests follow
// an import from its signature through preview and copy to the append, then cover repeated,
// failing and concurrent imports. Source files are made in a second folder outside the working
// one.
class TestLocalImport : public QObject {
  Q_OBJECT
  std::unique_ptr<test::WorkingFolder> work_;
  QTemporaryDir outside_;

  // Asks for the paths at each call, because init() configures them anew for every test.
  ImportPlaces places() const {
    const auto p = paths();
    return {p->JSON_PATH, p->ROOT, p->CACHE_DIR, p->tracks_dir()};
  }
  QString outside(const QString& name) const { return outside_.filePath(name); }
  // Reads the file again at each call, so a test sees what is on disk and not an earlier state.
  // Keep the document in a variable when values from it are used in later statements.
  json::Document catalog() const { return test::parse_json(test::read_file(work_->catalog())); }

 private slots:
  // Runs before every test and every data row. The folder has to exist before the paths are
  // configured from it, and the catalog is written into it after that.
  void init() {
    work_ = std::make_unique<test::WorkingFolder>();
    configure_paths(work_->root());
    // The record names three files by relative path, in three different fields. The extra
    // "generator" member shows later whether an import keeps fields it does not use itself.
    work_->write_catalog(
        "{\"records\": [{\"track_id\": \"net-1\", \"title\": \"Net\", "
        "\"local_path\": \"assets/music_cache/tracks/net.mp3\", "
        "\"preview_path\": \"assets/music_cache/previews/net_preview.ogg\", "
        "\"compression\": {\"original_path\": \"assets/music_cache/tracks/net_original.wav\"}}], "
        "\"tracks\": 1, \"generator\": \"kept\"}");
    test::make_tree(work_->cache(),
                    {"tracks/net.mp3", "previews/net_preview.ogg", "tracks/net_original.wav"});
    // The outside folder lives as long as the test class, so files of the previous test are
    // removed here; otherwise they could show up in the next one.
    for (const QString& name : QDir(outside_.path()).entryList(QDir::Files | QDir::NoDotAndDotDot))
      QFile::remove(outside(name));
  }

  void signature_folds_case_and_follows_size() {
    // "ß" folds to "ss", so "Straße" and "STRASSE" must give one signature. Plain lower-casing
    // would keep them apart. One byte more in size is enough for a different signature.
    const std::string a = local_signature("/Music/Straße.mp3", 10);
    QCOMPARE(a.size(), std::size_t(20));
    QCOMPARE(local_signature("/music/STRASSE.MP3", 10), a);
    QVERIFY(local_signature("/Music/Straße.mp3", 11) != a);
  }

  void files_the_catalog_owns_are_known_when_the_working_folder_is_scanned() {
    // The catalog stores these relative; the scan finds them by absolute path.
    const QString cache = work_->cache();
    // The three paths stand for local_path, preview_path and compression.original_path; each alone
    // must make its file known.
    const ImportPreview preview =
        preview_local_music({cache + "/tracks/net.mp3", cache + "/previews/net_preview.ogg",
                             cache + "/tracks/net_original.wav"},
                            work_->catalog(), work_->root());
    QCOMPARE(statuses(preview), QStringList({"known:catalog", "known:catalog", "known:catalog"}));
  }

  void preview_classifies_in_order() {
    test::make_tree(outside_.path(), {"a.mp3", "b.flac", "notes.txt", "gone.mp3"});
    // The link resolves to a.mp3, which is already in the selection, so it counts as a duplicate
    // although its name is different.
    QVERIFY(QFile::link(outside("a.mp3"), outside("same.mp3")));
    QFile::remove(outside("gone.mp3"));  // deleted between the scan and the import
    // The rows come back in the order of the paths. A text file and a deleted file are both
    // "invalid:type", while the empty path is "invalid:resolve". The second a.mp3 is a duplicate
    // because the first one was taken as new.
    const ImportPreview preview = preview_local_music(
        {outside("a.mp3"), outside("b.flac"), outside("a.mp3"), outside("same.mp3"),
         outside("notes.txt"), outside("gone.mp3"), "", work_->cache() + "/tracks/net.mp3"},
        work_->catalog(), work_->root());
    QCOMPARE(statuses(preview),
             QStringList({"new", "new", "duplicate:selection", "duplicate:selection",
                          "invalid:type", "invalid:type", "invalid:resolve", "known:catalog"}));
    // The counts add up to the eight paths given: 2 + 2 + 3 + 1.
    QCOMPARE(preview.counts.at("new"), 2);
    QCOMPARE(preview.counts.at("duplicate"), 2);
    QCOMPARE(preview.counts.at("invalid"), 3);
    QCOMPARE(preview.counts.at("known"), 1);
    QCOMPARE(preview_status_text("duplicate", "de"), QStringLiteral("doppelt"));
  }

  void import_copies_builds_records_and_appends() {
    test::make_tree(outside_.path(), {"Song.MP3", "a.b.mp3"}, QByteArray(2048, 'a'));
    {
      // Setting the time needs an open file, and the inner block closes it again before the import
      // reads it.
      QFile song(outside("Song.MP3"));
      QVERIFY(song.open(QIODevice::ReadWrite));
      QVERIFY(song.setFileTime(QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9)),
                               QFileDevice::FileModificationTime));
    }
    // Three paths give four calls: 0 at the start and then 1, 2 and 3, so the repeated file is
    // counted as progress too.
    std::vector<int> ticks;
    const auto counts =
        import_local_music({outside("Song.MP3"), outside("a.b.mp3"), outside("Song.MP3")}, places(),
                           "de", [&](int done, int, const QString&) { ticks.push_back(done); });
    QVERIFY2(counts, counts ? "" : qPrintable(counts.error()));
    QCOMPARE(counts->added, 2);
    QCOMPARE(counts->known, 1);  // the same file again later in the list
    QCOMPARE(ticks, (std::vector<int>{0, 1, 2, 3}));

    const json::Document doc = catalog();
    // The one record from init() plus the two added; "tracks" has to follow to 3.
    QCOMPARE(doc["records"].Size(), 3u);
    QCOMPARE(doc["tracks"].GetInt(), 3);
    QCOMPARE(json::text_member(doc, "generator"), std::string_view("kept"));
    // 19 characters is the length of a time such as "2026-01-02 03:04:05"; the value itself
    // depends on the clock.
    QCOMPARE(json::text_member(doc, "last_local_scan_import").size(), std::size_t(19));
    // New records are appended, so index 0 is still net-1 and the first import stands at 1.
    const json::Value& song = doc["records"][1];
    // Computed again from the same path, this gives the expected id, URL and signature without
    // fixed values that would depend on the temporary folder.
    const auto file = local_music_file(outside("Song.MP3"));
    QVERIFY(file);
    QCOMPARE(json::text_member(song, "track_id"), std::string_view(file->track_id));
    QCOMPARE(json::text_member(song, "title"), std::string_view("Song"));
    QCOMPARE(json::text_member(song, "creator"), std::string_view("Local file"));
    QCOMPARE(json::text_member(song, "source"), std::string_view("Local scan"));
    QCOMPARE(json::text_member(song, "license_notice"),
             std::string_view("Lokale Datei: Lizenz bitte pruefen."));
    QCOMPARE(json::text_member(song, "download_url"), std::string_view(file->url.toStdString()));
    QCOMPARE(json::text_member(song, "page_url"), std::string_view(file->url.toStdString()));
    // The copy is named after the signature and not the title, its ending is lower-cased from
    // "MP3", and the catalog stores the path relative to the working folder.
    const std::string stored = "assets/music_cache/tracks/local_" + file->signature + ".mp3";
    QCOMPARE(json::text_member(song, "local_path"), std::string_view(stored));
    QCOMPARE(json::text_member(song, "original_source_path"),
             std::string_view(file->path.toStdString()));
    QCOMPARE(song["keywords"][0].GetString(), "local-scan");
    QVERIFY(song["is_new"].GetBool());
    // 2048 bytes are about 0.002 MB, which the record holds as 0.0.
    QCOMPARE(song["size_mb"].GetDouble(), 0.0);
    // Only the last ending is cut off: "a.b.mp3" becomes "a.b".
    QCOMPARE(json::text_member(doc["records"][2], "title"), std::string_view("a.b"));
    const QFileInfo copy(work_->root() + "/" + QString::fromStdString(stored));
    QVERIFY(copy.isFile());
    // The copy keeps the source's modification time instead of the time of the import.
    QCOMPARE(copy.lastModified(), QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9)));
    // The snapshot before the write and the log line after it.
    QCOMPARE(QDir(paths()->snapshot_dir()).entryList({"*local_scan*.zip"}).size(), 1);
    QVERIFY(test::read_file(paths()->APP_LOG_PATH)
                .contains("Lokale Musik importiert: 2 neu, 1 bekannt"));
    // No temporary copy stays behind.
    QCOMPARE(QDir(paths()->tracks_dir())
                 .entryList({".local_import_*"}, QDir::Hidden | QDir::Files)
                 .size(),
             0);
  }

  void importing_again_adds_nothing_and_writes_nothing() {
    test::make_tree(outside_.path(), {"x.ogg"});
    QVERIFY(import_local_music({outside("x.ogg")}, places(), "en"));
    // Taken after the first import. The byte comparison further down therefore also fails if a
    // repeated import only renewed the import time.
    const QByteArray before = test::read_file(work_->catalog());
    const ImportPreview preview =
        preview_local_music({outside("x.ogg")}, work_->catalog(), work_->root());
    QCOMPARE(statuses(preview), QStringList{"known:catalog"});
    const auto again = import_local_music({outside("x.ogg")}, places(), "en");
    QCOMPARE(again->added, 0);
    QCOMPARE(again->known, 1);
    QCOMPARE(test::read_file(work_->catalog()), before);
    // Grown since: a new signature, still known through its original path.
    test::make_tree(outside_.path(), {"x.ogg"}, "much longer audio");
    QCOMPARE(statuses(preview_local_music({outside("x.ogg")}, work_->catalog(), work_->root())),
             QStringList{"known:catalog"});
  }

  void copy_names_data() {
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("copied");
    QTest::newRow("free name") << QByteArray() << "" << true;
    // "other" and the source's "audio" are both 5 bytes long, so the size alone decides that the
    // existing file is reused. "longer content" has 14 bytes, which leads to the "_2" name.
    QTest::newRow("same size reused") << QByteArray("other") << "" << false;
    QTest::newRow("other size counted") << QByteArray("longer content") << "_2" << true;
  }
  void copy_names() {
    QFETCH(QByteArray, existing);
    QFETCH(QString, suffix);
    QFETCH(bool, copied);
    test::make_tree(outside_.path(), {"Song.MP3"}, "audio");
    const auto file = local_music_file(outside("Song.MP3"));
    const QString tracks = paths()->tracks_dir();
    const QString base = tracks + "/local_" + QString::fromStdString(file->signature);
    if (!existing.isEmpty()) test::write_file(base + ".mp3", existing);
    const auto stored = store_local_file(*file, tracks);
    QVERIFY(stored);
    QCOMPARE(stored->stored_path, base + suffix + ".mp3");
    QCOMPARE(stored->copied, copied);
    // When the existing file is reused its content has to stay "other"; the source must not be
    // written over it.
    QCOMPARE(test::read_file(stored->stored_path), copied ? QByteArray("audio") : existing);
  }

  void a_file_inside_the_cache_is_used_in_place() {
    test::make_tree(work_->cache(), {"tracks/mine.opus"});
    const auto counts = import_local_music({work_->cache() + "/tracks/mine.opus"}, places(), "en");
    QCOMPARE(counts->added, 1);
    QCOMPARE(json::text_member(catalog()["records"][1], "local_path"),
             std::string_view("assets/music_cache/tracks/mine.opus"));
    // No file with the "local_" prefix means that no second copy was made of a file already in the
    // cache.
    QCOMPARE(QDir(paths()->tracks_dir()).entryList({"local_*"}).size(), 0);
  }

  void a_failed_copy_leaves_no_file_and_the_catalog_unchanged() {
    test::make_tree(outside_.path(), {"big.wav"}, QByteArray(3 << 20, 'w'));
    const QByteArray before = test::read_file(work_->catalog());
    // The source has 3 MiB and the hook refuses once 1 MiB is written, so the copy breaks off with
    // part of the data on disk.
    set_local_copy_fault([](qint64 written) { return written < (1 << 20); });
    const auto counts = import_local_music({outside("big.wav")}, places(), "en");
    // Cleared before the checks, because a failing check leaves the function at once and the hook
    // would stay set for the tests after it.
    set_local_copy_fault({});
    QVERIFY(!counts);
    QVERIFY(counts.error().contains("No space left"));
    // Hidden files are listed too, so a temporary copy left behind would be counted. Of the three
    // files made in init() one is a preview and lies in another folder.
    QCOMPARE(QDir(paths()->tracks_dir()).entryList(QDir::Files | QDir::Hidden).size(),
             3 - 1);  // net.mp3, net_original.wav
    QCOMPARE(test::read_file(work_->catalog()), before);
  }

  void a_missing_catalog_is_reported() {
    QFile::remove(work_->catalog());
    test::make_tree(outside_.path(), {"a.mp3"});
    const auto counts = import_local_music({outside("a.mp3")}, places(), "en");
    QVERIFY(!counts);
    QCOMPARE(counts.error(), "JSON not found:\n" + work_->catalog());
  }

  // An import has two steps: prepare works on the files, append writes the records. The catalog
  // can change between them, so what is known has to be decided again at the append.
  void the_append_reads_the_catalog_afresh() {
    test::make_tree(outside_.path(), {"a.mp3", "b.mp3"});
    const auto prepared =
        prepare_local_import({outside("a.mp3"), outside("b.mp3")}, places(), "en");
    QCOMPARE(prepared->files.size(), std::size_t(2));
    // Meanwhile a generator run wrote the catalog: one record of its own, and one for b.mp3.
    const auto b = local_music_file(outside("b.mp3"));
    work_->write_catalog(
        "{\"records\": [{\"track_id\": \"net-1\"}, {\"track_id\": \"gen-2\"}, {\"track_id\": \"" +
        QByteArray::fromStdString(b->track_id) + "\"}], \"tracks\": 3}");
    CatalogStore store(work_->catalog());
    const auto counts = append_local_imports(*prepared, store, work_->root(), "en");
    // Both files were new when prepared. Now b.mp3 is known by its track_id, so only a.mp3 is
    // added and the three records become four, with gen-2 still in its place.
    QCOMPARE(counts->added, 1);
    QCOMPARE(counts->known, 1);
    const json::Document doc = catalog();
    QCOMPARE(doc["records"].Size(), 4u);
    QCOMPARE(json::text_member(doc["records"][1], "track_id"), std::string_view("gen-2"));
    QCOMPARE(doc["tracks"].GetInt(), 4);
  }
};

QTEST_GUILESS_MAIN(TestLocalImport)
#include "test_local_import.moc"
