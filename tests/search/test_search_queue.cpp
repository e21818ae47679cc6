// The search queue file and its items: what counts as the same search, a damaged file kept
// aside, older items, and finding the started item again after others were deleted.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include "core/search/search_queue.h"
#include "test_support.h"

using namespace sonvale;

namespace {

json::Document items_of(const QByteArray& text) { return test::parse_json(text); }

}  // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in _data first fills the
// table for the slot it is named after. The class holds no fields: every test builds its own items
// or temporary folder, so a test can run alone or in another order.
class TestSearchQueue : public QObject {
  Q_OBJECT
 private slots:
  void same_search_data();
  void same_search();
  void stored_items_and_their_defaults();
  void damaged_file_is_kept_aside();
  void save_keeps_unknown_fields_and_order();
  void changes_of_the_queue_window();
  void rows_of_the_queue_window();
  void started_item_is_found_after_deletions();
  void new_tracks_of_an_item();
};

// Each row is one search compared with the fixed base in same_search(): "calm piano", 25 MB, 10 s,
// piano. The number of new tracks is 5 on both sides, so no row varies it.
void TestSearchQueue::same_search_data() {
  QTest::addColumn<QString>("query");
  QTest::addColumn<double>("max_mb");
  QTest::addColumn<double>("min_duration");
  QTest::addColumn<QString>("profile");
  QTest::addColumn<bool>("same");
  QTest::newRow("letter case and blanks") << "  CALM Piano " << 25.0 << 10.0 << "piano" << true;
  QTest::newRow("full case folding") << "calm piano" << 25.0 << 10.0 << "piano" << true;
  // 25.0001 rounds to 25.000 at three decimals and so equals the base, while 25.01 in the next row
  // stays 25.010 and differs.
  QTest::newRow("max MB within 3 decimals") << "calm piano" << 25.0001 << 10.0 << "piano" << true;
  QTest::newRow("max MB beyond 3 decimals") << "calm piano" << 25.01 << 10.0 << "piano" << false;
  QTest::newRow("other profile") << "calm piano" << 25.0 << 10.0 << "ambient" << false;
  QTest::newRow("other duration") << "calm piano" << 25.0 << 20.0 << "piano" << false;
}

void TestSearchQueue::same_search() {
  QFETCH(QString, query);
  QFETCH(double, max_mb);
  QFETCH(double, min_duration);
  QFETCH(QString, profile);
  QFETCH(bool, same);
  const SearchSignature base = search_queue_signature("calm piano", 5, 25, 10, "piano");
  // The result of == is itself compared with the row's flag, so that rows can also demand that two
  // searches differ.
  QCOMPARE(search_queue_signature(query, 5, max_mb, min_duration, profile) == base, same);
}

void TestSearchQueue::stored_items_and_their_defaults() {
  // Unknown profiles count as custom; min duration 0 or below 10 as 10; Straße folds to strasse.
  QCOMPARE(search_queue_signature("x", 3, 25, 0, "nonsense"),
           search_queue_signature("x", 3, 25, 10, "custom"));
  QCOMPARE(search_queue_signature("x", 3, 25, 4, "custom"),
           search_queue_signature("x", 3, 25, 10, "custom"));
  // Plain lower case would leave "strasse" and "straße" apart; only full case folding turns ß into
  // ss.
  QCOMPARE(search_queue_signature("STRASSE", 3, 25, 10, "custom"),
           search_queue_signature("Straße", 3, 25, 10, "custom"));
  // All three queries fold to "a" and ask for 4 tracks. The first differs in its limits and
  // profile; the last two differ only in status once the defaults are filled in.
  const json::Document items = items_of(R"([
      {"query": "A", "new_tracks": 4, "max_mb": 30, "min_duration": 20, "profile": "loop", "status": "pending"},
      {"query": "a", "target": 4, "status": "running"},
      {"query": "a", "new_tracks": 4, "status": "done"}])");
  QCOMPARE(item_signature(items[0]), search_queue_signature("a", 4, 30, 20, "loop"));
  // An older item: `target` stands for the new tracks; max MB 25 and min duration 10 by default.
  QCOMPARE(item_signature(items[1]), search_queue_signature("a", 4, 25, 10, "custom"));
  // The result is an index into the array. Item 0 is passed over for its 30 MB, 20 s and loop, and
  // item 1 matches while running.
  QCOMPARE(active_duplicate(items, search_queue_signature("a", 4, 25, 10, "custom")),
           std::optional<int>(1));
  // Finished items never count as duplicates.
  const json::Document finished = items_of(R"([{"query": "a", "new_tracks": 4, "status": "done"},
                                              {"query": "a", "new_tracks": 4, "status": "failed"}])");
  QCOMPARE(active_duplicate(finished, search_queue_signature("a", 4, 25, 10, "custom")),
           std::nullopt);
}

