/*
 * Checks the table's filtering, sorting, cell texts and sort key cache on parsed JSON records,
 * without a window. A Table keeps the parsed document together with pointers to its records and
 * the curation and identity stores that a context refers to. Tests either go through its filter
 * and sorted helpers, which start from catalog order and keep nothing between calls, or call the
 * sort directly with a cache. The uncached result then serves as the yardstick for the cached one.
 */
#include <QtTest>

#include "core/foundation/text_fold.h"
#include "core/table/columns.h"
#include "core/table/table_view.h"
#include "test_support.h"

using namespace sonvale;

namespace {

// The records are pointers into doc, so they are valid only as long as the document is, and
// replacing the records array would leave them dangling.
struct Table {
  json::Document doc;
  std::vector<Record*> records;
  CurationStore curation;
  RecordKeys keys;
  explicit Table(const QByteArray& records_json) {
    const QByteArray text = "{\"records\": " + records_json + "}";
    if (json::parse({text.constData(), std::size_t(text.size())}, doc).failed)
      qFatal("bad fixture");
    for (auto& r : doc["records"].GetArray()) records.push_back(&r);
  }
  // Each call builds a new context from the addresses of this table's own stores, so a context
  // should not be used after its table is gone.
  TableContext ctx(const QString& lang = "en") const {
    return TableContext::make(lang, "general", {}, QDir::tempPath(), &curation, &keys, nullptr);
  }
  QStringList titles(const std::vector<Record*>& list) const {
    QStringList out;
    for (const Record* r : list) out << QString::fromStdString(record_value(*r, "title"));
    return out;
  }
  QStringList filter(const QString& text, std::string_view curation_key = "all") const {
    const auto c = ctx();
    return titles(filter_records(records, build_search_index(records, c), text, curation_key, c));
  }
  // Sorts a copy: ties depend on the order the list comes in, so records has to stay in catalog
  // order for the next call.
  QStringList sorted(std::string_view key, bool reverse) const {
    auto list = records;
    sort_table_records(list, key, reverse, ctx());
    return titles(list);
  }
};

// The durations come as a number, zero, missing, a numeric string and null, and one keyword holds
// the ß that the title of record 1 spells as SS.
const QByteArray kRecords = R"([
  {"track_id": "1", "title": "Alpha STRASSE", "local_path": "x/a.ogg", "page_url": "host.example/abc", "duration": 30},
  {"track_id": "2", "title": "beta", "duration": 0, "curation_status": "reject"},
  {"track_id": "3", "title": "Gamma", "curation_status": "favorite"},
  {"track_id": "4", "title": "delta", "duration": "12.5"},
  {"track_id": "5", "title": "Epsilon", "duration": null, "keywords": ["Straße"]}
])";

}  // namespace

class TestTableView : public QObject {
  Q_OBJECT
 private slots:
  void filter_cases_data();
  void filter_cases();
  void sort_cases_data();
  void sort_cases();
  void same_identity_shares_one_index_entry();
  void index_holds_every_records_text_data();
  void index_holds_every_records_text();
  void cells_data();
  void cells();
  void wrong_types_never_break_the_table();
  void large_sorts_are_ordered_and_stable();
  void keys_of_columns_sorted_before_are_kept();
  void sort_keys_stay_within_their_budget();
  void forgotten_records_get_new_keys_in_every_column();
  void quality_signal_order_follows_the_files();
};

void TestTableView::filter_cases_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("curation");
  QTest::addColumn<QStringList>("expected");
  QTest::newRow("local link text") << "local >>"
                                   << "all" << QStringList{"Alpha STRASSE"};
  QTest::newRow("part of a URL finds nothing") << "host.example"
                                               << "all" << QStringList{};
  QTest::newRow("blanks trimmed") << "  gamma  "
                                  << "all" << QStringList{"Gamma"};
  // Folding turns ß into ss, so the query matches the title of record 1 and the keyword of record
  // 5.
  QTest::newRow("Straße finds STRASSE and Straße")
      << "Straße"
      << "all" << QStringList{"Alpha STRASSE", "Epsilon"};
  QTest::newRow("curation symbol") << QString::fromUtf8("\u2605") << "all" << QStringList{"Gamma"};
  QTest::newRow("favorites") << ""
                             << "favorite" << QStringList{"Gamma"};
  QTest::newRow("neutral") << ""
                           << "neutral" << QStringList{"Alpha STRASSE", "delta", "Epsilon"};
  QTest::newRow("unknown filter key is all")
      << ""
      << "bogus" << QStringList{"Alpha STRASSE", "beta", "Gamma", "delta", "Epsilon"};
  QTest::newRow("both filters") << "a"
                                << "reject" << QStringList{"beta"};
}

