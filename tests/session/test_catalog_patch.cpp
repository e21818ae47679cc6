// A reload that takes in only the records a rewrite changed: the file streamed entry by entry,
// each record compared with the digest of what the file said before, the changed records put in
// place of the old ones at the same address, and the whole read whenever a patch would not be
// exact.
#include <QtTest>

#include "core/catalog/record_digest.h"
#include "core/foundation/paths.h"
#include "core/scoring/runtime_fields.h"
#include "core/session/catalog_patch.h"
#include "test_support.h"

using namespace sonvale;

namespace {

// The tests edit this text with replace(), which does nothing when the searched piece is not
// found. A change of spacing or spelling here can therefore turn a rewritten catalog into an
// unchanged one. Note that t1 has a real as duration, t2 an integer and t3 none.
const QByteArray kCatalog = R"({
  "records": [
    {"track_id": "t1", "title": "Alpha", "creator": "Ann", "source": "Archive A", "duration": 30.0},
    {"track_id": "t2", "title": "Beta", "creator": "Bob", "source": "Bureau B", "duration": 12},
    {"track_id": "t3", "title": "Gamma", "creator": "Cid", "source": "Club C", "curation_status": "favorite"}
  ],
  "tracks": 3,
  "last_output_refresh": "2026-01-01 10:00:00"
})";

// The same catalog written compactly, as another writer would.
QByteArray compact(const QByteArray& text) {
  // Parsing and dumping again changes the bytes but not the records, which is what a reload must
  // be able to tell apart.
  const json::Document doc = test::parse_json(text);
  return QByteArray::fromStdString(json::dump_compact(doc));
}

// A session and table as the window holds them after reading the folder's catalog, sorted by
// `sort_key`.
struct Loaded {
  // Members are destroyed in reverse order: the table, which holds pointers to the session's
  // records, goes before the session, and the folder with the files goes last.
  test::WorkingFolder folder;
  Session session;
  TableState table;

  // The order matters: the catalog is written and the paths are set before inputs() asks for them,
  // and the sort key is in the table before inputs() passes it on. The table then starts with a
  // valid order, so a test can see whether a patch breaks it.
  explicit Loaded(const QByteArray& catalog, const char* sort_key = "title") {
    folder.write_catalog(catalog);
    configure_paths(folder.root());
    table.sort_key = sort_key;
    PreparedCatalog p = prepare_catalog(inputs());
    session.adopt_catalog(std::move(p.load.catalog), std::move(p.curation), std::move(p.keys),
                          std::move(p.identity_index));
    table.search_index = std::move(p.search_index);
    // These are pointers to the records of the catalog the session has just adopted. The catalog
    // is moved and not copied, so that table and session speak of the same records.
    table.sorted_records = std::move(p.sorted_records);
    table.sort_keys = std::move(p.sort_keys);
    table.sorted_records_valid = true;
  }
  // Used for the first read and for later patches alike, so that between the two nothing but the
  // files on disk can differ.
  CatalogReadInputs inputs() const {
    const auto at = paths();
    return {at->JSON_PATH, at->CURATION_PATH, at->ROOT, "en", "general", {}, table.sort_key, false};
  }
  TableContext cells() const {
    return TableContext::make("en", "general", {}, paths()->ROOT, &session.curation(),
                              &session.record_keys(), nullptr);
  }
  // Overwrites the catalog on disk and compares it with the digests the session holds. Session and
  // table stay as they are until apply_catalog_patch. An empty optional means that the whole
  // catalog has to be read, not that nothing changed.
  std::optional<CatalogPatch> patch_after(const QByteArray& rewritten) {
    folder.write_catalog(rewritten);
    return prepare_catalog_patch(inputs(), session.catalog().digests);
  }
};