void TestSearchQueue::damaged_file_is_kept_aside() {
  QTemporaryDir dir;
  const QString path = dir.filePath("sonvale_search_queue.json");
  QString kept;
  // A file that does not exist is an ordinary empty queue: nothing is set aside, so `kept` stays
  // empty.
  QCOMPARE(load_search_queue(path, &kept).Size(), 0u);
  QVERIFY(kept.isEmpty());
  // Two kinds of damage get the same treatment: text cut off inside a string, which is not JSON,
  // and valid JSON whose root is an object instead of an array.
  for (const QByteArray& damaged :
       {QByteArray("[{\"name\": \"half"), QByteArray("{\"not\": \"an array\"}")}) {
    test::write_file(path, damaged);
    // Cleared in each round, so that the check below proves this load set the path and not the one
    // before.
    kept.clear();
    QCOMPARE(load_search_queue(path, &kept).Size(), 0u);
    QVERIFY2(!kept.isEmpty() &&
                 QFileInfo(kept).fileName().startsWith("sonvale_search_queue.json.unreadable-"),
             qPrintable(kept));
    // The bytes must survive unchanged under the new name, and the old path must be free, so that
    // a later save cannot overwrite what the user may want to recover.
    QCOMPARE(test::read_file(kept), damaged);
    QVERIFY(!QFile::exists(path));
    QFile::remove(kept);
  }
  // Elements that are not objects are dropped; the objects stay in order.
  test::write_file(path, R"([1, {"name": "a"}, "x", {"name": "b"}])");
  const json::Document items = load_search_queue(path, &kept);
  QCOMPARE(items.Size(), 2u);
  // "b" was at index 3 in the file and moves to 1 once the number and the string are dropped.
  QCOMPARE(item_text(items[1], "name"), QString("b"));
}

void TestSearchQueue::save_keeps_unknown_fields_and_order() {
  QTemporaryDir dir;
  // The folder "queue" does not exist yet, so saving has to create it.
  const QString path = dir.filePath("queue/sonvale_search_queue.json");
  json::Document items =
      items_of(R"([{"name": "old", "target": 500, "status": "pending", "note": "mine"}])");
  // The duration 4 is below the lower limit and is stored as 10.0; the name is taken from the
  // query.
  append_queue_item(items, {"Ümlaut query", "piano", 5, 35, 4}, "en", "2026-01-02 03:04:05");
  QVERIFY(save_search_queue(path, items));
  const QByteArray text = test::read_file(path);
  // The older item keeps its `target` and its unknown `note` in their places; saving does not
  // convert it to the newer fields.
  QVERIFY2(text.startsWith("[\n  {\n    \"name\": \"old\",\n    \"target\": 500,\n    \"status\": "
                           "\"pending\",\n    \"note\": \"mine\""),
           text.constData());
  // The key order is fixed, the umlaut is written as itself instead of an escape, and the limits
  // keep a decimal (35.0) while the track count stays whole.
  QVERIFY2(text.contains(
               "\"name\": \"Ümlaut query\",\n    \"query\": \"Ümlaut query\",\n    \"profile\": "
               "\"piano\",\n"
               "    \"new_tracks\": 5,\n    \"max_mb\": 35.0,\n    \"min_duration\": 10.0,\n"
               "    \"status\": \"pending\",\n    \"created\": \"2026-01-02 03:04:05\"\n  }\n]"),
           text.constData());
  QCOMPARE(load_search_queue(path).Size(), 2u);
  // No temporary file stays behind.
  QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
           QStringList{"sonvale_search_queue.json"});
}

void TestSearchQueue::changes_of_the_queue_window() {
  json::Document items;
  // A new document is null, so it must become an array before items can be appended.
  items.SetArray();
  append_queue_item(items, {"", "ambient", 5, 25, 10}, "de", "t0");
  append_queue_item(items, {"", "nonsense", 5, 25, 10}, "en", "t0");
  append_queue_item(items, {QString(100, 'q'), "custom", 5, 25, 10}, "en", "t0");
  QCOMPARE(item_text(items[0], "name"), QString("Ambient/Raum"));  // the profile's label
  QCOMPARE(item_text(items[1], "name"), QString("Custom"));
  QCOMPARE(item_text(items[1], "profile"), QString("custom"));
  QCOMPARE(item_text(items[2], "name").size(), 80);
  // Blanks go before the cut: 134 characters trim to 130 and are cut to 120. Cutting first would
  // leave only 118. A name made from the query, as above, ends at 80.
  rename_item(items, 2, "  " + QString(130, 'n') + "  ", "t1");
  QCOMPARE(item_text(items[2], "name"), QString(120, 'n'));
  QCOMPARE(item_text(items[2], "updated"), QString("t1"));
  set_item_status(items, 0, "failed", "t2");
  set_item_failed(items, 1, "no", "t2");
  // The result counts the items set back to pending. Both ways of failing an item count, and item
  // 2, never failed, does not.
  QCOMPARE(retry_failed_items(items, "t3"), 2);
  QCOMPARE(item_text(items[1], "status"), QString("pending"));
  QCOMPARE(first_waiting_item(items), std::optional<int>(0));
  // Both indexes mean positions before the call. Removing 0 first without allowing for the shift
  // would make 2 point past the end.
  remove_items(items, {0, 2});
  QCOMPARE(items.Size(), 1u);
  QCOMPARE(item_text(items[0], "profile"), QString("custom"));
}