void TestTableView::filter_cases() {
  QFETCH(QString, text);
  QFETCH(QString, curation);
  QFETCH(QStringList, expected);
  Table t(kRecords);
  QCOMPARE(t.filter(text, curation.toStdString()), expected);
}

void TestTableView::sort_cases_data() {
  QTest::addColumn<QString>("key");
  QTest::addColumn<bool>("reverse");
  QTest::addColumn<QStringList>("expected");
  // Missing, null and 0 durations sort together as 0, in catalog order.
  QTest::newRow("duration ascending")
      << "duration" << false << QStringList{"beta", "Gamma", "Epsilon", "delta", "Alpha STRASSE"};
  // Not the ascending list turned round: 30 and 12.5 come first, but the three zeros keep the
  // order beta, Gamma, Epsilon.
  QTest::newRow("duration descending, ties in catalog order")
      << "duration" << true << QStringList{"Alpha STRASSE", "delta", "beta", "Gamma", "Epsilon"};
  QTest::newRow("title case-folded")
      << "title" << false << QStringList{"Alpha STRASSE", "beta", "delta", "Epsilon", "Gamma"};
  // The order follows the code points of the symbols shown: ○ is U+25CB, ★ U+2605 and ✕ U+2715, so
  // the three neutral records lead in catalog order, then the favorite, then the reject.
  QTest::newRow("curation by symbol code")
      << "curation_status" << false
      << QStringList{"Alpha STRASSE", "delta", "Epsilon", "Gamma", "beta"};
}

void TestTableView::sort_cases() {
  QFETCH(QString, key);
  QFETCH(bool, reverse);
  QFETCH(QStringList, expected);
  Table t(kRecords);
  QCOMPARE(t.sorted(key.toStdString(), reverse), expected);
}

// The index keeps one text per identity and the last record's text wins, so "first" finds nothing
// although a title holds it, and "later" finds both records.
void TestTableView::same_identity_shares_one_index_entry() {
  Table t(
      R"([{"track_id": "same", "title": "first words"}, {"track_id": "same", "title": "later words"}])");
  QCOMPARE(t.filter("first"), QStringList{});
  QCOMPARE(t.filter("later"), QStringList({"first words", "later words"}));
}

void TestTableView::index_holds_every_records_text_data() {
  QTest::addColumn<QString>("lang");
  QTest::addColumn<QString>("label");  // the licence label of the CC0 records, folded
  QTest::newRow("de") << "de"
                      << "gruen - sicher";
  QTest::newRow("en") << "en"
                      << "green - safe";
}

