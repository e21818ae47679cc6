/*
 * Checks how curation marks get into records, the curation store and the catalog's JSON, working
 * on parsed text without a window, session or job queue. Marks reach a catalog in two ways: as a
 * map from alias to status, or through a store that is filled record by record and then written
 * into a fresh document. Both rest on identity aliases, since a record is known under several keys
 * and two records can share some of them. Record pointers lead into the parsed document, so it has
 * to outlive them, and its allocator is passed along wherever a record gains a field.
 */
#include <QtTest>

#include "core/catalog/catalog_store.h"
#include "core/catalog/curation_marks.h"
#include "test_support.h"

using namespace sonvale;

namespace {

json::Document parse(const QByteArray& text) { return test::parse_json(text); }

// The dump is indented and keeps the order of the keys, so tests can compare it as exact text.
QByteArray dumped(const json::Value& v) { return QByteArray::fromStdString(json::dump(v)); }

// Marks for the aliases of one record (as JSON text), as the window builds them.
void mark(CurationMarks& marks, const QByteArray& record_json, const char* status) {
  // Only the fields given in the text yield aliases. A later call replaces the status of an alias
  // that an earlier call has set.
  const json::Document r = parse(record_json);
  for (const std::string& alias : record_identity_aliases(r)) marks[alias] = status;
}

QStringList statuses(json::Document& doc) {
  QStringList out;
  for (Record* r : catalog_records(doc)) {
    const json::Value* v = json::member(*r, "curation_status");
    // GetString() needs a text value, so a null mark must not get here;
    // a_neutral_mark_can_keep_the_fields_room() checks its nulls directly.
    out << (v ? QString::fromUtf8(v->GetString()) : QString("-"));
  }
  return out;
}

}  // namespace

class TestCurationMarks : public QObject {
  Q_OBJECT
 private slots:
  void set_and_clear_a_record_mark();
  void a_batch_of_marks_sets_them_in_order();
  void a_neutral_mark_can_keep_the_fields_room();
  void marks_into_the_catalog_data();
  void marks_into_the_catalog();
  void neutral_removes_the_key_and_keeps_the_rest();
  void large_catalog_changes_only_the_marked_records();
  void each_record_keeps_its_own_mark_data();
  void each_record_keeps_its_own_mark();
};

