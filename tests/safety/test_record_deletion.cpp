/*
 * Runs delete_records on real files and checks what is left on disk. Each test builds a
 * DeletionFolder, which points the global paths at its own folder and fills it with a catalog,
 * curation marks, cached files and links. targets() turns ids into DeletionTarget values by
 * loading that catalog, so a test has to call it before it damages or removes the file. The
 * deletion then goes through a CatalogStore on the same path, and the checks read the catalog, the
 * curation file and the cache again instead of relying on the returned counts alone.
 */
#include <QtTest>

#include "core/catalog/catalog_store.h"
#include "core/catalog/curation_store.h"
#include "core/foundation/paths.h"
#include "core/safety/record_deletion.h"
#include "test_support.h"

using namespace sonvale;

namespace {

// A working folder with files inside and outside the cache, links between them, and records
// that name them in the ways catalogs do.
struct DeletionFolder {
  test::WorkingFolder wf;
  std::shared_ptr<const PathGlobals> at;
  QString outside;  // a folder next to the working folder's cache, not inside it

  // configure_paths has to come before paths(), because every later file name is built from the
  // values in `at`.
  DeletionFolder() {
    configure_paths(wf.root());
    at = paths();
    outside = wf.root() + "/outside";
    for (const char* f :
         {"tracks/a.ogg", "previews/a.png", "tracks/shared.ogg", "tracks/own_b.ogg"})
      test::write_file(at->CACHE_DIR + '/' + f, f);
    test::write_file(outside + "/e.ogg", "outside");
    test::write_file(outside + "/g.ogg", "outside");
    // The two links cross the cache border in opposite directions: link_out.ogg lies in the cache
    // but leads outside, while link_in.ogg lies outside but leads to own_b.ogg in the cache.
    QFile::link(outside + "/e.ogg", at->CACHE_DIR + "/tracks/link_out.ogg");
    QFile::link(at->CACHE_DIR + "/tracks/own_b.ogg", outside + "/link_in.ogg");
    const QString shared_abs = at->CACHE_DIR + "/tracks/shared.ogg";
    // The list has seven entries but six records, as one entry is a plain string, and "tracks"
    // counts all seven. "a" occurs twice, the second time without paths. %1 becomes the absolute
    // path of shared.ogg and %2 the outside folder, both filled in one pass. The doubled
    // backslashes of "b" are JSON escapes, so its path holds single ones.
    test::write_file(at->JSON_PATH, QStringLiteral(R"({"generator": "x", "records": [
      {"track_id": "a", "title": "A", "local_path": "assets/music_cache/tracks/a.ogg", "preview_path": "assets/music_cache/previews/a.png"},
      {"track_id": "b", "title": "B", "local_path": "assets\\music_cache\\tracks\\shared.ogg", "preview_path": "%2/link_in.ogg"},
      {"track_id": "c", "title": "C", "local_path": "%1"},
      "not a record",
      {"track_id": "a", "title": "A again"},
      {"track_id": "e", "title": "E", "local_path": "%2/e.ogg", "preview_path": "assets/music_cache/tracks/link_out.ogg"},
      {"track_id": "g", "title": "G", "local_path": "assets/music_cache/../../outside/g.ogg", "preview_path": "  "}
    ], "tracks": 7})")
                                        .arg(shared_abs, outside)
                                        .toUtf8());
    CurationStore curation;
    // "e" and "g" get no mark, so a deletion also meets selected records without a curation entry.
    for (const char* id : {"a", "b", "c"}) {
      json::Document r = test::parse_json(QByteArray(R"({"track_id": ")") + id + R"("})");
      curation.set_entry(
          id, make_curation_entry(r, kFavorite, "2026-01-01 00:00:00", r.GetAllocator()));
    }
    QVERIFY(save_curation_data(curation, at->CURATION_PATH));
  }

