/*
 * Exercises the store of favorite, reject and neutral marks from loading through lookup, merging
 * with catalog records, saving, snapshots and deferred batches. Tests that touch the disk make
 * their own working folder, write a small JSON file there, load it, change the store and compare
 * both the store and the file's bytes. Tables of rows feed the loading, lookup and batch tests
 * through paired data functions. The last part runs short scripts of steps against two stores at
 * once, one that defers its changes and one that applies them directly, and requires the same
 * entries, order and saved text from both.
 */
#include <QtTest>
#include <map>
#include <set>

#include "core/catalog/curation_store.h"
#include "core/foundation/settings_store.h"
#include "test_support.h"

using namespace sonvale;

namespace {

json::Document parse(const QByteArray& text) { return test::parse_json(text); }

// The length is passed on because a string_view need not end in a zero byte.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QString alias_of(const Record& r, int i) {
  return QString::fromStdString(record_identity_aliases(r).at(i));
}

// A store file holding `tracks` (JSON text), and the loaded store.
CurationStore store_with(const test::WorkingFolder& folder, const QByteArray& tracks) {
  // The tracks text goes into the file as it stands, so it must be valid JSON: a broken one would
  // load as a fresh, empty store and the test would look at nothing.
  const QString path = folder.cache() + "/music_library_curation.json";
  test::write_file(path,
                   R"({"version": 1, "updated": "2024-01-01 00:00:00", "tracks": )" + tracks + "}");
  return load_curation_data(path);
}

// The status is pasted in unescaped, so it must hold no quotes or backslashes. Title and creator
// are empty because the tests using this helper look at the status.
QByteArray entry(const char* status) {
  return QByteArray(R"({"status": ")") + status + R"(", "title": "", "creator": ""})";
}

}  // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data is not a test
// itself: it fills the table, and the slot without the suffix runs once per row.
class TestCurationStore : public QObject {
  Q_OBJECT
 private slots:
  void symbols_and_order();
  void load_data();
  void load();
  void unusable_file_is_kept_aside_data();
  void unusable_file_is_kept_aside();
  void repeated_names_keep_the_last_value();
  void save_is_atomic_and_keeps_other_keys();
  void failed_save_keeps_the_store();
  void status_lookup_data();
  void status_lookup();
  void shared_title_creator_alias();
  void merge_record_field_wins_and_saves();
  void merge_copies_stored_mark_into_memory_only();
  void merge_with_tracks_list_takes_record_fields();
  void merge_shared_alias_later_record_wins_each_load();
  void merge_save_failure_is_reported();
  void removing_many_entries_builds_the_lookup_once();
  void a_snapshot_stays_as_taken_while_the_store_changes();
  void waiting_batches_read_and_save_as_if_applied_data();
  void waiting_batches_read_and_save_as_if_applied();
};

// The marks form a cycle: favorite, reject, neutral, then favorite again. An unknown status shows
// the neutral symbol and an empty one steps on as neutral does, while the check for a valid status
// is case-sensitive, so "Favorite" fails it.
void TestCurationStore::symbols_and_order() {
  QCOMPARE(curation_symbol(kFavorite), QString::fromUtf8("\u2605"));
  QCOMPARE(curation_symbol(kReject), QString::fromUtf8("\u2715"));
  QCOMPARE(curation_symbol(kNeutral), QString::fromUtf8("\u25cb"));
  QCOMPARE(curation_symbol("bogus"), QString::fromUtf8("\u25cb"));
  QCOMPARE(q(next_curation_status(kFavorite)), QString("reject"));
  QCOMPARE(q(next_curation_status(kReject)), QString("neutral"));
  QCOMPARE(q(next_curation_status(kNeutral)), QString("favorite"));
  QCOMPARE(q(next_curation_status("")), QString("favorite"));
  QVERIFY(is_curation_status("neutral"));
  QVERIFY(!is_curation_status("Favorite"));
}