void TestCurationMarks::set_and_clear_a_record_mark() {
  json::Document doc =
      parse(R"({"track_id": "t1", "title": "Ä", "creator": "Bo", "page_url": "https://x/1"})");
  const auto aliases = record_identity_aliases(doc);
  QCOMPARE(aliases.size(), std::size_t(4));
  CurationStore store;
  // An entry of another record, which must survive both steps: the store goes from 1 entry to 1 +
  // 4 = 5, and back to 1 when neutral removes the four aliases.
  json::Document other = parse(R"({"status": "reject", "title": "", "creator": ""})");
  store.set_entry("someone-else", other);
  // The store gets an entry per alias and the record its own field. The allocator is that of the
  // document holding the record, because the new field lives there.
  set_record_curation(store, doc, aliases, kFavorite, "2026-01-02 03:04:05", doc.GetAllocator());
  QCOMPARE(store.size(), std::size_t(5));
  for (const std::string& alias : aliases) {
    const json::Value* e = store.entry(alias);
    QVERIFY(e && e->IsObject());
    // Each alias carries the full entry, with title, creator and time, so any one of them is
    // enough to find the mark.
    QCOMPARE(
        dumped(*e),
        QByteArray("{\n  \"status\": \"favorite\",\n  \"title\": \"Ä\",\n  \"creator\": \"Bo\",\n"
                   "  \"updated\": \"2026-01-02 03:04:05\"\n}"));
  }
  QCOMPARE(QByteArray(json::member(doc, "curation_status")->GetString()), QByteArray("favorite"));

  set_record_curation(store, doc, aliases, kNeutral, "2026-01-02 03:04:06", doc.GetAllocator());
  QCOMPARE(store.size(), std::size_t(1));
  QVERIFY(store.entry("someone-else"));
  QVERIFY(!json::member(doc, "curation_status"));
}

// One step over many records: a later record wins an alias it shares with an earlier one, and
// each record's own field follows its own mark.
void TestCurationMarks::a_batch_of_marks_sets_them_in_order() {
  // a and b differ in id but have the same title and creator, so they share an alias; c shares
  // none.
  json::Document doc = parse(R"({"records": [
      {"track_id": "a", "title": "Same", "creator": "Duo"},
      {"track_id": "b", "title": "Same", "creator": "Duo"},
      {"track_id": "c", "title": "Other", "creator": "Solo"}]})");
  const std::vector<Record*> records = catalog_records(doc);
  std::vector<std::vector<std::string>> aliases;
  // All alias lists are complete before their addresses are passed on below, since a growing
  // vector would move them.
  for (Record* r : records) aliases.push_back(record_identity_aliases(*r));
  const std::string& shared = aliases[0].back();
  QCOMPARE(aliases[1].back(), shared);
  CurationStore store;
  // The marks are applied in list order: a writes favourite under the shared alias, then b
  // replaces it with reject.
  set_records_curation(store,
                       {{records[0], &aliases[0], kFavorite},
                        {records[1], &aliases[1], kReject},
                        {records[2], &aliases[2], kFavorite}},
                       "2026-01-02 03:04:05", doc.GetAllocator());
  const auto status_of = [&](const std::string& alias) {
    const json::Value* e = store.entry(alias);
    return e ? QString::fromUtf8(json::text_member(*e, "status").data()) : QString("-");
  };
  QCOMPARE(status_of("a"), QString("favorite"));
  QCOMPARE(status_of("b"), QString("reject"));
  QCOMPARE(status_of(shared), QString("reject"));
  QCOMPARE(status_of("c"), QString("favorite"));
  // The field of a stays favourite although the shared alias now says reject, because it follows
  // the mark given for a itself.
  QCOMPARE(statuses(doc), (QStringList{"favorite", "reject", "favorite"}));
  // Without NeutralField::Null the field is removed from the record rather than set to null.
  set_records_curation(store, {{records[0], &aliases[0], kNeutral}}, "2026-01-02 03:04:06",
                       doc.GetAllocator());
  QCOMPARE(status_of("a"), QString("-"));
  QCOMPARE(status_of(shared), QString("-"));  // every alias of the record, the shared one too
  // b loses the shared entry it had written last, but is still found by its own id.
  QCOMPARE(status_of("b"), QString("reject"));
  QCOMPARE(statuses(doc), (QStringList{"-", "reject", "favorite"}));
}

// The window's records hold a null mark when they have none: neutral leaves that null in
// place, and the next mark takes it again, so no record grows however often it is marked.
void TestCurationMarks::a_neutral_mark_can_keep_the_fields_room() {
  // The three starting states of the field: null, a text and not there at all.
  json::Document doc = parse(R"({"records": [
      {"track_id": "a", "title": "One", "creator": "Duo", "curation_status": null},
      {"track_id": "b", "title": "Two", "creator": "Duo", "curation_status": "favorite"},
      {"track_id": "c", "title": "Three", "creator": "Solo"}]})");
  const std::vector<Record*> records = catalog_records(doc);
  std::vector<std::vector<std::string>> aliases;
  std::vector<rapidjson::SizeType> members;
  for (Record* r : records) {
    aliases.push_back(record_identity_aliases(*r));
    // The counts before any mark: 4, 4 and 3 members.
    members.push_back(r->MemberCount());
  }
  CurationStore store;
  const auto mark_all = [&](std::string_view status) {
    // NeutralField::Null makes neutral write a null into the field instead of removing it.
    set_records_curation(store,
                         {{records[0], &aliases[0], status},
                          {records[1], &aliases[1], status},
                          {records[2], &aliases[2], status}},
                         "2026-01-02 03:04:05", doc.GetAllocator(), NeutralField::Null);
  };
  mark_all(kReject);
  QCOMPARE(statuses(doc), (QStringList{"reject", "reject", "reject"}));
  mark_all(kNeutral);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const json::Value* field = json::member(*records[i], "curation_status");
    // c started without the field but has a null one now too, since the reject mark had added it.
    QVERIFY(field && field->IsNull());
    // A null field counts as no mark, so the status falls back to neutral.
    QCOMPARE(curation_status(store, *records[i]), kNeutral);
  }
  // The null stays in the records only; the store drops its entries as it does for any neutral
  // mark.
  QCOMPARE(store.size(), std::size_t(0));
  mark_all(kFavorite);
  QCOMPARE(statuses(doc), (QStringList{"favorite", "favorite", "favorite"}));
  // The favourite mark has reused the null field: 4 members before and after. A field removed and
  // added again would take new room each time.
  QCOMPARE(records[0]->MemberCount(), members[0]);
  QCOMPARE(records[1]->MemberCount(), members[1]);
  QCOMPARE(records[2]->MemberCount(), members[2] + 1);  // read without room, it took one
}

