/*
 * Compares two ways of saving curation marks to the catalog file: loading the whole document,
 * editing it and writing it back, and rewriting it record by record. Clicks are first replayed on
 * a parsed copy of the catalog, which gives a store and the changed marks; both saves then start
 * from the same file and must end with the same bytes or the same error. The remaining tests drive
 * the record-by-record save through its callbacks: they count surveyed records, break the write
 * partway, and swap the file between the two reads. The result of a rewrite also tells whether it
 * streamed or fell back to the whole read.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <memory>
#include <optional>

#include "core/catalog/catalog_store.h"
#include "core/catalog/curation_marks.h"
#include "core/foundation/atomic_file.h"
#include "test_support.h"

using namespace sonvale;

// The test tables carry these types as columns, and Qt needs them registered at global scope
// before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(RewriteWay)
Q_DECLARE_METATYPE(std::optional<RewriteWay>)

namespace {

// Both saves are given this one fixed time, so a time stamp cannot make their bytes differ.
constexpr std::string_view kNow = "2026-06-01 12:00:00";

// The Hidden and System flags matter because a plain listing leaves such entries out, and a
// temporary file with a leading dot would go unnoticed.
bool leaves_no_temporaries(const test::WorkingFolder& wf) {
  return QDir(wf.cache())
      .entryList({"*.tmp"}, QDir::AllEntries | QDir::Hidden | QDir::System)
      .isEmpty();
}

// The store and the changed records after clicks on the catalog's object entries, as the window
// makes them: `earlier` marks were saved before, `now` is the click being saved.
struct Clicks {
  CurationStore store;
  // Status by record identity, for the `now` clicks alone; the earlier ones show up in the store
  // but not here.
  CurationMarks changed;
};

// A step reads "index=status": "2=reject" marks the third entry of `records`. The index counts
// what catalog_records returned, not positions in the JSON list, and one past the end throws.
// `changed` may be null for marks that count as saved before. The allocator has to be that of the
// document the records belong to.
void click(const QStringList& steps, const std::vector<Record*>& records, json::Allocator& a,
           CurationStore& store, CurationMarks* changed) {
  for (const QString& step : steps) {
    Record& r = *records.at(step.section('=', 0, 0).toUInt());
    const std::string status = step.section('=', 1).toStdString();
    set_record_curation(store, r, record_identity_aliases(r), status, kNow, a);
    // A later click on the same record overwrites the earlier status, so "1=favorite" followed by
    // "1=reject" leaves reject.
    if (changed) (*changed)[record_identity(r)] = status;
  }
}

Clicks clicks_on(const QByteArray& catalog, const QStringList& earlier, const QStringList& now) {
  Clicks out;
  // Rows without clicks stop here, so catalogs that are missing, invalid or without a list of
  // records are never parsed by the helper.
  if (earlier.isEmpty() && now.isEmpty()) return out;
  json::Document memory = test::parse_json(catalog);
  const std::vector<Record*> records = catalog_records(memory);
  // The earlier marks go in first, so that the new clicks meet a store that already knows them.
  click(earlier, records, memory.GetAllocator(), out.store, nullptr);
  click(now, records, memory.GetAllocator(), out.store, &out.changed);
  return out;
}

// Records enough for several pieces of text and for the whole read's streaming: pairs share a
// title and creator, and every seventh has sixteen members, so a field added to it moves its
// members to a larger list.
QByteArray large_catalog() {
  // Record 14000, for example, has the title "Song 7000", shared with 14001, and the duration
  // 200.5, as 14000 % 300 is 200.
  QByteArray text = R"({"generator": "large", "records": [)";
  for (int i = 0; i < 30000; ++i) {
    text += i ? "," : "";
    text += R"({"track_id": "t)" + QByteArray::number(i) + R"(", "title": "Song )" +
            QByteArray::number(i / 2) + R"(", "creator": "Band", "duration": )" +
            QByteArray::number(100 + i % 300) + R"(.5, "tags": ["a", "b"])";
    // Five members are written above, and these eleven make sixteen.
    if (i % 7 == 0)
      for (int k = 0; k < 11; ++k) text += R"(, "f)" + QByteArray::number(k) + R"(": null)";
    text += "}";
  }
  return text + R"(], "tracks": 30000})";
}

// Sets `tracks` to the number of records the survey saw, so a survey that counted a record twice
// shows in the file.
RecordwiseChange counting_change() {
  // The counter is shared by the three callbacks, which outlive this function, so it cannot be a
  // local variable captured by reference.
  auto seen = std::make_shared<int64_t>(0);
  RecordwiseChange change;
  // Without going back to zero, a survey cut short and started again would add its first part to
  // the second.
  change.begin = [seen] { *seen = 0; };
  change.survey = [seen](const Record&) { ++*seen; };
  // The count is complete only if this runs after the survey has seen the last record. Returning
  // true lets the write go ahead.
  change.root = [seen](json::Document& root, QString&) {
    json::set_member(root, "tracks", json::Value(*seen), root.GetAllocator());
    return true;
  };
  return change;
}

}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the rows for
// the test of the same name and is run before it.
class TestStreamedRewrite : public QObject {
  Q_OBJECT
 private slots:
  void curation_save_writes_what_the_whole_document_gives_data();
  void curation_save_writes_what_the_whole_document_gives();
  void a_survey_counts_each_record_once_data();
  void a_survey_counts_each_record_once();
  void a_failed_write_in_the_middle_leaves_the_old_file();
  void a_file_changed_between_the_reads_is_not_written_data();
  void a_file_changed_between_the_reads_is_not_written();
};

void TestStreamedRewrite::curation_save_writes_what_the_whole_document_gives_data() {
  QTest::addColumn<QByteArray>("catalog");  // null: no file
  QTest::addColumn<QStringList>("earlier");
  QTest::addColumn<QStringList>("now");
  QTest::addColumn<std::optional<RewriteWay>>("way");  // nothing: both fail
  // Rows must pass exactly the column's type, which Qt checks at run time; a bare RewriteWay would
  // not match the optional.
  const auto streamed = std::optional(RewriteWay::Streamed);
  const auto whole = std::optional(RewriteWay::Whole);
  const std::optional<RewriteWay> fails;

  // t1 and t2 differ in title and creator by letter case alone, which makes them share an alias.
  // t3 already carries a status, so a neutral click has a field to remove.
  const QByteArray shared = R"({"records": [
      {"track_id": "t1", "title": "Song", "creator": "Me"},
      {"track_id": "t2", "title": "song", "creator": "ME"},
      {"track_id": "t3", "title": "Other", "creator": "You", "curation_status": "reject"}],
    "tracks": 3})";
  QTest::newRow("records sharing an alias keep their own marks")
      << shared << QStringList{"0=favorite"} << QStringList{"1=reject"} << streamed;
  QTest::newRow("a record without a mark follows the shared one")
      << shared << QStringList{} << QStringList{"1=favorite"} << streamed;
  QTest::newRow("neutral removes the field")
      << shared << QStringList{} << QStringList{"2=neutral"} << streamed;
  QTest::newRow("several changed at once")
      << shared << QStringList{"2=favorite"} << QStringList{"0=reject", "2=neutral"} << streamed;
  // Three of the nine entries are objects, so index 1 is the empty one and index 2 is the record
  // b.
  QTest::newRow("entries that are not objects stay in place")
      << QByteArray(R"({"records": ["a text", {"track_id": "a", "title": "A"}, 5, null,
                     [1, {"x": []}], {}, true, {"track_id": "b", "title": "A"}, -2.5]})")
      << QStringList{} << QStringList{"1=favorite", "1=reject", "2=favorite"} << streamed;
  QTest::newRow("records among other members, last_gui_edit before them")
      << QByteArray(R"({"generator": "x", "last_gui_edit": "2020-01-01", "nested": {"a": [],
                     "b": {}}, "records": [{"track_id": "a", "title": "A"}], "tracks": 1,
                     "after": {"k": [1, 2.0, "three"]}})")
      << QStringList{} << QStringList{"0=favorite"} << streamed;
  QTest::newRow("last_gui_edit absent, appended at the end")
      << QByteArray(R"({"records": [{"track_id": "a"}], "tracks": 1, "z": null})") << QStringList{}
      << QStringList{"0=reject"} << streamed;
  QTest::newRow("an empty list of records") << QByteArray(R"({"records": [], "tracks": 0})")
                                            << QStringList{} << QStringList{} << streamed;
  // The click lands on {}, the one object in the list, which has no member to be recognised by.
  QTest::newRow("only entries that are not objects")
      << QByteArray(R"({"records": [[], {}, "x"]})") << QStringList{} << QStringList{"0=favorite"}
      << streamed;
  // The text begins with a UTF-8 byte order mark. The integers lie just outside or at the edge of
  // 64 bits: `high` is the largest unsigned value, `low` is one below the smallest signed value.
  // NaN and Infinity are not standard JSON, yet the streaming must take them too.
  QTest::newRow("non-ASCII, escapes, big integers and special numbers")
      << QByteArray(
             "\xEF\xBB\xBF"
             R"({"records": [{"track_id": "ä1", "title": "Äpfel – Straße 日本 🎵",
                     "creator": "\"q\" \\ \u0001 \t", "plays": 123456789012345678901234567890,
                     "low": -9223372036854775809, "high": 18446744073709551615, "bpm": NaN,
                     "peak": Infinity, "floor": -Infinity, "size_mb": 1e-05, "big": 1e16,
                     "tenth": 0.1, "zero": -0.0, "pair": "\ud83c\udfb5"}], "tracks": 1})")
      << QStringList{} << QStringList{"0=favorite"} << streamed;
  QTest::newRow("duplicate names, a second records list left as it is")
      << QByteArray(R"({"records": [{"track_id": "a", "genre": "one", "genre": "two",
                     "curation_status": "reject", "curation_status": "x"}],
                     "records": [{"track_id": "a"}], "last_gui_edit": 1, "last_gui_edit": 2})")
      << QStringList{} << QStringList{"0=favorite"} << streamed;
  // The parser itself keeps a low surrogate without its partner as the whole read does.
  QTest::newRow("a lone low surrogate escape")
      << QByteArray(R"({"records": [{"track_id": "a", "title": "x \udc00 y"}]})") << QStringList{}
      << QStringList{"0=reject"} << streamed;
  // Records 2 and 3 share the title "Song 1", so the new mark on 2 meets the earlier one on its
  // pair. 29999 is the last record, and 14000 is divisible by 7, so it has the sixteen members.
  QTest::newRow("many records") << large_catalog() << QStringList{"3=favorite"}
                                << QStringList{"2=reject", "29999=favorite", "14000=neutral"}
                                << streamed;
  // What the streaming reader does not take goes through the whole read.
  QTest::newRow("a lone surrogate escape")
      << QByteArray(R"({"records": [{"track_id": "a", "title": "Song"},
                     {"track_id": "b", "title": "song", "note": "broken \ud800"}]})")
      << QStringList{} << QStringList{"0=favorite"} << whole;
  QTest::newRow("records null") << QByteArray(R"({"records": null, "tracks": 0})") << QStringList{}
                                << QStringList{} << whole;
  QTest::newRow("records missing")
      << QByteArray(R"({"tracks": 0})") << QStringList{} << QStringList{} << whole;
  QTest::newRow("records null, a later list")
      << QByteArray(R"({"records": null, "records": [{"track_id": "a"}]})") << QStringList{}
      << QStringList{} << whole;
  QTest::newRow("records not a list")
      << QByteArray(R"({"records": {"a": 1}})") << QStringList{} << QStringList{} << fails;
  QTest::newRow("root not an object")
      << QByteArray(R"([{"records": []}])") << QStringList{} << QStringList{} << fails;
  QTest::newRow("invalid text") << QByteArray(R"({"records": [{"track_id": "a"},)") << QStringList{}
                                << QStringList{} << fails;
  // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte.
  QTest::newRow("invalid UTF-8") << QByteArray("{\"records\": [{\"title\": \"\xC3\x28\"}]}")
                                 << QStringList{} << QStringList{} << fails;
  QTest::newRow("no file") << QByteArray() << QStringList{} << QStringList{} << fails;
}

// The streamed save and the whole-document save of the same click leave the same bytes, or
// fail with the same message and leave the file as it was.
void TestStreamedRewrite::curation_save_writes_what_the_whole_document_gives() {
  QFETCH(QByteArray, catalog);
  QFETCH(QStringList, earlier);
  QFETCH(QStringList, now);
  QFETCH(std::optional<RewriteWay>, way);
  const Clicks clicks = clicks_on(catalog, earlier, now);
  test::WorkingFolder wf;
  CatalogStore store(wf.catalog());
  // Tests for null and not for empty, so that a missing file and an empty one stay different
  // cases.
  const auto reset = [&] {
    if (catalog.isNull())
      QFile::remove(wf.catalog());
    else
      wf.write_catalog(catalog);
  };

  reset();
  const Result<void> whole = store.rewrite([&](json::Document& doc, QString&) {
    write_store_status_to_document(doc, clicks.store, clicks.changed, kNow);
    return true;
  });
  // Must be read before the reset below puts the old catalog back. After a failed save it is
  // simply what the failure left behind.
  const QByteArray expected = test::read_file(wf.catalog());
  reset();
  const Result<RewriteWay> streamed =
      store.rewrite_records(store_status_change(clicks.store, clicks.changed, kNow));
  // Two successes compare as two empty strings. Coming first, this check puts the error text in
  // the log when just one way fails.
  QCOMPARE(streamed ? QString() : streamed.error(), whole ? QString() : whole.error());
  QCOMPARE(test::read_file(wf.catalog()), expected);
  // A failed QCOMPARE leaves the test, so `*streamed` below is reached only when there is a value.
  QCOMPARE(streamed.has_value(), way.has_value());
  if (way) QCOMPARE(int(*streamed), int(*way));
  // Equal bytes above would not reveal that both ways damaged the file alike, so a failure is also
  // held against the original text.
  if (!way) QCOMPARE(test::read_file(wf.catalog()), catalog);
  QVERIFY(leaves_no_temporaries(wf));
}

void TestStreamedRewrite::a_survey_counts_each_record_once_data() {
  QTest::addColumn<QByteArray>("catalog");
  QTest::addColumn<RewriteWay>("way");
  QTest::newRow("streamed") << QByteArray(R"({"records": [{"a": 1}, 2, {"b": 3}], "tracks": 0})")
                            << RewriteWay::Streamed;
  // The streaming reader gives up at the last record, after the survey saw the others.
  QTest::newRow("read whole after a survey cut short")
      << QByteArray(R"({"records": [{"a": 1}, 2, {"b": "\ud800"}], "tracks": 0})")
      << RewriteWay::Whole;
}

void TestStreamedRewrite::a_survey_counts_each_record_once() {
  QFETCH(QByteArray, catalog);
  QFETCH(RewriteWay, way);
  test::WorkingFolder wf;
  wf.write_catalog(catalog);
  const Result<RewriteWay> written = CatalogStore(wf.catalog()).rewrite_records(counting_change());
  QVERIFY2(written.has_value(), qPrintable(written ? QString() : written.error()));
  QCOMPARE(int(*written), int(way));
  // The file starts with 0 and has two objects, since the number 2 in the list is not surveyed. A
  // count carried over from the interrupted read would give 3.
  QVERIFY(test::read_file(wf.catalog()).endsWith("\"tracks\": 2\n}"));
}

void TestStreamedRewrite::a_failed_write_in_the_middle_leaves_the_old_file() {
  test::WorkingFolder wf;
  const QByteArray big = large_catalog();
  wf.write_catalog(big);
  const Clicks clicks = clicks_on(big, {}, {"20000=favorite"});
  // The catalog is more than three million bytes long, so a limit of 1 << 20, or 1048576, strikes
  // well before its end.
  set_atomic_write_fault([](qint64 written) { return written < (1 << 20); });
  const Result<RewriteWay> result =
      CatalogStore(wf.catalog())
          .rewrite_records(store_status_change(clicks.store, clicks.changed, kNow));
  // The fault stays set beyond this test, so it is cleared before the first check: a failing
  // QVERIFY returns at once and would leave it on for later tests.
  set_atomic_write_fault({});
  QVERIFY(!result.has_value());
  QVERIFY2(result.error().contains("No space left"), qPrintable(result.error()));
  QCOMPARE(test::read_file(wf.catalog()), big);
  QVERIFY(leaves_no_temporaries(wf));
}

void TestStreamedRewrite::a_file_changed_between_the_reads_is_not_written_data() {
  QTest::addColumn<QByteArray>("replacement");  // null: the file is removed
  const QByteArray base = R"({"records": [{"track_id": "a"}, {"track_id": "b"}], "tracks": 2})";
  // The last 12 bytes are exactly `"tracks": 2}`, so the text ends after the comma that follows
  // the list and no longer parses.
  QTest::newRow("cut short") << base.left(base.size() - 12);
  QTest::newRow("a record more") << QByteArray(
      R"({"records": [{"track_id": "a"}, {"track_id": "b"}, {}], "tracks": 2})");
  QTest::newRow("a record fewer") << QByteArray(R"({"records": [{"track_id": "a"}], "tracks": 2})");
  // The number of records is unchanged here, so counting them would not show the difference.
  QTest::newRow("longer") << QByteArray(R"({"records": [{"track_id": "a"}, {"track_id": "bb"}],
                                          "tracks": 2})");
  QTest::newRow("removed") << QByteArray();
}

// Another program that ignores the lock replaces the file after the first read: the second
// read notices, and the write is abandoned, whatever part of the text was made.
void TestStreamedRewrite::a_file_changed_between_the_reads_is_not_written() {
  QFETCH(QByteArray, replacement);
  test::WorkingFolder wf;
  wf.write_catalog(R"({"records": [{"track_id": "a"}, {"track_id": "b"}], "tracks": 2})");
  RecordwiseChange change;
  // This runs between the two reads, which makes it the place to swap the file. It returns true,
  // so the refusal has to come from the second read.
  change.root = [&](json::Document&, QString&) {
    if (replacement.isNull())
      QFile::remove(wf.catalog());
    else
      wf.write_catalog(replacement);
    return true;
  };
  const Result<RewriteWay> result = CatalogStore(wf.catalog()).rewrite_records(change);
  QVERIFY(!result.has_value());
  QVERIFY2(result.error().contains("changed by another program"), qPrintable(result.error()));
  // What the other program left is kept, neither overwritten nor restored to the old text.
  QCOMPARE(test::read_file(wf.catalog()), replacement);
  // A null and an empty QByteArray compare as equal, so the line above cannot tell a removed file
  // from one created empty.
  QCOMPARE(QFileInfo::exists(wf.catalog()), !replacement.isNull());
  QVERIFY(leaves_no_temporaries(wf));
}

// No widgets are involved, so a core application without a GUI is enough. The moc file is included
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestStreamedRewrite)
#include "test_streamed_rewrite.moc"