void TestCurationStore::load_data() {
  QTest::addColumn<QByteArray>("content");  // "<none>": no file
  QTest::addColumn<bool>("fresh");          // a new store (version 1, updated now)
  QTest::addColumn<int>("entries");
  QTest::addColumn<QString>("kept");  // a top-level key that must survive, or ""
  QTest::newRow("no file") << QByteArray("<none>") << true << 0 << "";
  // The text stops inside the tracks object, so parsing fails and the whole file counts as
  // unusable.
  QTest::newRow("invalid JSON") << QByteArray(R"({"tracks": {)") << true << 0 << "";
  QTest::newRow("not an object") << QByteArray(R"([{"status": "favorite"}])") << true << 0 << "";
  // A list in place of tracks does not make the file unusable: the list gives way to an empty
  // object, so no entries are counted, and "note" must still be there.
  QTest::newRow("tracks is a list")
      << QByteArray(R"({"version": 1, "tracks": [{"status": "favorite"}], "note": "x"})") << false
      << 0 << "note";
  QTest::newRow("tracks missing, version missing")
      << QByteArray(R"({"other": [1, 2]})") << false << 0 << "other";
  // The count takes in "a" and "b" although they hold a string and null, so loading must not drop
  // entries it cannot interpret.
  QTest::newRow("entries that are not objects are kept")
      << QByteArray(
             R"({"version": 1, "tracks": {"a": "favorite", "b": null, "c": {"status": "reject"}}})")
      << false << 3 << "";
  QTest::newRow("not UTF-8 text") << QByteArray("\xff\xfe{") << true << 0 << "";
}

void TestCurationStore::load() {
  QFETCH(QByteArray, content);
  QFETCH(bool, fresh);
  QFETCH(int, entries);
  QFETCH(QString, kept);
  test::WorkingFolder folder;
  const QString path = folder.cache() + "/music_library_curation.json";
  if (content != "<none>") test::write_file(path, content);
  const CurationStore store = load_curation_data(path);
  const json::Document& doc = store.document();
  // The type checks come before the reads because RapidJSON's operator[] and GetInt assert on a
  // missing member or a wrong type. A file without a version must therefore come back with version
  // 1 filled in.
  QVERIFY(doc.IsObject());
  QVERIFY(doc["version"].IsInt());
  QCOMPARE(doc["version"].GetInt(), 1);
  QVERIFY(doc["tracks"].IsObject());
  QCOMPARE(int(store.size()), entries);
  // A fresh store has a time of its own. A usable file that lacks "updated" is not given one by
  // loading, so the member's absence is checked as well as its presence.
  QCOMPARE(json::member(doc, "updated") != nullptr, fresh || content.contains("updated"));
  if (!kept.isEmpty()) QVERIFY(json::member(doc, kept.toStdString()));
  // Loading never writes.
  QCOMPARE(QFileInfo::exists(path), content != "<none>");
  if (content != "<none>") QCOMPARE(test::read_file(path), content);
}

// The window's read keeps an unusable file beside itself before anything can replace it.
void TestCurationStore::unusable_file_is_kept_aside_data() {
  QTest::addColumn<QByteArray>("content");  // "<none>": no file
  QTest::addColumn<bool>("kept");
  // Each of the 200 entries is followed by a comma, the last one too, and that comma before the
  // closing braces is what makes otherwise good data unparsable.
  QByteArray marks = R"({"version": 1, "tracks": {)";
  for (int i = 0; i < 200; ++i)
    marks += "\"t" + QByteArray::number(i) + "\": " + entry("favorite") + ",";
  marks += "}}";  // one stray comma
  QTest::newRow("stray comma after 200 marks") << marks << true;
  QTest::newRow("not an object") << QByteArray(R"([{"status": "favorite"}])") << true;
  QTest::newRow("not UTF-8 text") << QByteArray("\xff\xfe{") << true;
  // The brackets balance, so the text is well-formed JSON. The depth is the point: a reader that
  // calls itself for each level could exhaust the stack before it learns that the top level is no
  // object.
  QTest::newRow("200 000 nested arrays")
      << QByteArray(200000, '[') + QByteArray(200000, ']') << true;
  // An empty file holds no marks that could be lost, so no copy of it is expected.
  QTest::newRow("empty file") << QByteArray() << false;
  QTest::newRow("no file") << QByteArray("<none>") << false;
  QTest::newRow("valid file") << QByteArray(R"({"version": 1, "tracks": {}})") << false;
}

void TestCurationStore::unusable_file_is_kept_aside() {
  QFETCH(QByteArray, content);
  QFETCH(bool, kept);
  test::WorkingFolder folder;
  const QString path = folder.cache() + "/music_library_curation.json";
  if (content != "<none>") test::write_file(path, content);
  // Other readers (the generator) never move the file.
  QVERIFY(load_curation_data(path).kept_aside().isEmpty());
  QCOMPARE(QFileInfo::exists(path), content != "<none>");

  CurationStore store = load_curation_data(path, KeepUnreadable::Yes);
  QCOMPARE(!store.kept_aside().isEmpty(), kept);
  // Rows without a kept file end here, since the checks below need a path to read.
  if (!kept) return;
  // The new name is the old one plus a stamp of eight and six digits, for instance
  // ".unreadable-20240101_000000".
  QVERIFY(QRegularExpression(
              QStringLiteral("/music_library_curation\\.json\\.unreadable-\\d{8}_\\d{6}$"))
              .match(store.kept_aside())
              .hasMatch());
  QCOMPARE(test::read_file(store.kept_aside()), content);
  // The file was moved, not copied, so the original path is free. The save below then creates a
  // new file there, and the bytes kept aside must not change through it.
  QVERIFY(!QFileInfo::exists(path));
  store.set_entry("a", parse(entry("reject")));
  QVERIFY(save_curation_data(store, path));
  QCOMPARE(test::read_file(store.kept_aside()), content);
}

