/*
 * Checks how records missing from the current catalog are found in backup archives and other
 * installations, and how they are merged back. RecoveryFolder writes the current catalog and
 * builds archives with fixed modification times, since the order of the sources depends on them.
 * find() compares the sources with the records that the catalog on disk holds at that moment, so a
 * test can rewrite the file between two searches. A finding carries the entries and source labels
 * that merge_recovered_entries takes, and that call checks the entries against the file once more.
 */
#include <QtTest>

#include "core/catalog/catalog_store.h"
#include "core/foundation/paths.h"
#include "core/safety/recovery.h"
#include "core/safety/zip_archive.h"
#include "test_support.h"

using namespace sonvale;

namespace {

// The strings are joined as they are, so a test can pass any JSON text as an entry. "tracks" is
// the number of strings; an empty list gives an empty catalog with 0.
QByteArray catalog_of(const QStringList& records) {
  return "{\"records\": [" + records.join(", ").toUtf8() +
         "], \"tracks\": " + QByteArray::number(records.size()) + "}";
}

// `extra` is raw JSON put in after a comma, such as "is_new": false. Every record has the same
// creator, so two records with equal titles match by title and creator whatever their ids are.
QString rec(const QString& id, const QString& title, const QString& extra = {}) {
  return QStringLiteral(R"({"track_id": "%1", "title": "%2", "creator": "Someone"%3})")
      .arg(id, title, extra.isEmpty() ? QString() : ", " + extra);
}

void set_mtime(const QString& path, const QDateTime& time) {
  QFile f(path);
  // Opened for reading and writing because the time is set through the open file and the content
  // must not be truncated. A failed QVERIFY leaves only this helper; the calling test goes on.
  QVERIFY(f.open(QIODevice::ReadWrite));
  QVERIFY(f.setFileTime(time, QFileDevice::FileModificationTime));
}

// Whole seconds, so the time compares equal after a trip through the file system.
const QDateTime kBase(QDate(2026, 5, 1), QTime(10, 0, 0));

// The current working folder, with archives below its backups folder and a second working
// folder standing for another installation.
struct RecoveryFolder {
  test::WorkingFolder wf;
  // Only `wf` is configured as the current folder; this one becomes a source when its root is
  // passed to find().
  test::WorkingFolder other;
  std::shared_ptr<const PathGlobals> at;

  explicit RecoveryFolder(const QStringList& current) {
    configure_paths(wf.root());
    at = paths();
    test::write_file(at->JSON_PATH, catalog_of(current));
  }
  // A libzip archive holding `catalog` as its catalog member, modified `minutes` after kBase.
  QString archive(const QString& relative, const QByteArray& catalog, int minutes) {
    const QString member = wf.root() + "/member_" + QString::number(minutes) + ".json";
    test::write_file(member, catalog);
    const QString path = at->BACKUP_DIR + '/' + relative;
    // `relative` may name a subfolder, such as snapshots/, that does not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const auto written = write_zip_archive(path, {{member, "music_library.json"}});
    // QVERIFY returns without a value and so cannot be used in a function that returns one; qFatal
    // ends the run instead.
    if (!written) qFatal("%s", qPrintable(written.error()));
    QFile::remove(member);
    // Has to follow the writing, which would set the current time again. With minutes = 2 the
    // archive is dated 10:02:00.
    set_mtime(path, kBase.addSecs(minutes * 60));
    return path;
  }
  // Reads the catalog from disk at each call, so changes to it count from the next find() on.
  AliasSet known() const {
    CatalogLoad load = load_catalog(at->JSON_PATH);
    return alias_set(load.catalog.records);
  }
  // Without roots, only the archives below the backups folder are searched.
  RecoveryFinding find(const QStringList& roots = {}) const {
    auto found = recovery_records_from_sources(*at, known(), roots);
    if (!found) qFatal("%s", qPrintable(found.error()));
    return std::move(*found);
  }
};

// `entries` can be unset when nothing was found; the result is then an empty list.
QStringList titles(const RecoveryFinding& f) {
  QStringList out;
  if (f.entries)
    for (const auto& e : f.entries->GetArray())
      out << QString::fromStdString(record_value(e, "title"));
  return out;
}

const json::Value& entry(const RecoveryFinding& f, int i) {
  // The cast picks the index overload of rapidjson, as a plain 0 could also be taken for a null
  // pointer. The reference points into the finding, which has to outlive it.
  return (*f.entries)[rapidjson::SizeType(i)];
}

}  // namespace

class TestRecovery : public QObject {
  Q_OBJECT
 private slots:
  void nothing_to_recover();
  void missing_entries_from_archives_newest_first();
  void entries_taken_over_get_is_new_and_added_at();
  void unreadable_archives_are_skipped();
  void other_installation_files_are_carried_over();
  void current_catalog_and_duplicate_roots_are_no_source();
  void alias_index_spares_known_archives();
  void merge_appends_once();
  void default_installation_roots_on_this_system();
};