void TestCurationMarks::marks_into_the_catalog_data() {
  QTest::addColumn<QByteArray>("records");
  QTest::addColumn<QList<QByteArray>>("marked");  // records (JSON) whose aliases carry the mark
  QTest::addColumn<QStringList>("marks");
  QTest::addColumn<QStringList>(
      "expected");  // curation_status of each record afterwards, "-" for none
  // b has no alias in common with the marked record, so its own reject is left alone.
  QTest::newRow("one record, others untouched")
      << QByteArray(
             R"([{"track_id": "a", "title": "A"}, {"track_id": "b", "title": "B", "curation_status": "reject"}])")
      << QList<QByteArray>{R"({"track_id": "a", "title": "A"})"} << QStringList{"favorite"}
      << QStringList{"favorite", "reject"};
  // The comparison folds case fully: "Straße" and "STRASSE" both become "strasse". Plain lower
  // case would keep the ß and miss the match.
  QTest::newRow("shared title and creator in other letter case")
      << QByteArray(
             R"([{"track_id": "a", "title": "Straße", "creator": "Ann"}, {"track_id": "b", "title": "STRASSE", "creator": "ann"}])")
      << QList<QByteArray>{R"({"track_id": "a", "title": "Straße", "creator": "Ann"})"}
      << QStringList{"reject"} << QStringList{"reject", "reject"};
  // Spaces around the address and its letter case are ignored, so both records have the same page
  // alias.
  QTest::newRow("shared page address")
      << QByteArray(
             R"([{"track_id": "a", "page_url": "https://x/p"}, {"track_id": "b", "title": "Other", "page_url": " HTTPS://x/P "}])")
      << QList<QByteArray>{R"({"track_id": "a", "page_url": "https://x/p"})"}
      << QStringList{"favorite"} << QStringList{"favorite", "favorite"};
  // b's own id is marked reject and its title/creator alias (shared with a) favourite: the id
  // comes first in b's aliases.
  QTest::newRow("the first alias found decides")
      << QByteArray(
             R"([{"track_id": "a", "title": "T", "creator": "C"}, {"track_id": "b", "title": "T", "creator": "C"}])")
      << QList<QByteArray>{R"({"track_id": "a", "title": "T", "creator": "C"})",
                           R"({"track_id": "b", "title": "Z"})"}
      << QStringList{"favorite", "reject"} << QStringList{"favorite", "reject"};
  // Neither record has an id or a creator, so the hash alias has to carry the mark. The other
  // title and path give another hash, and the second record stays unmarked.
  QTest::newRow("a record without track id by its legacy hash")
      << QByteArray(
             R"([{"title": "L", "local_path": "x.ogg"}, {"title": "M", "local_path": "y.ogg"}])")
      << QList<QByteArray>{R"({"title": "L", "local_path": "x.ogg"})"} << QStringList{"favorite"}
      << QStringList{"favorite", "-"};
}

void TestCurationMarks::marks_into_the_catalog() {
  QFETCH(QByteArray, records);
  QFETCH(QList<QByteArray>, marked);
  QFETCH(QStringList, marks);
  QFETCH(QStringList, expected);
  json::Document doc = parse("{\"records\": " + records + ", \"tracks\": 2}");
  CurationMarks map;
  // `marked` and `marks` run in parallel, so each row needs as many statuses as marked records.
  for (int i = 0; i < marked.size(); ++i) mark(map, marked[i], qPrintable(marks[i]));
  // Works from the map alone: each record takes the status of the first of its aliases found
  // there, and a record without a match keeps its field.
  apply_curation_status_to_document(doc, map, "2026-06-01 12:00:00");
  QCOMPARE(statuses(doc), expected);
  QCOMPARE(QByteArray(json::member(doc, "last_gui_edit")->GetString()),
           QByteArray("2026-06-01 12:00:00"));
}

void TestCurationMarks::neutral_removes_the_key_and_keeps_the_rest() {
  // The long number does not fit 64 bits, and a double would lose its last digits, so it must pass
  // through digit by digit. The null, the entry that is no object and the old edit time are there
  // to be carried through or replaced.
  json::Document doc = parse(R"({"generator": {"v": 2}, "records": [
      {"track_id": "a", "curation_status": "favorite", "extra": [1, 2.50, 123456789012345678901234567890], "z": null},
      "not an object"], "tracks": 2, "last_gui_edit": "old"})");
  CurationMarks map;
  mark(map, R"({"track_id": "a"})", "neutral");
  // The result is the number of records changed, here just the one with id "a".
  QCOMPARE(apply_curation_status_to_document(doc, map, "2026-06-01 12:00:00"), std::size_t(1));
  // Key order is kept and the edit time is replaced in its old place. 2.50 comes out as 2.5, the
  // same number in shorter form.
  QCOMPARE(dumped(doc), QByteArray(R"({
  "generator": {
    "v": 2
  },
  "records": [
    {
      "track_id": "a",
      "extra": [
        1,
        2.5,
        123456789012345678901234567890
      ],
      "z": null
    },
    "not an object"
  ],
  "tracks": 2,
  "last_gui_edit": "2026-06-01 12:00:00"
})"));
}