void TestCurationStore::repeated_names_keep_the_last_value() {
  test::WorkingFolder folder;
  const CurationStore store = store_with(
      folder,
      R"({"a": {"status": "favorite"}, "b": {"status": "reject"}, "a": {"status": "reject"}})");
  // The name "a" comes twice, as favorite and later as reject. One entry remains with the later
  // value, but it keeps the place of the first, ahead of "b".
  QCOMPARE(int(store.size()), 2);
  QCOMPARE(q(json::text_member(*store.entry("a"), "status")), QString("reject"));
  QCOMPARE(q(json::text(store.document()["tracks"].MemberBegin()->name)), QString("a"));
}

void TestCurationStore::save_is_atomic_and_keeps_other_keys() {
  test::WorkingFolder folder;
  // Neither "new" nor "folder" exists yet, so the save has to create both before it can write.
  const QString path = folder.root() + "/new/folder/music_library_curation.json";
  test::write_file(
      folder.root() + "/seed.json",
      R"({"version": 1, "updated": "2000-01-01 00:00:00", "extra": {"x": "ü"}, "tracks": {"k": {"status": "reject", "mine": 1}}})");
  CurationStore store = load_curation_data(folder.root() + "/seed.json");
  const json::Document e = parse(entry("favorite"));
  store.set_entry("new", e);
  store.set_entry("k", e);  // replaces the old entry whole
  QVERIFY(save_curation_data(store, path));
  QVERIFY(!QFileInfo::exists(path + ".tmp"));
  const QByteArray text = test::read_file(path);
  // The saved text is indented by two spaces a level and keeps "ü" as UTF-8 rather than as an
  // escape, so the file stays readable by hand.
  QVERIFY(text.contains("\"extra\": {\n    \"x\": \"ü\"\n  }"));
  QVERIFY(!text.contains("mine"));
  const json::Document back = parse(text);
  // The seed's time is from the year 2000; a save must put a new one in its place.
  QVERIFY(json::text_member(back, "updated") != "2000-01-01 00:00:00");
  QCOMPARE(back["tracks"].MemberCount(), 2u);
  // Replacing "k" leaves it in its old position and "new" is appended after it, so the order of a
  // saved file changes little between saves.
  QCOMPARE(q(json::text(back["tracks"].MemberBegin()->name)), QString("k"));
  QCOMPARE(q(json::text_member(back["tracks"]["new"], "status")), QString("favorite"));
}