void TestRecovery::nothing_to_recover() {
  RecoveryFolder f({rec("a", "A")});
  // The root given is the current folder itself, whose catalog must not be offered as a source for
  // its own recovery.
  const RecoveryFinding found = f.find({f.wf.root()});
  QCOMPARE(found.size(), 0);
  QVERIFY(found.source_labels.isEmpty());
  QVERIFY(found.source_rows.empty());
}

void TestRecovery::missing_entries_from_archives_newest_first() {
  RecoveryFolder f({rec("a", "A"), rec("known_by_title", "Same Title")});
  const QString older =
      f.archive("sonvale_backup_1.zip", catalog_of({rec("b", "B old"), rec("c", "C")}), 1);
  const QString newer =
      f.archive("snapshots/catalog_2_builder.zip",
                catalog_of({rec("a", "A"), rec("b", "B new"), rec("other_id", "Same Title")}), 2);
  const RecoveryFinding found = f.find();
  // "b" comes from the newer archive; the record that matches a loaded one by title and
  // creator under another id is not offered.
  QCOMPARE(titles(found), (QStringList{"B new", "C"}));
  // The number in a label is what the source contributes, not what it holds. The newer archive
  // holds three records, but "a" is known by id and "other_id" by title and creator, which leaves
  // 1. The older one holds two, but "b" was already taken from the newer one, which leaves 1 as
  // well.
  QCOMPARE(found.source_labels, (QStringList{"1: " + newer, "1: " + older}));
  QCOMPARE(found.source_rows.size(), std::size_t(2));
  // The rows, in contrast to the labels, give the number of records in the archive.
  QCOMPARE(found.source_rows[0].count, 3);
  QCOMPARE(found.source_rows[0].path, newer);
  QCOMPARE(found.source_rows[0].modified, kBase.addSecs(120).toString("yyyy-MM-dd HH:mm:ss"));
  QCOMPARE(found.source_rows[1].count, 2);
}

void TestRecovery::entries_taken_over_get_is_new_and_added_at() {
  RecoveryFolder f({rec("a", "A")});
  f.archive("b.zip",
            catalog_of({rec("old_flag", "Kept flag",
                            R"("is_new": false, "local_path": "tracks/none.ogg")"),
                        rec("no_flag", "New flag", R"("added_at": "2025-01-02 03:04:05")")}),
            1);
  const RecoveryFinding found = f.find();
  QCOMPARE(found.size(), 2);
  // A flag that is present is kept even when false, while a missing one becomes true. In the same
  // way a missing "added_at" is filled in and an existing one stays.
  QVERIFY(entry(found, 0)["is_new"].IsFalse());
  QVERIFY(!json::text_member(entry(found, 0), "added_at").empty());
  // No such file exists here, and the path is still handed on unchanged.
  QCOMPARE(json::text_member(entry(found, 0), "local_path"), std::string_view("tracks/none.ogg"));
  QVERIFY(entry(found, 1)["is_new"].IsTrue());
  QCOMPARE(json::text_member(entry(found, 1), "added_at"), std::string_view("2025-01-02 03:04:05"));
}

void TestRecovery::unreadable_archives_are_skipped() {
  RecoveryFolder f({rec("a", "A")});
  test::write_file(f.at->BACKUP_DIR + "/broken.zip", "no archive");
  // Newer than good.zip, so the search meets it first and has to go on after failing to parse it.
  f.archive("not_json.zip", "not json", 3);
  const QString member = f.wf.root() + "/x.txt";
  test::write_file(member, "text");
  // A valid archive, but without a member named music_library.json.
  QVERIFY(write_zip_archive(f.at->BACKUP_DIR + "/no_catalog.zip", {{member, "readme.txt"}}));
  const QString good = f.archive("good.zip", catalog_of({rec("z", "Z")}), 1);
  const RecoveryFinding found = f.find();
  QCOMPARE(titles(found), QStringList{"Z"});
  QCOMPARE(found.source_rows.size(), std::size_t(1));
  QCOMPARE(found.source_rows[0].path, good);
}