void TestSearchQueue::rows_of_the_queue_window() {
  const json::Document items = items_of(R"([
      {"name": "", "query": "jazz", "profile": "piano", "new_tracks": 5, "max_mb": 35.5, "min_duration": 20,
       "status": "pending", "created": "c1", "updated": "u1"},
      {"target": 500, "status": "failed", "created": "c2"},
      {"profile": "nonsense", "min_duration": 0}])");
  // 520 is the number of tracks already loaded; it matters only for items that store a total in
  // `target`, such as the second: 500 - 520 = -20, shown as 0.
  const auto rows = search_queue_rows(items, "en", 520);
  QCOMPARE(rows.size(), std::size_t(3));
  // A name of blanks shows the query instead.
  QCOMPARE(rows[0],
           (QStringList{"jazz", "Piano/calm", "jazz", "5", "35.5", "20", "pending", "u1"}));
  // An older item shows what its target still asks for, never below 0.
  QCOMPARE(rows[1], (QStringList{"-", "Custom", "-", "0", "", "10", "failed", "c2"}));
  // With no name and no query, the raw profile key serves as the name, although the profile column
  // shows the label of custom. A missing max MB stays blank, but a duration of 0 shows as 10.
  QCOMPARE(rows[2], (QStringList{"nonsense", "Custom", "-", "", "", "10", "", ""}));
  QCOMPARE(item_display_name(items[2]), QString("nonsense"));
}

void TestSearchQueue::started_item_is_found_after_deletions() {
  json::Document items = items_of(R"([
      {"query": "a", "new_tracks": 1, "status": "pending", "created": "2026-01-01 10:00:00"},
      {"query": "b", "new_tracks": 2, "status": "running", "created": "2026-01-01 10:00:01"},
      {"query": "b", "new_tracks": 2, "status": "pending", "created": "2026-01-01 10:00:01"}])");
  // Taken before the deletion, since index 1 no longer points to this item afterwards.
  const SearchSignature started = item_signature(items[1]);
  remove_items(items, {0});
  // The item moved from index 1 to 0. The other "b" has the same time and signature, so only the
  // status tells them apart.
  QCOMPARE(find_started_item(items, "2026-01-01 10:00:01", started), std::optional<int>(0));
  // Only items still running are candidates.
  set_item_status(items, 0, "done", "x");
  QCOMPARE(find_started_item(items, "2026-01-01 10:00:01", started), std::nullopt);
}

void TestSearchQueue::new_tracks_of_an_item() {
  const json::Document items = items_of(R"([
      {"new_tracks": 7, "target": 1}, {"target": 500}, {"new_tracks": "lots"}, {"new_tracks": ""}, {},
      {"new_tracks": 3.9, "max_mb": 0, "min_duration": 5, "profile": "nonsense"}])");
  QCOMPARE(item_new_tracks(items[0], 520), std::optional<long long>(7));
  // 500 - 520 is returned as it is, so callers must expect a negative count; the 0 in the window's
  // rows is applied separately.
  QCOMPARE(item_new_tracks(items[1], 520), std::optional<long long>(-20));
  // Text, an empty string and a missing field give no value instead of 0, so that "unknown" stays
  // distinct from "nothing left to fetch".
  QCOMPARE(item_new_tracks(items[2], 520), std::nullopt);
  QCOMPARE(item_new_tracks(items[3], 520), std::nullopt);
  QCOMPARE(item_new_tracks(items[4], 520), std::nullopt);
  // A fraction is cut off, not rounded: 3.9 gives 3.
  QCOMPARE(item_new_tracks(items[5], 0), std::optional<long long>(3));
  const QueuedSearch s = item_search(items[5], 3);
  // A stored max MB of 0 gives the default of 25, whereas a duration of 5 is raised to its limit
  // of 10.
  QCOMPARE(s.max_mb, 25.0);
  QCOMPARE(s.min_duration, 10.0);
  QCOMPARE(s.profile, QString("custom"));
}

// Nothing here needs a window, so the test runs without a display. The moc output has to be
// included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestSearchQueue)
#include "test_search_queue.moc"