// Beyond a few thousand records the lookup is spread over threads; every record must still get
// its own answer.
void TestCurationMarks::large_catalog_changes_only_the_marked_records() {
  QByteArray records = "[";
  for (int i = 0; i < 20000; ++i)
    records += (i ? "," : "") + QByteArray(R"({"track_id": "id)") + QByteArray::number(i) +
               R"(", "title": "T)" + QByteArray::number(i) + R"(", "creator": "C"})";
  records += "]";
  json::Document doc = parse("{\"records\": " + records + "}");
  CurationMarks map;
  // The first and the last record, two direct neighbours and one further on, so a shifted index or
  // a skipped end would show.
  const QList<int> chosen{0, 4095, 4096, 9001, 19999};
  for (int i : chosen)
    mark(map,
         R"({"track_id": "id)" + QByteArray::number(i) + R"(", "title": "T)" +
             QByteArray::number(i) + R"(", "creator": "C"})",
         i % 2 ? "reject" : "favorite");
  // Every chosen record goes from no mark to a mark, so the count must be 5; no other record
  // shares an alias with them.
  QCOMPARE(apply_curation_status_to_document(doc, map, "now"), std::size_t(chosen.size()));
  const QStringList got = statuses(doc);
  for (int i = 0; i < got.size(); ++i) {
    // The same rule as for setting the marks: 0 and 4096 are even and favourite; 4095, 9001 and
    // 19999 are odd and reject.
    const QString want = chosen.contains(i) ? (i % 2 ? "reject" : "favorite") : "-";
    if (got[i] != want)
      QFAIL(qPrintable(QString("record %1: %2 instead of %3").arg(i).arg(got[i], want)));
  }
}

// Marks set one after another, each written into a fresh read of the catalog as a curation
// click does, then a reload (the one after every generator run): no record takes the mark of
// another that shares an alias with it, and the store keeps every record's own entry.
void TestCurationMarks::each_record_keeps_its_own_mark_data() {
  QTest::addColumn<QByteArray>("records");
  QTest::addColumn<QStringList>("steps");     // "<index>=<status>", in click order
  QTest::addColumn<QStringList>("expected");  // curation_status in the file, "-" for none
  QTest::addColumn<QStringList>("reloaded");  // the status after the reload, when it differs
  const QByteArray shared = R"([{"track_id": "t1", "title": "Song", "creator": "Me"},
                                {"track_id": "t2", "title": "song", "creator": "ME"}])";
  const QByteArray eszett = R"([{"track_id": "t1", "title": "Straße", "creator": "Ann"},
                                {"track_id": "t2", "title": "STRASSE", "creator": "ann"}])";
  const QByteArray page = R"([{"track_id": "t1", "title": "A", "page_url": "https://x/p"},
                              {"track_id": "t2", "title": "B", "page_url": " HTTPS://x/P "}])";
  // The second click puts reject under the shared alias, but t1 still has favourite under its own
  // id, which is looked up first.
  QTest::newRow("shared title/creator alias") << shared << QStringList{"0=favorite", "1=reject"}
                                              << QStringList{"favorite", "reject"} << QStringList{};
  // The same two clicks, with an alias that is shared only after case folding.
  QTest::newRow("ß and SS spellings") << eszett << QStringList{"0=favorite", "1=reject"}
                                      << QStringList{"favorite", "reject"} << QStringList{};
  QTest::newRow("shared page address") << page << QStringList{"0=reject", "1=favorite"}
                                       << QStringList{"reject", "favorite"} << QStringList{};
  // Neutral is stored by removing entries: after the reload the other track's mark, written
  // again under the shared alias, is seen on it, as on any track without a mark of its own.
  QTest::newRow("the other one back to neutral")
      << shared << QStringList{"0=favorite", "1=reject", "1=neutral"}
      << QStringList{"favorite", "-"} << QStringList{"favorite", "favorite"};
  // t1 has no entry under its own id, so the lookup goes on to the shared alias and finds the
  // reject of t2.
  QTest::newRow("a track without a mark of its own follows the shared one")
      << shared << QStringList{"1=reject"} << QStringList{"reject", "reject"} << QStringList{};
  QTest::newRow("three sharing, the middle one marked last")
      << QByteArray(
             R"([{"track_id": "t1", "title": "S", "creator": "C"}, {"track_id": "t2", "title": "s", "creator": "c"},
                      {"track_id": "t3", "title": "S", "creator": "C", "page_url": "https://p"}])")
      << QStringList{"0=favorite", "2=reject", "1=favorite"}
      << QStringList{"favorite", "favorite", "reject"} << QStringList{};
}