void TestRecovery::other_installation_files_are_carried_over() {
  RecoveryFolder f({rec("a", "A")});
  const QString there = f.other.root() + "/music";
  test::write_file(there + "/song.ogg", "song from the other installation");
  // Nine bytes, as many as the "SAME SIZE" written below, but with other content. This shows that
  // a file of the same name and size is reused without comparing bytes.
  test::write_file(there + "/same.ogg", "same size");
  test::write_file(there + "/here.ogg", "the other installation's copy");
  // Set to a known time so that the copy can be checked for keeping it.
  set_mtime(there + "/song.ogg", kBase);
  test::write_file(f.other.catalog(),
                   catalog_of({rec("s", "Song", R"("local_path": "music/song.ogg")"),
                               rec("m", "Same", R"("local_path": "music\\same.ogg")"),
                               rec("h", "Here", R"("local_path": "music/here.ogg")"),
                               rec("n", "No file", R"("local_path": "music/gone.ogg")")}));
  // Here: a different song.ogg and song_2.ogg, a same.ogg of the same size, the entry's own file.
  test::write_file(f.at->tracks_dir() + "/song.ogg", "another song");
  // The source has 32 bytes, song.ogg here has 12 and this file 15. Neither can pass for the same
  // song, so the copy has to move on to song_3.ogg.
  test::write_file(f.at->tracks_dir() + "/song_2.ogg", "yet another one");
  test::write_file(f.at->tracks_dir() + "/same.ogg", "SAME SIZE");
  // Lies at the same relative path as in the other installation, so the entry already works here:
  // its path stays and nothing is copied.
  test::write_file(f.wf.root() + "/music/here.ogg", "already here");
  const RecoveryFinding found = f.find({f.other.root()});
  QCOMPARE(titles(found), (QStringList{"Song", "Same", "Here", "No file"}));
  // All four entries count, including the one whose file is gone: a missing file does not keep a
  // record from being recovered.
  QCOMPARE(found.source_labels, QStringList{"4: " + resolve_path(f.other.catalog())});
  QCOMPARE(json::text_member(entry(found, 0), "local_path"),
           std::string_view("assets/music_cache/tracks/song_3.ogg"));
  QCOMPARE(test::read_file(f.at->tracks_dir() + "/song_3.ogg"),
           QByteArray("song from the other installation"));
  QCOMPARE(QFileInfo(f.at->tracks_dir() + "/song_3.ogg").lastModified(), kBase);
  QCOMPARE(json::text_member(entry(found, 1), "local_path"),
           std::string_view("assets/music_cache/tracks/same.ogg"));
  QCOMPARE(test::read_file(f.at->tracks_dir() + "/same.ogg"), QByteArray("SAME SIZE"));  // reused
  QCOMPARE(json::text_member(entry(found, 2), "local_path"), std::string_view("music/here.ogg"));
  QVERIFY(!QFileInfo::exists(f.at->tracks_dir() + "/here.ogg"));
  QCOMPARE(json::text_member(entry(found, 3), "local_path"), std::string_view("music/gone.ogg"));
  // No partly written copy may stay behind. QDir::Hidden is needed to list names that start with a
  // dot.
  QVERIFY(QDir(f.at->tracks_dir()).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
  // A second search reuses the copy instead of making song_4.
  const RecoveryFinding again = f.find({f.other.root()});
  // Nothing was merged, so "s" is still missing and is handled again. This time song_3.ogg has the
  // 32 bytes of the source and is taken as it is.
  QCOMPARE(json::text_member(entry(again, 0), "local_path"),
           std::string_view("assets/music_cache/tracks/song_3.ogg"));
  QVERIFY(!QFileInfo::exists(f.at->tracks_dir() + "/song_4.ogg"));
}

void TestRecovery::current_catalog_and_duplicate_roots_are_no_source() {
  RecoveryFolder f({rec("a", "A")});
  test::write_file(f.other.catalog(), catalog_of({rec("o", "O")}));
  // Of the four roots one remains: the first holds the current catalog, the third is the second
  // spelled with "/.", and the last does not exist.
  const QStringList roots{f.wf.root(), f.other.root(), f.other.root() + "/.",
                          f.wf.root() + "/missing"};
  const auto sources = recovery_source_files(*f.at, roots);
  QCOMPARE(sources.size(), std::size_t(1));
  QCOMPARE(sources[0].label, resolve_path(f.other.catalog()));
  QCOMPARE(sources[0].root, resolve_path(f.other.root()));
}

// After the first check, archives whose path, size and time are unchanged are not read again.
void TestRecovery::alias_index_spares_known_archives() {
  RecoveryFolder f({rec("a", "A")});
  const QString kept = f.archive("one.zip", catalog_of({rec("a", "A"), rec("b", "B")}), 1);
  // This first search reads the archive and writes the index that the later steps rely on.
  QCOMPARE(titles(f.find()), QStringList{"B"});
  QVERIFY(QFileInfo::exists(recovery_index_path(f.at->BACKUP_DIR)));
  // The catalog gets "b"; the archive is replaced by bytes of the same size and time that no
  // reader could parse: the index still knows its two records.
  test::write_file(f.at->JSON_PATH, catalog_of({rec("a", "A"), rec("b", "B")}));
  // Size and time have to match the index entry exactly, so the size is read before the file is
  // overwritten and the time is put back to one minute after kBase, as archive() had set it.
  const qint64 size = QFileInfo(kept).size();
  test::write_file(kept, QByteArray(size, 'x'));
  set_mtime(kept, kBase.addSecs(60));
  const QString fresh = f.archive("two.zip", catalog_of({rec("c", "C")}), 2);
  RecoveryFinding found = f.find();
  QCOMPARE(titles(found), QStringList{"C"});
  // The old archive is listed although it offers nothing new, since both its records are in the
  // catalog now.
  QCOMPARE(found.source_rows.size(), std::size_t(2));
  QCOMPARE(found.source_rows[0].path, kept);
  QCOMPARE(found.source_rows[0].count, 2);
  // Touching the archive makes it read again: now it is unreadable and drops out.
  set_mtime(kept, kBase.addSecs(600));
  // The time now differs from the one in the index, so the archive is opened, and its bytes are no
  // zip file.
  found = f.find();
  QCOMPARE(found.source_rows.size(), std::size_t(1));
  QCOMPARE(found.source_rows[0].path, fresh);
  // A damaged index is rebuilt.
  test::write_file(recovery_index_path(f.at->BACKUP_DIR),
                   "{\"version\": 1, \"alias_lists\": [], \"sources\": [{\"path\": \"x\", "
                   "\"runs\": [[5, 9]]}]}");
  // The index written above has a run but an empty list of aliases. The search must not use it or
  // fail on it; it has to find "C" as before.
  QCOMPARE(titles(f.find()), QStringList{"C"});
}

void TestRecovery::merge_appends_once() {
  RecoveryFolder f({rec("a", "A")});
  const QString archive = f.archive("b.zip", catalog_of({rec("b", "B"), rec("c", "C")}), 1);
  const RecoveryFinding found = f.find();
  QCOMPARE(found.size(), 2);
  CatalogStore store(f.at->JSON_PATH);
  // A search adds "c" meanwhile, under another id but with the same title and creator.
  test::write_file(f.at->JSON_PATH, catalog_of({rec("a", "A"), rec("c-new-id", "C")}));
  // The entries were found before "c" came in under its new id, so only the check against the file
  // as it is now keeps a second "C" out.
  const auto merged = merge_recovered_entries(*found.entries, found.source_labels, *f.at, store);
  QVERIFY2(merged.has_value(), qPrintable(merged ? QString() : merged.error()));
  QCOMPARE(merged->added, 1);
  QCOMPARE(merged->total, 3);
  json::Document doc = test::parse_json(test::read_file(f.at->JSON_PATH));
  QCOMPARE(doc["records"].Size(), 3u);
  // Recovered entries go to the end, after the records already in the file.
  QCOMPARE(json::text_member(doc["records"][2], "title"), std::string_view("B"));
  QCOMPARE(*json::number(doc["tracks"]), 3.0);
  QCOMPARE(*json::number(doc["catalog_recovery"]["added"]), 1.0);
  // The label still says 2, the number from the search, although the merge added just 1.
  QCOMPARE(json::text(doc["catalog_recovery"]["sources"][0]),
           QString("2: " + archive).toStdString());
  QVERIFY(QString::fromUtf8(test::read_file(f.at->APP_LOG_PATH))
              .contains(" | Katalog-Rettung: 2: " + archive));
  // The same merge again (a second review window) appends nothing and leaves the file alone.
  const QByteArray before = test::read_file(f.at->JSON_PATH);
  const auto again = merge_recovered_entries(*found.entries, found.source_labels, *f.at, store);
  QVERIFY(again.has_value());
  QCOMPARE(again->added, 0);
  QCOMPARE(again->total, 3);
  // Equal bytes show that a merge without new entries does not even rewrite the file.
  QCOMPARE(test::read_file(f.at->JSON_PATH), before);
  // An unreadable catalog is a failure.
  test::write_file(f.at->JSON_PATH, "{");
  // Entries must not be written into a catalog that cannot be read, as that would replace whatever
  // it still holds.
  QVERIFY(!merge_recovered_entries(*found.entries, found.source_labels, *f.at, store).has_value());
}

void TestRecovery::default_installation_roots_on_this_system() {
  RecoveryFolder f({});
  const QStringList roots = default_installation_roots(*f.at);
  // The list keeps its three places even if two of them name the same folder;
  // recovery_source_files drops such repeats.
  QCOMPARE(roots.size(), 3);
  QVERIFY2(roots[0].endsWith("/Sonvale"), qPrintable(roots[0]));
  QCOMPARE(roots[1], f.at->APP_DIR);
  QCOMPARE(roots[2], QDir::currentPath());
}

QTEST_GUILESS_MAIN(TestRecovery)
#include "test_recovery.moc"