// More records than one buffer of the index holds, every tenth sharing the identity of the one
// before: each record finds its identity's last text, in the language the index was built in.
void TestTableView::index_holds_every_records_text() {
  QFETCH(QString, lang);
  QFETCH(QString, label);
  QByteArray list = "[";
  // A number ending in 9 takes the id of the one before: record 19 gets t18. Odd numbers are CC0,
  // even ones GPL.
  for (int i = 0; i < 5000; ++i)
    list += (i ? "," : "") + QByteArray(R"({"track_id": "t)") +
            QByteArray::number(i % 10 == 9 ? i - 1 : i) + R"(", "title": "Titel )" +
            QByteArray::number(i) + R"(", "license": ")" + (i % 2 ? "CC0 1.0" : "GPL") + R"("})";
  const Table t(list + "]");
  const TableContext c = t.ctx(lang);
  const SearchIndex index = build_search_index(t.records, c);
  // One record in ten adds no identity of its own, which leaves 5000 - 500 = 4500 entries.
  QCOMPARE(index.size(), std::size_t(4500));
  for (std::size_t i = 0; i < t.records.size(); ++i) {
    // Record 18 must answer with the text of 19, the last one with its identity; record 19 owns
    // its text itself.
    const std::size_t owner = i % 10 == 8 ? i + 1 : i;
    const auto text = index.text_of(t.records[i]);
    QVERIFY(text);
    QCOMPARE(*text, std::string_view(search_text(*t.records[owner], c)));
  }
  // This record repeats the id and title of an indexed one, but it is a different object that was
  // not in the list the index was built from, so it has no text there.
  const Table other(R"([{"track_id": "t1", "title": "Titel 1"}])");
  QVERIFY(!index.text_of(other.records[0]));
  // The odd records are CC0, and so is the identity's last record behind every 8th.
  QCOMPARE(filter_records(t.records, index, label, "all", c).size(), std::size_t(3000));
  QCOMPARE(filter_records(t.records, index, "titel 4321", "all", c).size(), std::size_t(1));
}

void TestTableView::cells_data() {
  QTest::addColumn<QByteArray>("record");
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("lang");
  QTest::addColumn<QString>("expected");
  QTest::newRow("new de") << QByteArray(R"({"is_new": true})") << "is_new"
                          << "de"
                          << "Neu";
  QTest::newRow("new en") << QByteArray(R"({"is_new": true})") << "is_new"
                          << "en"
                          << "New";
  QTest::newRow("not new") << QByteArray(R"({"is_new": false})") << "is_new"
                           << "en"
                           << "";
  QTest::newRow("added short date")
      << QByteArray(R"({"added_at": "2024-05-01T10:20:30Z"})") << "added_at"
      << "en"
      << "24-05-01";
  QTest::newRow("local link") << QByteArray(R"({"local_path": "a.ogg"})") << "local_path"
                              << "en"
                              << "Local >>";
  QTest::newRow("no local link") << QByteArray(R"({"local_path": ""})") << "local_path"
                                 << "en"
                                 << "";
  QTest::newRow("url link") << QByteArray(R"({"page_url": "x"})") << "page_url"
                            << "en"
                            << "URL >>";
  QTest::newRow("neutral symbol") << QByteArray("{}") << "curation_status"
                                  << "en" << QString::fromUtf8("\u25cb");
  QTest::newRow("score without base")
      << QByteArray(R"({"quality_score": "n/a"})") << "quality_score"
      << "en"
      << "n/a";
  QTest::newRow("keywords") << QByteArray(R"({"keywords": ["a", "b"]})") << "keywords"
                            << "en"
                            << "a, b";
}

void TestTableView::cells() {
  QFETCH(QByteArray, record);
  QFETCH(QString, key);
  QFETCH(QString, lang);
  QFETCH(QString, expected);
  Table t("[" + record + "]");
  QCOMPARE(table_value(*t.records[0], key.toStdString(), t.ctx(lang)), expected);
}

// Every field with every wrong type: nothing crashes, and every column has a cell text.
void TestTableView::wrong_types_never_break_the_table() {
  // Eight values, among them nested containers, a text of 100000 characters and numbers beyond the
  // range of 64-bit integers.
  const QByteArray values[] = {"null",
                               "17",
                               "-3.5e300",
                               "[1, [2], {}]",
                               "{\"a\": {\"b\": null}}",
                               "true",
                               "\"" + QByteArray(100000, 'x') + "\"",
                               "123456789012345678901234567890"};
  QByteArray records = "[";
  int n = 0;
  for (const auto& v : values) {
    QByteArray r = "{";
    bool first = true;
    for (const auto& c : COLUMNS) {
      r += (first ? "" : ", ") + QByteArray("\"") + c.key.data() + "\": " + v;
      first = false;
    }
    for (const char* f : {"track_id", "license_url", "license_notice", "created", "compression"})
      r += QByteArray(", \"") + f + "\": " + v;
    r += "}";
    records += (n++ ? "," : "") + r;
  }
  records += "]";
  Table t(records);
  for (const auto& c : COLUMNS) {
    auto list = t.records;
    // The second sort starts from the order the first left and uses German texts. Which order
    // comes out is left open, but the number of records must stay the same.
    sort_table_records(list, c.key, false, t.ctx());
    sort_table_records(list, c.key, true, t.ctx("de"));
    QCOMPARE(list.size(), t.records.size());
    for (const Record* r : list) table_value(*r, c.key, t.ctx());
  }
  QCOMPARE(t.filter("").size(), 8);
  QCOMPARE(t.filter("xxxxxxxx").size(), 1);  // only the record of long texts
  for (const Record* r : t.records) row_tags(*r, t.ctx());
}