void TestCurationStore::failed_save_keeps_the_store() {
  test::WorkingFolder folder;
  const QString path = folder.cache() + "/music_library_curation.json";
  test::write_file(path, "{}");
  // A read-only target must make the save fail. On POSIX systems a rename asks for write access to
  // the folder and not to the file, so replacing the file by rename alone would not stop here.
  QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
  CurationStore store = load_curation_data(path);
  store.set_entry("a", parse(entry("reject")));
  QVERIFY(!save_curation_data(store, path));
  QCOMPARE(test::read_file(path), QByteArray("{}"));
  // The change stays in memory after the failure, so a later save can still write it.
  QVERIFY(store.entry("a"));
  // Write access is given back because Windows refuses to delete a read-only file, which would get
  // in the way of clearing the folder.
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

void TestCurationStore::status_lookup_data() {
  QTest::addColumn<QByteArray>("record");
  QTest::addColumn<QByteArray>("tracks");  // "%1".."%4": the record's aliases in order
  QTest::addColumn<QString>("status");
  // The object is left open on purpose: a row closes it with "}" or first adds a curation_status
  // field.
  const QByteArray song =
      R"({"track_id": "t1", "title": "Song", "creator": "Me", "page_url": "https://p")";
  QTest::newRow("track id before title/creator")
      << song + "}" << QByteArray(R"({"%3": {"status": "favorite"}, "%1": {"status": "reject"}})")
      << "reject";
  // The stored " neutral " is trimmed and counts as an answer. It beats both the reject under a
  // later alias and the record's own favorite, so a mark that was taken back does not return from
  // the catalog.
  QTest::newRow("stored neutral ends the search")
      << song + R"(, "curation_status": "favorite"})"
      << QByteArray(R"({"%1": {"status": " neutral "}, "%2": {"status": "reject"}})") << "neutral";
  QTest::newRow("entry that is no object is passed over")
      << song + "}" << QByteArray(R"({"%1": "reject", "%2": [1], "%4": {"status": "favorite"}})")
      << "favorite";
  // "Favorite" is no valid status because of its capital, so the search goes on to the third alias
  // and finds reject.
  QTest::newRow("unknown stored status is passed over")
      << song + "}" << QByteArray(R"({"%1": {"status": "Favorite"}, "%3": {"status": "reject"}})")
      << "reject";
  // The stored status is the number 1, which is passed over like an unknown word. No other alias
  // is stored, so the record's own field decides, trimmed to "reject".
  QTest::newRow("stored status of another type is passed over")
      << song + R"(, "curation_status": " reject "})" << QByteArray(R"({"%1": {"status": 1}})")
      << "reject";
  QTest::newRow("record field when nothing stored")
      << song + R"(, "curation_status": " favorite "})" << QByteArray("{}") << "favorite";
  QTest::newRow("unknown record field is neutral")
      << song + R"(, "curation_status": "maybe"})" << QByteArray("{}") << "neutral";
  // A list is not text and gives neutral. The entry under "x" belongs to none of the record's
  // aliases and must not leak into the answer.
  QTest::newRow("record field of another type")
      << song + R"(, "curation_status": ["favorite"]})"
      << QByteArray(R"({"x": {"status": "reject"}})") << "neutral";
}

void TestCurationStore::status_lookup() {
  QFETCH(QByteArray, record);
  QFETCH(QByteArray, tracks);
  QFETCH(QString, status);
  test::WorkingFolder folder;
  const json::Document r = parse(record);
  QString filled = QString::fromUtf8(tracks);
  const auto aliases = record_identity_aliases(r);
  // Here arg() fills the "%1" inside "%%1" and leaves the first percent sign, so i = 0 searches
  // for "%1" and i = 2 for "%3". An alias lands inside a JSON name unescaped, so the sample
  // records must not contain quotes.
  for (std::size_t i = 0; i < aliases.size(); ++i)
    filled.replace(QString("%%1").arg(i + 1), QString::fromStdString(aliases[i]));
  const CurationStore store = store_with(folder, filled.toUtf8());
  QCOMPARE(q(curation_status(store, r)), status);
}

void TestCurationStore::shared_title_creator_alias() {
  test::WorkingFolder folder;
  const json::Document marked = parse(R"({"track_id": "a", "title": "Straße", "creator": "Band"})");
  const json::Document other = parse(R"({"track_id": "b", "title": "STRASSE", "creator": "band"})");
  const json::Document own = parse(R"({"track_id": "c", "title": "Strasse", "creator": "Band"})");
  CurationStore store = load_curation_data(folder.cache() + "/none.json");
  const json::Document e = parse(entry("favorite"));
  // The mark is stored under all aliases of the first record. The second has another track id and
  // reaches it through title and creator, which compare without regard to case, with "ß" equal to
  // "ss".
  for (const auto& alias : record_identity_aliases(marked)) store.set_entry(alias, e);
  store.set_entry("c", parse(entry("reject")));
  QCOMPARE(q(curation_status(store, other)), QString("favorite"));
  QCOMPARE(q(curation_status(store, own)), QString("reject"));  // an earlier alias of its own
}

void TestCurationStore::merge_record_field_wins_and_saves() {
  test::WorkingFolder folder;
  const QString path = folder.cache() + "/music_library_curation.json";
  json::Document records =
      parse(R"([{"track_id": "t1", "title": "Song", "creator": 7, "page_url": "https://p",
                                       "curation_status": " favorite "}])");
  const auto aliases = record_identity_aliases(records[0]);
  CurationStore store = store_with(folder, "{\"t1\": " + entry("reject") + "}");
  // The merge gets pointers into the records together with their allocator, because it can write a
  // status into a record and that memory has to live as long as the record's document.
  const CurationMergeResult result =
      merge_curation_from_records(store, {&records[0]}, records.GetAllocator(), path);
  QVERIFY(result.changed);
  QVERIFY(result.saved);
  const json::Document saved = parse(test::read_file(path));
  // The count equals the number of aliases, so the stored reject under "t1" was replaced and not
  // doubled. The number 7 given as creator is stored as the text "7".
  QCOMPARE(saved["tracks"].MemberCount(), rapidjson::SizeType(aliases.size()));
  for (const auto& alias : aliases) {
    const json::Value& e = saved["tracks"][alias.c_str()];
    QCOMPARE(q(json::text_member(e, "status")), QString("favorite"));
    QCOMPARE(q(json::text_member(e, "title")), QString("Song"));
    QCOMPARE(q(json::text_member(e, "creator")), QString("7"));
    QVERIFY(!json::text_member(e, "updated").empty());
  }
  QCOMPARE(QStringList(saved["tracks"].MemberBegin()->name.GetString()), QStringList("t1"));
}