// The identities depend on the index alone: prefixes "a" and "b" give the same id0, id1 and so on
// with other titles. Two such catalogs differ in each record without a changed identity.
QByteArray many_records(int count, const char* title_prefix) {
  QByteArray text = R"({"records": [)";
  for (int i = 0; i < count; ++i)
    text += QByteArray(i ? "," : "") + R"({"track_id": "id)" + QByteArray::number(i) +
            R"(", "title": ")" + title_prefix + QByteArray::number(i) + R"("})";
  return text + "]}";
}

}  // namespace

// The data slots feed rows to the tests of the same name. The first tests cover the reading of the
// file and the digests; those after them go through Loaded and cover the patch that is built on
// both.
class TestCatalogPatch : public QObject {
  Q_OBJECT
 private slots:
  void streamed_entries_and_the_rest();
  void stream_stops_and_refuses_data();
  void stream_stops_and_refuses();
  void digest_follows_the_file_not_its_layout_data();
  void digest_follows_the_file_not_its_layout();
  void a_changed_field_patches_that_record_in_place();
  void an_unchanged_file_patches_nothing();
  void whole_read_when_the_patch_would_not_be_exact_data();
  void whole_read_when_the_patch_would_not_be_exact();
  void a_changed_identity_is_refused_in_memory();
  void a_moved_sort_key_invalidates_the_order();
  void a_renamed_file_takes_the_whole_read();
};

void TestCatalogPatch::streamed_entries_and_the_rest() {
  test::WorkingFolder folder;
  // The second number is the largest that fits 64 unsigned bits, and the third fits no built-in
  // integer. Neither may pass through a double, which would round it. Members stand on both sides
  // of the array to show that the rest of the root survives.
  folder.write_catalog(R"({"before": {"a": [1, 2.5, "x"]}, "records": [{"k": 1, "n": {"m": [true]}},
    {"k": 18446744073709551615}, {"k": 123456789012345678901234567890}], "after": null})");
  json::Document rest;
  std::vector<std::string> seen;
  const std::array<const char*, 1> extra{"added"};
  const json::ReadResult read =
      json::read_object_entries(folder.catalog(), "records", rest,
                                [&](json::Value& entry) {
                                  // The entry is turned into text inside the callback, so the test
                                  // keeps no reference to it after the call.
                                  seen.push_back(json::dump_compact(entry));
                                  return true;
                                },
                                {.record_placeholders = extra});
  QCOMPARE(read.status, json::ReadStatus::Ok);
  // Each entry whole, exact numbers and in-memory placeholders as a whole read gives them.
  QCOMPARE(seen,
           (std::vector<std::string>{R"({"k":1,"n":{"m":[true]},"added":null})",
                                     R"({"k":18446744073709551615,"added":null})",
                                     R"({"k":123456789012345678901234567890,"added":null})"}));
  // The remainder keeps `records` as an empty array in its old place between the other members,
  // which gives the caller the spot where the entries belong.
  QCOMPARE(json::dump_compact(rest), std::string(R"({"before":{"a":[1,2.5,"x"]},"records":[],)"
                                                 R"("after":null})"));
}

void TestCatalogPatch::stream_stops_and_refuses_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<int>("stop_after");  // entries the sink takes before it refuses; -1: never
  QTest::addColumn<int>("status");
  // The statuses travel as int, a type that QtTest columns take without the enum being registered.
  const int ok = int(json::ReadStatus::Ok), invalid = int(json::ReadStatus::Invalid);
  // With a limit of 1 the first entry is taken and the second refused. A refusal by the sink ends
  // the read as invalid, just like broken text.
  QTest::newRow("sink refuses") << QByteArray(R"({"records": [{}, {}, {}]})") << 1 << invalid;
  QTest::newRow("root is a list") << QByteArray(R"([{"records": []}])") << -1 << invalid;
  QTest::newRow("root is a number") << QByteArray("5") << -1 << invalid;
  QTest::newRow("broken text") << QByteArray(R"({"records": [{"a": }]})") << -1 << invalid;
  // The escape is half of a surrogate pair without its partner. It is well formed as an escape but
  // stands for no character, so the read refuses it.
  QTest::newRow("lone surrogate") << QByteArray(R"({"records": [{"a": "\ud800"}]})") << -1
                                  << invalid;
  // A root object without the array is no error: the read ends well and the sink has nothing to
  // take.
  QTest::newRow("no such array") << QByteArray(R"({"other": [1]})") << -1 << ok;
}