// Large enough that the keys are ranked in several slices merged afterwards.
void TestTableView::large_sorts_are_ordered_and_stable() {
  const char* words[] = {"Zeta", "alpha", "Straße", "STRASSE", "beta", "Ähre", "gamma", "Alpha"};
  QByteArray json = "[";
  // 7919 and 8 have no common factor, and neither have 31 and 97, so words and numbers run through
  // 8 * 97 = 776 pairs before repeating. With 40000 records each title therefore occurs at least
  // 51 times, which gives the tie check plenty to do.
  for (int i = 0; i < 40000; ++i)
    json += (i ? "," : "") + QByteArray("{\"track_id\": \"") + QByteArray::number(i) +
            "\", \"title\": \"" + words[(i * 7919) % 8] + " " + QByteArray::number((i * 31) % 97) +
            "\"}";
  json += "]";
  Table t(json);
  for (bool reverse : {false, true}) {
    auto list = t.records;
    SortKeyCache cache;
    sort_table_records(list, "title", reverse, t.ctx(), &cache);
    for (std::size_t i = 1; i < list.size(); ++i) {
      // Neighbours are compared by the folded title, the text the sort has to order by. The
      // track_id equals the catalog position and so shows whether ties kept it.
      const std::string a = fold_case(record_value(*list[i - 1], "title"));
      const std::string b = fold_case(record_value(*list[i], "title"));
      QVERIFY(reverse ? a >= b : a <= b);
      if (a == b)  // equal titles keep catalog order in both directions
        QVERIFY(std::stoi(record_value(*list[i - 1], "track_id")) <
                std::stoi(record_value(*list[i], "track_id")));
    }
  }
}

namespace {

// 37 shares no factor with 500 or 300, the counts in use, so the titles are shuffled without
// repeats, while 7 creators and 13 durations leave many ties. Record 1 gets title t37, creator c4
// and duration 1.
QByteArray numbered_records(int count) {
  QByteArray json = "[";
  for (int i = 0; i < count; ++i)
    json += (i ? "," : "") + QByteArray("{\"track_id\": \"") + QByteArray::number(i) +
            "\", \"title\": \"t" + QByteArray::number((i * 37) % count) + "\", \"creator\": \"c" +
            QByteArray::number((i * 11) % 7) + "\", \"duration\": " + QByteArray::number(i % 13) +
            "}";
  return json + "]";
}

}  // namespace

// Switching back and forth between two text columns computes each column's keys once.
void TestTableView::keys_of_columns_sorted_before_are_kept() {
  Table t(numbered_records(500));
  SortKeyCache cache;
  // Nine sorts in all, the second round descending. Turning the order round must not compute any
  // keys again.
  for (int round = 0; round < 3; ++round) {
    for (const char* key : {"title", "creator", "duration"}) {
      auto list = t.records;
      sort_table_records(list, key, round % 2 == 1, t.ctx(), &cache);
      QCOMPARE(t.titles(list), t.sorted(key, round % 2 == 1));
    }
  }
  // Three columns with 500 records each make 1500 keys; computing them anew in each round would
  // give 4500.
  QCOMPARE(cache.keys_computed(), std::size_t(3 * 500));
  QVERIFY(cache.holds("title") && cache.holds("creator") && cache.holds("duration"));
}