  // Gives one target per id, in the order of `ids`. The break stops at the first match, so "a"
  // yields the record with the two paths and not "A again". An id that the catalog lacks adds
  // nothing.
  std::vector<DeletionTarget> targets(const QStringList& ids) const {
    CatalogLoad load = load_catalog(at->JSON_PATH);
    std::vector<DeletionTarget> out;
    for (const QString& id : ids)
      for (const Record* r : load.catalog.records)
        if (record_identity(*r) == id.toStdString()) {
          out.push_back(deletion_target(*r));
          break;
        }
    return out;
  }

  // Loads the file anew on each call. The string entry does not show up here, because it is not
  // among the loaded records.
  QStringList catalog_titles() const {
    CatalogLoad load = load_catalog(at->JSON_PATH);
    QStringList titles;
    for (const Record* r : load.catalog.records)
      titles << QString::fromStdString(record_value(*r, "title"));
    return titles;
  }
};

}  // namespace

class TestRecordDeletion : public QObject {
  Q_OBJECT
 private slots:
  void entries_only_leaves_files_and_curation();
  void with_files_deletes_only_safe_unshared_files();
  void unreadable_catalog_changes_nothing_data();
  void unreadable_catalog_changes_nothing();
  void record_gone_from_catalog_still_counts_as_selected();
};

void TestRecordDeletion::entries_only_leaves_files_and_curation() {
  DeletionFolder f;
  const QByteArray curation = test::read_file(f.at->CURATION_PATH);
  CatalogStore store(f.at->JSON_PATH);
  const auto outcome = delete_records(f.targets({"a", "b"}), false, *f.at, store);
  // error() may be called only when there is no value, and the message argument may be evaluated
  // even if the check passes, hence the condition.
  QVERIFY2(outcome.has_value(), qPrintable(outcome ? QString() : outcome.error()));
  QCOMPARE(outcome->records_removed, 3);  // the unselected duplicate of "a" goes as well
  QCOMPARE(f.catalog_titles(), (QStringList{"C", "E", "G"}));
  QVERIFY(QFileInfo::exists(f.at->CACHE_DIR + "/tracks/a.ogg"));
  QVERIFY(QFileInfo::exists(f.at->CACHE_DIR + "/previews/a.png"));
  // Compared byte for byte: without file deletion the marks of "a" and "b" stay too.
  QCOMPARE(test::read_file(f.at->CURATION_PATH), curation);
  // The rest of the catalog survives: other members, the entry that is no record, the count.
  json::Document doc = test::parse_json(test::read_file(f.at->JSON_PATH));
  QCOMPARE(json::text_member(doc, "generator"), std::string_view("x"));
  // Seven entries less "A", "A again" and "B" leave C, the string, E and G, so the string moves up
  // to index 1.
  QCOMPARE(doc["records"].Size(), 4u);
  QVERIFY(doc["records"][1].IsString());
  // The count follows the length of the list, string included: there are three records left, but
  // the value is 4.
  QCOMPARE(*json::number(doc["tracks"]), 4.0);
  QVERIFY(json::member(doc, "last_gui_edit"));
}