void TestCatalogPatch::stream_stops_and_refuses() {
  QFETCH(QByteArray, text);
  QFETCH(int, stop_after);
  QFETCH(int, status);
  test::WorkingFolder folder;
  folder.write_catalog(text);
  json::Document rest;
  int taken = 0;
  // With -1 the first test already decides and the counter stays untouched. With 1 the calls
  // compare 0 < 1 and then 1 < 1, so the second entry is refused.
  const json::ReadResult read = json::read_object_entries(
      folder.catalog(), "records", rest,
      [&](json::Value&) { return stop_after < 0 || taken++ < stop_after; });
  QCOMPARE(int(read.status), status);
  // A failed read leaves an empty object, never the members read up to the failure, so a caller
  // cannot mistake half a root for a whole one.
  if (read.status != json::ReadStatus::Ok) QVERIFY(rest.IsObject() && rest.MemberCount() == 0);
  // A file that is not there has its own status, apart from a file that cannot be read as a
  // catalog.
  QCOMPARE(json::read_object_entries(folder.catalog() + ".none", "records", rest,
                                     [](json::Value&) { return true; })
               .status,
           json::ReadStatus::Missing);
}

void TestCatalogPatch::digest_follows_the_file_not_its_layout_data() {
  QTest::addColumn<QByteArray>("rewritten");
  QTest::addColumn<bool>("same");
  const QByteArray base = R"({"records": [{"a": 1, "b": "x", "c": [1.5, null]}]})";
  QTest::newRow("same text") << base << true;
  QTest::newRow("compact layout") << compact(base) << true;
  QTest::newRow("escaped letter")
      << QByteArray(R"({"records": [{"a": 1, "b": "\u0078", "c": [1.5, null]}]})") << true;
  QTest::newRow("other text") << QByteArray(
                                     R"({"records": [{"a": 1, "b": "y", "c": [1.5, null]}]})")
                              << false;
  // 1 and 1.0 are equal in value but differ in type, and the digest tells them apart.
  QTest::newRow("integer as real")
      << QByteArray(R"({"records": [{"a": 1.0, "b": "x", "c": [1.5, null]}]})") << false;
  // The order of the members counts as well. At worst this patches a record that means the same,
  // which costs work but loses nothing.
  QTest::newRow("members swapped")
      << QByteArray(R"({"records": [{"b": "x", "a": 1, "c": [1.5, null]}]})") << false;
  QTest::newRow("null to false") << QByteArray(
                                        R"({"records": [{"a": 1, "b": "x", "c": [1.5, false]}]})")
                                 << false;
  // Name and value joined give "bx" in both cases, "b" with "x" and "bx" with an empty text. The
  // digest must mark where one ends and the other begins, or this change would go unnoticed.
  QTest::newRow("text moved between members")
      << QByteArray(R"({"records": [{"a": 1, "bx": "", "c": [1.5, null]}]})") << false;
}

// The digest of the record read whole (at load) against the same record streamed (at reload).
void TestCatalogPatch::digest_follows_the_file_not_its_layout() {
  QFETCH(QByteArray, rewritten);
  QFETCH(bool, same);
  test::WorkingFolder folder;
  folder.write_catalog(R"({"records": [{"a": 1, "b": "x", "c": [1.5, null]}]})");
  // Both ways of reading get the same list of in-memory members. Otherwise one record would carry
  // placeholders that the other lacks, and the comparison would not be about the file.
  const CatalogLoad load = load_catalog(folder.catalog(), kInMemoryMembers);
  QVERIFY(load.ok());
  const std::uint64_t before = digest_catalog(load.catalog)->records.at(0);
  folder.write_catalog(rewritten);
  json::Document rest;
  std::vector<std::uint64_t> after;
  QCOMPARE(json::read_object_entries(folder.catalog(), "records", rest,
                                     [&](json::Value& e) {
                                       after.push_back(value_digest(e));
                                       return true;
                                     },
                                     {.record_placeholders = kInMemoryMembers})
               .status,
           json::ReadStatus::Ok);
  QCOMPARE(after.size(), std::size_t(1));
  // Compares the outcome with the expectation, so the rows marked false demand that the digests
  // differ.
  QCOMPARE(after[0] == before, same);
}