// Over the budget, the columns sorted longest ago go; the current one always stays.
void TestTableView::sort_keys_stay_within_their_budget() {
  Table t(numbered_records(300));
  SortKeyCache roomy;
  auto list = t.records;
  sort_table_records(list, "title", false, t.ctx(), &roomy);
  // The size of one column is measured, not assumed, so that the budget below has room for one
  // column but not for two.
  const std::size_t one_column = roomy.bytes();
  QVERIFY(one_column > 300 * sizeof(std::string));
  SortKeyCache tight(one_column + one_column / 2);
  sort_table_records(list, "title", false, t.ctx(), &tight);
  // The creator keys push the total over one and a half columns, so the title keys, sorted
  // earlier, have to go.
  sort_table_records(list, "creator", false, t.ctx(), &tight);
  QVERIFY(tight.holds("creator"));
  QVERIFY(!tight.holds("title"));
  QVERIFY(tight.bytes() <= one_column + one_column / 2);
  SortKeyCache none(0);
  // Creators repeat, so the order of ties depends on the list coming in; it goes back to catalog
  // order because sorted() starts there too.
  list = t.records;
  sort_table_records(list, "creator", true, t.ctx(), &none);
  QVERIFY(none.holds("creator"));
  QCOMPARE(t.titles(list), t.sorted("creator", true));
}

void TestTableView::forgotten_records_get_new_keys_in_every_column() {
  Table t(
      R"([{"track_id": "1", "title": "b", "creator": "y"}, {"track_id": "2", "title": "c", "creator": "z"},
             {"track_id": "3", "title": "d", "creator": "x"}])");
  SortKeyCache cache;
  auto list = t.records;
  sort_table_records(list, "title", false, t.ctx(), &cache);
  sort_table_records(list, "creator", false, t.ctx(), &cache);
  // Taken from t.records, since list has been reordered: its creator x has moved this record to
  // the front there.
  Record& last = *t.records[2];
  json::set_member(last, "title", json::make_string("a", t.doc.GetAllocator()),
                   t.doc.GetAllocator());
  json::set_member(last, "creator", json::make_string("zz", t.doc.GetAllocator()),
                   t.doc.GetAllocator());
  // One call has to drop the record's keys in both columns; until then the cache still holds those
  // made from d and x.
  cache.forget(&last);
  sort_table_records(list, "title", false, t.ctx(), &cache);
  // With the old key d the changed record would still come last.
  QCOMPARE(t.titles(list), QStringList({"a", "b", "c"}));
  sort_table_records(list, "creator", false, t.ctx(), &cache);
  // Here the old key x would put it first, whereas zz belongs after z.
  QCOMPARE(t.titles(list), QStringList({"b", "c", "a"}));
}

// Without a stored score the signal is red while the file is missing: a key kept from an
// earlier sort would keep the old order after the file came or went.
void TestTableView::quality_signal_order_follows_the_files() {
  // The records' paths are relative, so the context below gets this folder as its root instead of
  // the one Table::ctx uses.
  QTemporaryDir root;
  QDir(root.path()).mkpath("tracks");
  Table t(
      R"([{"track_id": "1", "title": "one", "license": "CC0 1.0", "local_path": "tracks/one.ogg"},
             {"track_id": "2", "title": "two", "license": "CC0 1.0", "local_path": "tracks/two.ogg"}])");
  const auto ctx =
      TableContext::make("en", "general", {}, root.path(), &t.curation, &t.keys, nullptr);
  test::write_file(root.path() + "/tracks/two.ogg", "x");
  SortKeyCache cache;
  auto list = t.records;
  sort_table_records(list, "quality_signal", false, ctx, &cache);
  QCOMPARE(t.titles(list), QStringList({"two", "one"}));  // Green before Red
  // The files swap roles while the records and the cache are passed on as they were, so the new
  // order can only come from looking at the files again.
  test::write_file(root.path() + "/tracks/one.ogg", "x");
  QVERIFY(QFile::remove(root.path() + "/tracks/two.ogg"));
  sort_table_records(list, "quality_signal", false, ctx, &cache);
  QCOMPARE(t.titles(list), QStringList({"one", "two"}));
}

QTEST_GUILESS_MAIN(TestTableView)
#include "test_table_view.moc"