void TestCurationStore::merge_copies_stored_mark_into_memory_only() {
  test::WorkingFolder folder;
  const QString path = folder.cache() + "/music_library_curation.json";
  json::Document records = parse(R"([{"track_id": "t1", "title": "A", "curation_status": "neutral"},
                                      {"track_id": "t2", "title": "B"}])");
  CurationStore store = store_with(folder, "{\"t1\": " + entry("favorite") + "}");
  const QByteArray before = test::read_file(path);
  const CurationMergeResult result =
      merge_curation_from_records(store, {&records[0], &records[1]}, records.GetAllocator(), path);
  // A record that says neutral does not override a stored favorite. The mark travels the other
  // way, from the store into the record, and since the store itself did not change, nothing is
  // written.
  QVERIFY(!result.changed);
  QVERIFY(!result.saved);
  QCOMPARE(test::read_file(path), before);
  QCOMPARE(q(json::text_member(records[0], "curation_status")), QString("favorite"));
  QCOMPARE(q(curation_status(store, records[0])), QString("favorite"));
  // A record without a mark on either side is left without the field instead of getting "neutral".
  QVERIFY(!json::member(records[1], "curation_status"));
}

void TestCurationStore::merge_with_tracks_list_takes_record_fields() {
  test::WorkingFolder folder;
  const QString path = folder.cache() + "/music_library_curation.json";
  // With tracks as a list the reject inside it is not seen: the store starts empty, and the mark
  // saved for t1 below comes from the record's field. The save also turns the list into an object.
  test::write_file(path, R"({"version": 1, "tracks": [{"t1": {"status": "reject"}}]})");
  CurationStore store = load_curation_data(path);
  QCOMPARE(int(store.size()), 0);
  json::Document records =
      parse(R"([{"track_id": "t1", "curation_status": "reject"}, {"track_id": "t2"}])");
  QCOMPARE(q(curation_status(store, records[1])), QString("neutral"));
  const CurationMergeResult result =
      merge_curation_from_records(store, {&records[0], &records[1]}, records.GetAllocator(), path);
  QVERIFY(result.saved);
  const json::Document saved = parse(test::read_file(path));
  QVERIFY(saved["tracks"].IsObject());
  QCOMPARE(q(json::text_member(saved["tracks"]["t1"], "status")), QString("reject"));
}

void TestCurationStore::merge_shared_alias_later_record_wins_each_load() {
  test::WorkingFolder folder;
  const QString path = folder.cache() + "/music_library_curation.json";
  const QByteArray catalog =
      R"([{"track_id": "a", "title": "Song", "creator": "Me", "curation_status": "favorite"},
                                 {"track_id": "b", "title": "song", "creator": "ME", "curation_status": "reject"}])";
  // The second pass starts from the file the first one wrote, with the catalog parsed anew. The
  // outcome must be the same, and the merge is still expected to save.
  for (int load = 0; load < 2; ++load) {
    json::Document records = parse(catalog);
    CurationStore store = load_curation_data(path);
    const CurationMergeResult result = merge_curation_from_records(
        store, {&records[0], &records[1]}, records.GetAllocator(), path);
    QVERIFY2(result.saved, qPrintable(QString("load %1").arg(load)));
    // The third alias, index 2, is the one from title and creator, equal for both records. Record
    // a writes favorite there and record b, later in the list, replaces it with reject.
    const QString shared = alias_of(records[0], 2);
    QCOMPARE(shared, alias_of(records[1], 2));
    QCOMPARE(q(json::text_member(*store.entry(shared.toStdString()), "status")), QString("reject"));
    QCOMPARE(q(curation_status(store, records[0])),
             QString("favorite"));  // its track id comes first
  }
}