void TestCatalogPatch::a_changed_field_patches_that_record_in_place() {
  // Sorted by source because that is the field about to change; the patch then has to give up the
  // order.
  Loaded l(kCatalog, "source");
  const std::vector<Record*> before = l.session.records();
  QByteArray rewritten = kCatalog;
  rewritten.replace(R"("source": "Bureau B")", R"("source": "Zenith Z")");
  // Changes one member of the root and adds another. Neither is part of a record, so the patch
  // below must still count one change.
  rewritten.replace(R"("last_output_refresh": "2026-01-01 10:00:00")",
                    R"("last_output_refresh": "2026-02-02 12:00:00", "digest": "d1")");
  std::optional<CatalogPatch> patch = l.patch_after(rewritten);
  QVERIFY(patch);
  QCOMPARE(patch->changes.size(), std::size_t(1));
  // Index 1 is t2, counted from zero in the order of the file.
  QCOMPARE(patch->changes[0].index, std::size_t(1));
  QVERIFY(l.session.record_keys().identity(before[0]) == "t1");
  const auto affected = apply_catalog_patch(l.session, std::move(*patch), l.table, l.cells());
  QVERIFY(affected);
  QCOMPARE(*affected, std::vector<Record*>{before[1]});
  // Same addresses, the new value, its in-memory fields, the new top-level member.
  QCOMPARE(l.session.records(), before);
  QCOMPARE(json::text_member(*before[1], "source"), std::string_view("Zenith Z"));
  // The catalog text has no `license_risk`, so a string here shows that the patch filled in the
  // computed fields of the new record too.
  QVERIFY(json::member(*before[1], "license_risk")->IsString());
  // The root's members as the file has them now, a new one too, around the same records.
  const json::Document& doc = *l.session.catalog().document;
  QCOMPARE(json::text_member(doc, "last_output_refresh"), std::string_view("2026-02-02 12:00:00"));
  QCOMPARE(json::text_member(doc, "digest"), std::string_view("d1"));
  // The array inside the document and the session's list of records must lead to the same object,
  // or the two would drift apart with the next change.
  QCOMPARE(&(*json::member(doc, "records"))[1], before[1]);
  // The search finds it by its new value only; the others keep theirs.
  const auto found = [&](const char* text) {
    return filter_records(l.session.records(), l.table.search_index, text, "all", l.cells());
  };
  QCOMPARE(found("zenith"), std::vector<Record*>{before[1]});
  // The old word has to leave the search index; adding the new one alone would still find the
  // record under "bureau".
  QVERIFY(found("bureau").empty());
  QCOMPARE(found("club"), std::vector<Record*>{before[2]});
  // The new value moved it in the order: sorted again, by the new key.
  QVERIFY(!l.table.sorted_records_valid);
  std::vector<Record*> sorted = l.session.records();
  sort_table_records(sorted, "source", false, l.cells(), &l.table.sort_keys);
  // By source the order is now Archive A, Club C, Zenith Z, which is t1, t3, t2. A cached key for
  // "Bureau B" would have kept t2 in the middle.
  QCOMPARE(sorted, (std::vector<Record*>{before[0], before[2], before[1]}));
  // The digests follow: the same file again changes nothing.
  std::optional<CatalogPatch> again =
      prepare_catalog_patch(l.inputs(), l.session.catalog().digests);
  QVERIFY(again);
  // If applying the patch left the old digests in the session, t2 would be reported as changed
  // again at every reload.
  QVERIFY(again->changes.empty());
}