void TestRecordDeletion::with_files_deletes_only_safe_unshared_files() {
  DeletionFolder f;
  CatalogStore store(f.at->JSON_PATH);
  // Everything but "c" is selected, so "c" alone can protect a file.
  const auto outcome = delete_records(f.targets({"a", "b", "e", "g"}), true, *f.at, store);
  QVERIFY2(outcome.has_value(), qPrintable(outcome ? QString() : outcome.error()));
  QCOMPARE(f.catalog_titles(), QStringList{"C"});
  // Inside the cache and named by no kept record: gone, also through a link from outside.
  QVERIFY(!QFileInfo::exists(f.at->CACHE_DIR + "/tracks/a.ogg"));
  QVERIFY(!QFileInfo::exists(f.at->CACHE_DIR + "/previews/a.png"));
  // "b" reaches this file only through link_in.ogg, so the link has to be resolved before the path
  // is compared with the cache folder.
  QVERIFY(!QFileInfo::exists(f.at->CACHE_DIR + "/tracks/own_b.ogg"));
  // The kept record "c" names the shared file by another spelling of its path.
  QVERIFY(QFileInfo::exists(f.at->CACHE_DIR + "/tracks/shared.ogg"));
  // Outside the cache, directly, through a link inside the cache, or through "..": left alone.
  QCOMPARE(test::read_file(f.outside + "/e.ogg"), QByteArray("outside"));
  // The path of "g" starts with the cache folder, but its two ".." climb back to the working
  // folder, so comparing the unresolved text would take it for a cached file.
  QCOMPARE(test::read_file(f.outside + "/g.ogg"), QByteArray("outside"));
  QVERIFY(QFileInfo(f.at->CACHE_DIR + "/tracks/link_out.ogg").isSymLink());
  // The three are a.ogg, a.png and own_b.ogg. Files that are spared count neither as removed nor
  // as errors.
  QCOMPARE(outcome->files_removed, 3);
  QVERIFY(outcome->file_errors.isEmpty());
  // Curation entries of the deleted records go; the kept record's mark stays.
  const CurationStore curation = load_curation_data(f.at->CURATION_PATH);
  QVERIFY(!curation.entry("a"));
  QVERIFY(!curation.entry("b"));
  QVERIFY(curation.entry("c"));
}

void TestRecordDeletion::unreadable_catalog_changes_nothing_data() {
  QTest::addColumn<QByteArray>("catalog");
  QTest::newRow("not JSON") << QByteArray("{\"records\": [");
  QTest::newRow("records not a list") << QByteArray(R"({"records": {"a": 1}})");
  // The empty array marks the row in which the test removes the catalog file.
  QTest::newRow("missing") << QByteArray();
}

void TestRecordDeletion::unreadable_catalog_changes_nothing() {
  QFETCH(QByteArray, catalog);
  DeletionFolder f;
  // Taken while the catalog is still readable; afterwards there would be no targets, and the test
  // would prove nothing.
  const auto targets = f.targets({"a", "b"});
  if (catalog.isEmpty())
    QFile::remove(f.at->JSON_PATH);
  else
    test::write_file(f.at->JSON_PATH, catalog);
  const QByteArray curation = test::read_file(f.at->CURATION_PATH);
  CatalogStore store(f.at->JSON_PATH);
  // File deletion is switched on, so a deletion that touched files before reading the catalog
  // would show below.
  const auto outcome = delete_records(targets, true, *f.at, store);
  QVERIFY(!outcome.has_value());
  QVERIFY(!outcome.error().isEmpty());
  QCOMPARE(test::read_file(f.at->JSON_PATH), catalog);
  QCOMPARE(test::read_file(f.at->CURATION_PATH), curation);
  QVERIFY(QFileInfo::exists(f.at->CACHE_DIR + "/tracks/a.ogg"));
  QVERIFY(QFileInfo::exists(f.at->CACHE_DIR + "/tracks/own_b.ogg"));
}

void TestRecordDeletion::record_gone_from_catalog_still_counts_as_selected() {
  DeletionFolder f;
  auto targets = f.targets({"a"});
  // A copy of a real target, changed to an identity that no record has, as if the record had
  // vanished after it was selected.
  DeletionTarget ghost = targets[0];
  ghost.identity = "not in the file";
  ghost.local_path = "assets/music_cache/tracks/shared.ogg";  // still named by "b" and "c"
  // Cleared so that previews/a.png is no candidate and shared.ogg is the only file in question.
  ghost.preview_path.clear();
  CatalogStore store(f.at->JSON_PATH);
  const auto outcome = delete_records({ghost}, true, *f.at, store);
  QVERIFY(outcome.has_value());
  // A target without a matching record is no failure; it just removes nothing.
  QCOMPARE(outcome->records_removed, 0);
  QVERIFY(QFileInfo::exists(f.at->CACHE_DIR + "/tracks/shared.ogg"));
}

// The tests need no windows, so this main sets up an application object without a GUI. The moc
// file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRecordDeletion)
#include "test_record_deletion.moc"