void TestCurationStore::merge_save_failure_is_reported() {
  test::WorkingFolder folder;
  const QString path = folder.cache() + "/music_library_curation.json";
  test::write_file(path, "{}");
  QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
  json::Document records = parse(R"([{"track_id": "t1", "curation_status": "favorite"}])");
  CurationStore store = load_curation_data(path);
  const CurationMergeResult result =
      merge_curation_from_records(store, {&records[0]}, records.GetAllocator(), path);
  // Changed and saved are reported separately: the marks were taken into the store although the
  // file could not be written. The error names the file, and lookups go on giving the new mark.
  QVERIFY(result.changed);
  QVERIFY(!result.saved);
  QVERIFY(result.error.contains("music_library_curation.json"));
  QCOMPARE(q(curation_status(store, records[0])), QString("favorite"));
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// Undoing a mark of thousands of tracks removes their entries one by one: the lookup must not be
// built again for each of them, and the file keeps the order of the entries that stay.
void TestCurationStore::removing_many_entries_builds_the_lookup_once() {
  CurationStore store;
  const json::Document value = test::parse_json(entry("favorite"));
  for (int i = 0; i < 3000; ++i) store.set_entry(("a" + std::to_string(i)), value);
  const std::size_t builds = store.lookup_builds();
  // Half of the 3000 entries go, those with odd numbers. Lookups are mixed in with the removals
  // because a removal that made the lookup stale would force a rebuild at the next query, about
  // 1500 in all.
  for (int i = 1; i < 3000; i += 2) {
    QVERIFY(store.remove_entry("a" + std::to_string(i)));
    QVERIFY(!store.remove_entry("a" + std::to_string(i)));
    QVERIFY(store.entry("a" + std::to_string(i - 1)));
    QVERIFY(!store.entry("a" + std::to_string(i)));
  }
  // One build is allowed beyond those already made, as the lookup may first be built when it is
  // needed.
  QVERIFY(store.lookup_builds() <= builds + 1);
  QCOMPARE(store.size(), std::size_t(1500));
  // An entry that was removed and set again goes to the end, not to its old place: the order
  // becomes a0, a2 and so on to a2998, then a3, then b, which makes 1500 + 2 entries.
  store.set_entry("a3", test::parse_json(entry("reject")));  // removed, then marked again
  store.set_entry("b", value);
  QCOMPARE(store.size(), std::size_t(1502));
  QStringList names;
  for (const auto& m : store.document()["tracks"].GetObject()) names << q(json::text(m.name));
  QStringList expected;
  for (int i = 0; i < 3000; i += 2) expected << "a" + QString::number(i);
  expected << "a3"
           << "b";
  QCOMPARE(names, expected);
  QCOMPARE(q(json::text_member(*store.entry("a3"), "status")), QString("reject"));
  QCOMPARE(q(json::text_member(*store.entry("a2998"), "status")), QString("favorite"));
  QVERIFY(!store.entry("a2999"));
}

// A save job dumps a snapshot on a worker while the window goes on marking: the snapshot keeps
// what it held, the store gets every later change, and a store read from the snapshot finds
// its entries.
void TestCurationStore::a_snapshot_stays_as_taken_while_the_store_changes() {
  CurationStore store;
  const json::Document favourite = test::parse_json(entry("favorite"));
  for (const char* alias : {"a", "b", "c"}) store.set_entry(alias, favourite);
  store.remove_entry("b");
  const std::shared_ptr<const json::Document> snapshot = store.snapshot();
  // The text is taken before the changes below, so the later comparison shows any of them that
  // reached the shared object.
  const std::string taken = json::dump(*snapshot);
  store.set_entry("a", test::parse_json(entry("reject")));  // replaced in the store only
  store.set_entry("d", favourite);
  store.remove_entry("c");
  store.set_updated("2030-01-01 00:00:00");
  QCOMPARE(json::dump(*snapshot), taken);
  QVERIFY(!(*snapshot)["tracks"].HasMember("b"));  // removed before the snapshot
  QCOMPARE(q(json::text_member(*store.entry("a"), "status")), QString("reject"));
  QVERIFY(store.entry("d"));
  QVERIFY(!store.entry("c"));
  // Of a, b and c, b went before the snapshot and c after it, and d was added: a and d remain. The
  // snapshot still holds a as favorite, and c.
  QCOMPARE(store.size(), std::size_t(2));
  const CurationStore saved = CurationStore::from_snapshot(snapshot);
  QCOMPARE(q(json::text_member(*saved.entry("a"), "status")), QString("favorite"));
  QVERIFY(saved.entry("c"));
  QVERIFY(!saved.entry("b"));
  QVERIFY(!saved.entry("d"));
  // A snapshot nobody else holds is changed in place, not copied.
  CurationStore alone;
  alone.set_entry("x", favourite);
  // The temporary shared pointer ends with this statement, so the store is again the sole owner
  // when "y" is set. The raw address is kept for comparison and not read through.
  const json::Document* before = alone.snapshot().get();
  alone.set_entry("y", favourite);
  QCOMPARE(alone.snapshot().get(), before);
}

namespace {

// Steps, separated by spaces: "b:a=favorite,c=-" defers a batch (alias=status, "-" removes),
// "d:a=reject" changes the store directly, "s1" takes snapshot 1, "f1" folds snapshot 1 on the
// side and the store adopts it, "x" folds a snapshot of another store and offers it.
struct StepRunner {
  // The store under test. Its file has an object under "a" and the bare number 1 under "k", so
  // both kinds of entry can be replaced or removed.
  CurationStore store = curation_store_from_text(
      R"({"version": 1, "updated": "u0", "tracks": {"a": {"status": "reject"}, "k": 1}})");
  // The reference: it starts from the same text and gets each change at once, in the order of the
  // steps, so its content defines what the other store must show.
  CurationStore direct = curation_store_from_text(
      R"({"version": 1, "updated": "u0", "tracks": {"a": {"status": "reject"}, "k": 1}})");
  std::map<int, std::shared_ptr<const CurationSnapshot>> snapshots;
  std::set<std::string> aliases_seen{"a", "k"};  // those of the file, then every one changed

  static json::Value entry_for(const QString& status, json::Allocator& a) {
    json::Value e(rapidjson::kObjectType);
    e.AddMember("status", json::make_string(status.toStdString(), a), a);
    return e;
  }
  void batch(const QString& changes_text, bool deferred) {
    std::vector<json::Document> pools(1);
    pools[0].SetArray();
    auto& a = pools[0].GetAllocator();
    const QStringList parts = changes_text.split(',');
    // Room for the whole batch is reserved up front. The changes hold pointers to elements of this
    // array, and a PushBack that had to grow it would move the elements and leave those pointers
    // dangling.
    pools[0].Reserve(rapidjson::SizeType(parts.size()), a);
    std::vector<std::string> aliases;
    std::vector<CurationStore::EntryChange> changes;
    for (const QString& part : parts) {
      const QString alias = part.section('=', 0, 0), status = part.section('=', 1);
      aliases.push_back(alias.toStdString());
      aliases_seen.insert(aliases.back());
      if (status == "-") {
        changes.push_back({{}, nullptr});
        direct.remove_entry(aliases.back());
      } else {
        pools[0].PushBack(entry_for(status, a), a);
        changes.push_back({{}, &pools[0][pools[0].Size() - 1]});
        direct.set_entry(aliases.back(), *changes.back().entry);
      }
    }
    // Aliases are filled in after the list has stopped growing, because a growing vector moves its
    // strings and anything referring to their text would be left behind.
    for (std::size_t i = 0; i < changes.size(); ++i) changes[i].alias = aliases[i];
    if (!deferred) {
      // Both arms of the conditional must be void, hence the cast on the result of remove_entry.
      for (const auto& c : changes)
        c.entry ? store.set_entry(c.alias, *c.entry) : (void)store.remove_entry(c.alias);
      return;
    }
    const std::set<std::string> distinct(aliases.begin(), aliases.end());
    // Moving the vector hands over its buffer, so the documents and the entries pointed to stay
    // where they are. The result tells whether the aliases were distinct:
    // "a=-,a=favorite,c=reject,c=-" has four changes over two aliases and must give false.
    QCOMPARE(store.defer_entries(changes, std::move(pools)), distinct.size() == aliases.size());
  }
  // A batch of `count` changes over "g0", "g1", ...: with `twice`, each alias comes twice and
  // its second change wins.
  static QString generated(int count, bool twice) {
    static const char* const kStatus[] = {"favorite", "reject", "-"};
    QStringList parts;
    // With count 9000 and twice, i = 0 gives g0=favorite and i = 4500 gives g0 again with (4500 +
    // 1) % 3 = 1, reject. The two changes of an alias differ as long as count / 2 does not leave 2
    // when divided by 3; 4500 and 4000 leave 0 and 1. The count must be at least 2, or the
    // division is by zero.
    for (int i = 0; i < count; ++i)
      parts << QString("g%1=%2")
                   .arg(twice ? i % (count / 2) : i)
                   .arg(kStatus[(i + i / (count / 2)) % 3]);  // the second change differs
    return parts.join(',');
  }
  void run(const QString& step) {
    if (step.startsWith("b:") || step.startsWith("d:")) return batch(step.mid(2), step[0] == 'b');
    // A small g repeats each alias and a capital G uses it once; both are deferred, never applied
    // directly.
    if (step.startsWith("g:") || step.startsWith("G:"))
      return batch(generated(step.mid(2).toInt(), step[0] == 'g'), true);
    if (step.startsWith('s')) {
      // The step's own text serves as the time, set before the snapshot so that the snapshot
      // carries it. In "s1 ... s2 f2 f1" the final text must say "s2", so adopting the older fold
      // may not bring back the older time.
      store.set_updated(step.toStdString());
      direct.set_updated(step.toStdString());
      snapshots[step.mid(1).toInt()] = store.pending_snapshot();
    } else if (step.startsWith('f')) {
      // The snapshot must have been taken by an earlier step with the same number; at() throws
      // otherwise.
      store.adopt_fold(CurationStore::fold(*snapshots.at(step.mid(1).toInt())));
    } else if (step == "x") {
      // This fold comes from a store with another history. Offering it must leave the store as it
      // is, which shows when both are compared at the end.
      CurationStore other;
      store.adopt_fold(CurationStore::fold(*other.pending_snapshot()));
    }
  }
};

// A missing entry and one that is no object get different words, so losing "k" is not mistaken for
// keeping its value 1.
QString status_of(const CurationStore& store, const char* alias) {
  const json::Value* e = store.entry(alias);
  if (!e) return "none";
  return e->IsObject() ? q(json::text_member(*e, "status")) : "other";
}

}  // namespace

void TestCurationStore::waiting_batches_read_and_save_as_if_applied_data() {
  QTest::addColumn<QString>("steps");
  QTest::newRow("one batch, folded") << "b:b=favorite,c=reject s1 f1";
  QTest::newRow("one batch, not yet folded") << "b:b=favorite,a=-";
  // The end state has "a" as favorite and no "c". The order matters too: "a" was removed and set
  // again, so it now follows "k", and a fold that kept just the last change per alias would leave
  // it in front.
  QTest::newRow("removed, then set again in one batch") << "b:a=-,a=favorite,c=reject,c=-";
  // The fold holds b=favorite, while b=reject arrived after its snapshot. Adopting it must not
  // hide the batch that still waits.
  QTest::newRow("a fold of the first of two batches") << "b:b=favorite s1 b:b=reject,c=favorite f1";
  QTest::newRow("folds adopted in turn") << "b:b=favorite s1 b:b=-,a=favorite s2 f1 f2";
  // The second fold already contains the first batch, so the first one arrives too late and must
  // not undo c=reject.
  QTest::newRow("an older fold after a newer one") << "b:b=favorite s1 b:c=reject s2 f2 f1";
  QTest::newRow("a direct change after a batch") << "b:a=favorite,b=reject d:a=-,b=favorite";
  QTest::newRow("a batch after a fold of a settled store") << "b:a=favorite s1 d:c=reject f1 b:c=-";
  QTest::newRow("another store's fold") << "b:b=favorite s1 x";
  // The fold has "k" as favorite, but its removal came after the snapshot, so the entry must read
  // as missing.
  QTest::newRow("a non-object entry replaced") << "b:k=favorite s1 b:k=- f1";
  // Batches this large go into the table on several threads; the last one still waits.
  QTest::newRow("a large batch, each alias once") << "G:9000 b:g1=-";
  // For g2 the batch first removes the favorite set before it (i = 2, status index 2) and then
  // sets favorite again (i = 4502, 4503 % 3 = 0). Its status ends as it began, but its place in
  // the file moves back.
  QTest::newRow("a large batch, each alias twice") << "b:g2=favorite g:9000";
  QTest::newRow("large batches folded in turn") << "G:9000 s1 g:8000 f1";
}

// Whatever waits beside the file's object, and whichever folds were adopted, the store reads
// and saves exactly as one changed directly in the same order.
void TestCurationStore::waiting_batches_read_and_save_as_if_applied() {
  QFETCH(QString, steps);
  StepRunner runner;
  for (const QString& step : steps.split(' ')) runner.run(step);
  // Single entries are compared before document() is called, so the lookups meet whatever batches
  // the steps left waiting.
  for (const std::string& alias : runner.aliases_seen)
    QCOMPARE(status_of(runner.store, alias.c_str()), status_of(runner.direct, alias.c_str()));
  QCOMPARE(runner.store.size(), runner.direct.size());
  // A save takes a fold of what waits, which equals the directly changed object.
  const CurationStore folded = CurationStore::fold(*runner.store.pending_snapshot());
  // Comparing dumped text covers the order of entries, the time and the other keys, which the
  // lookups above cannot show.
  QCOMPARE(q(json::dump(folded.document())), q(json::dump(runner.direct.document())));
  QCOMPARE(q(json::dump(runner.store.document())), q(json::dump(runner.direct.document())));
  // Asked last, because by the time the whole document has been read no batch may still be
  // waiting.
  QCOMPARE(runner.store.pending_batches(), std::size_t(0));
}

// This main creates an application object without a GUI, which is enough for tests on files and
// data. The moc output is included below it because the class with Q_OBJECT is defined in a source
// file and not in a header.
QTEST_GUILESS_MAIN(TestCurationStore)
#include "test_curation_store.moc"