void TestCatalogPatch::an_unchanged_file_patches_nothing() {
  Loaded l(kCatalog);
  // Another writer's layout, the same records.
  std::optional<CatalogPatch> patch = l.patch_after(compact(kCatalog));
  // A patch without changes is still a patch: the file was compared in full and found equal.
  QVERIFY(patch);
  QVERIFY(patch->changes.empty());
  // The result is tested as an optional. It holds a list here even though no record is affected,
  // and that differs from a refusal, which holds none.
  QVERIFY(apply_catalog_patch(l.session, std::move(*patch), l.table, l.cells()));
  QVERIFY(l.table.sorted_records_valid);
}

void TestCatalogPatch::whole_read_when_the_patch_would_not_be_exact_data() {
  QTest::addColumn<QByteArray>("rewritten");
  QByteArray more = kCatalog;
  more.replace(R"("curation_status": "favorite"})",
               R"("curation_status": "favorite"}, {"track_id": "t4", "title": "Delta"})");
  QTest::newRow("a record more") << more;
  QByteArray fewer = kCatalog;
  fewer.replace(
      R"({"track_id": "t2", "title": "Beta", "creator": "Bob", "source": "Bureau B", "duration": 12},)",
      "");
  QTest::newRow("a record fewer") << fewer;
  QTest::newRow("records not a list") << QByteArray(R"({"records": {"a": {}}, "tracks": 3})");
  // Swapping the record for a number keeps three entries, so a comparison of counts would not
  // notice it; the type of the entry has to be checked.
  QByteArray not_object = kCatalog;
  not_object.replace(
      R"({"track_id": "t2", "title": "Beta", "creator": "Bob", "source": "Bureau B", "duration": 12})",
      "7");
  QTest::newRow("an entry not an object") << not_object;
  QByteArray surrogate = kCatalog;
  surrogate.replace(R"("Bureau B")", R"("Bureau \ud800")");
  QTest::newRow("lone surrogate") << surrogate;
  QTest::newRow("broken") << QByteArray(R"({"records": [)");
}

void TestCatalogPatch::whole_read_when_the_patch_would_not_be_exact() {
  QFETCH(QByteArray, rewritten);
  // Guards the rows built with replace(): if the searched text were not found, the row would test
  // an unchanged catalog.
  QVERIFY(rewritten != kCatalog);
  Loaded l(kCatalog);
  QVERIFY(!l.patch_after(rewritten));
  // The reload then reads the whole catalog.
  CatalogReload read = prepare_reload(l.inputs(), l.session.catalog().digests);
  QVERIFY(!read.patch);
  // The whole read either brings digests, which the next reload needs for a patch, or fails
  // itself, as it may for the broken rows.
  QVERIFY(read.full.load.catalog.digests || !read.full.load.ok());
}

void TestCatalogPatch::a_changed_identity_is_refused_in_memory() {
  Loaded l(kCatalog);
  const std::vector<Record*> before = l.session.records();
  QByteArray rewritten = kCatalog;
  rewritten.replace(R"("track_id": "t2")", R"("track_id": "t9")");
  std::optional<CatalogPatch> patch = l.patch_after(rewritten);
  // Preparing succeeds because digests show that a record changed but not what changed in it. The
  // new identity comes to light when the patch is held against the record in memory.
  QVERIFY(patch);
  QCOMPARE(patch->changes.size(), std::size_t(1));
  QVERIFY(!apply_catalog_patch(l.session, std::move(*patch), l.table, l.cells()));
  // A refusal must come before anything is written: the old record and the table's order are
  // untouched, so the caller can still fall back to the whole read.
  QCOMPARE(json::text_member(*before[1], "track_id"), std::string_view("t2"));
  QVERIFY(l.table.sorted_records_valid);
  // More changes than a patch takes go the whole read's way too.
  Loaded big(many_records(int(kMaxPatchedRecords) + 1, "a"));
  // The count is one above the limit and all titles change while the identities stay, so the limit
  // is what turns this patch down.
  QVERIFY(!big.patch_after(many_records(int(kMaxPatchedRecords) + 1, "b")));
  // And a patch made against another catalog does not fit this one.
  Loaded other(kCatalog);
  std::optional<CatalogPatch> stale = other.patch_after(kCatalog);
  QVERIFY(stale);
  // The copy has the same digests at another address. As the patch has no changes either, the base
  // is the one thing that can fail to match, and it is compared as an object and not by its
  // contents.
  stale->base = std::make_shared<CatalogDigests>(*stale->base);
  QVERIFY(!apply_catalog_patch(other.session, std::move(*stale), other.table, other.cells()));
}