void TestCurationMarks::each_record_keeps_its_own_mark() {
  QFETCH(QByteArray, records);
  QFETCH(QStringList, steps);
  QFETCH(QStringList, expected);
  QFETCH(QStringList, reloaded);
  const QByteArray catalog = "{\"records\": " + records + "}";
  // `memory` plays the records held by the window, and `file` the catalog on disk. Both start from
  // the same text and then change separately.
  json::Document memory = parse(catalog);
  // Pointers into `memory`, which must stay alive and keep its records array unchanged through all
  // steps.
  const std::vector<Record*> in_memory = catalog_records(memory);
  CurationStore store;
  std::string file = json::dump(parse(catalog));
  for (const QString& step : steps) {
    // "1=reject" is split at the sign into position 1 and status "reject"; at() throws on a
    // position outside the records.
    Record& r = *in_memory.at(step.section('=', 0, 0).toInt());
    const std::string status = step.section('=', 1).toStdString();
    set_record_curation(store, r, record_identity_aliases(r), status, "2026-06-01 12:00:00",
                        memory.GetAllocator());
    // The identity is the first alias, which is why a record's own entry is found before a shared
    // one.
    QCOMPARE(record_identity_aliases(r).front(), record_identity(r));
    json::Document fresh = parse(QByteArray::fromStdString(file));
    // Neutral leaves no entry in the store, so the pair of identity and status is what tells the
    // writer that this record was just cleared. Without it the old mark in the file could not be
    // told from one to keep.
    write_store_status_to_document(fresh, store, {{record_identity(r), status}},
                                   "2026-06-01 12:00:00");
    file = json::dump(fresh);
  }
  json::Document written = parse(QByteArray::fromStdString(file));
  QCOMPARE(statuses(written), expected);

  // The reload: the marks of the file and of the store stay each record's own.
  QTemporaryDir dir;
  // The store goes through its text form, so the reload sees what a saved file would hold and
  // nothing kept only in memory.
  CurationStore again = curation_store_from_text(json::dump(store.document()));
  // The path lies in a temporary folder, so a file written beside it disappears with the test.
  merge_curation_from_records(again, catalog_records(written), written.GetAllocator(),
                              dir.filePath("music_library_curation.json"));
  QStringList after;
  for (Record* r : catalog_records(written)) {
    // Asks the merged store about each record, with the aliases worked out from the record itself.
    const std::string_view s = curation_status(again, *r);
    // Neutral becomes "-", so the result can be compared with the same list as the file's
    // statuses.
    after << (s == kNeutral ? QString("-") : QString::fromUtf8(s.data(), qsizetype(s.size())));
  }
  // An empty list means that the reload changes nothing. Only the row going back to neutral
  // differs: t2 has "-" in the file but follows the shared favourite afterwards.
  QCOMPARE(after, reloaded.isEmpty() ? expected : reloaded);
}

// Needs no window system, as all tests here work on parsed text.
QTEST_GUILESS_MAIN(TestCurationMarks)
#include "test_curation_marks.moc"