void TestCatalogPatch::a_moved_sort_key_invalidates_the_order() {
  Loaded l(kCatalog);
  // The duration changed, the title (the sort column) did not: the order holds, and the title's
  // key stays cached while the other columns' keys are dropped.
  std::vector<Record*> by_duration = l.session.records();
  // Sorting by both columns fills the key cache for both, so that the counter can show later which
  // keys had to be computed anew.
  sort_table_records(by_duration, "duration", false, l.cells(), &l.table.sort_keys);
  sort_table_records(l.table.sorted_records, "title", false, l.cells(), &l.table.sort_keys);
  QByteArray rewritten = kCatalog;
  rewritten.replace(R"("duration": 12})", R"("duration": 99})");
  std::optional<CatalogPatch> patch = l.patch_after(rewritten);
  QVERIFY(patch);
  // Taken before the patch is applied, so that keys computed while applying it would show up in
  // the counts below as well.
  const std::size_t computed = l.table.sort_keys.keys_computed();
  QVERIFY(apply_catalog_patch(l.session, std::move(*patch), l.table, l.cells()));
  QVERIFY(l.table.sorted_records_valid);
  sort_table_records(l.table.sorted_records, "title", false, l.cells(), &l.table.sort_keys);
  QCOMPARE(l.table.sort_keys.keys_computed(), computed);
  sort_table_records(by_duration, "duration", false, l.cells(), &l.table.sort_keys);
  // One more key and not three: the duration of t2 is computed anew, while the cached durations of
  // the other two records remain in use.
  QCOMPARE(l.table.sort_keys.keys_computed(), computed + 1);
  // With 99 the record now has the longest duration, ahead of 30 for t1, and so comes last in the
  // ascending order.
  QCOMPARE(by_duration.back(), l.session.records()[1]);
}

void TestCatalogPatch::a_renamed_file_takes_the_whole_read() {
  QByteArray catalog = kCatalog;
  catalog.replace(R"("duration": 12})", R"("duration": 12, "local_path": "tracks/b.flac"})");
  Loaded l(catalog);
  // The compression run replaced the file with its variant after the read; the file itself is
  // as it was.
  test::write_file(l.folder.root() + "/tracks/b_sonvale.opus", "opus");
  // The catalog is written back with the same text, so the digests alone would report no change.
  // The refusal has to come from looking at the audio files on disk.
  QVERIFY(!l.patch_after(catalog));
  CatalogReload read = prepare_reload(l.inputs(), l.session.catalog().digests);
  QVERIFY(!read.patch);
  QVERIFY(read.full.load.ok());
  // The whole read replaces the stored path with that of the variant found beside it:
  // tracks/b.flac becomes tracks/b_sonvale.opus in memory.
  QCOMPARE(json::text_member(*read.full.load.catalog.records[1], "local_path"),
           std::string_view("tracks/b_sonvale.opus"));
}

// No widget or window is used here, so a core application without a GUI is enough and the tests
// run without a display.
QTEST_GUILESS_MAIN(TestCatalogPatch)
#include "test_catalog_patch.moc"
