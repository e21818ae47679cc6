/*
 * Checks the tables that sum up track records for review, and the verdict that changes quarantined
 * records. Records parses JSON text into a list, a table function turns that list into columns and
 * rows of display text, and the tests compare cells by position. Column keys are compared as well,
 * since they give those positions their meaning. The verdict test works on a whole JSON document
 * instead, because what must stay unchanged around the records matters there.
 */
#include <QtTest>

#include "analysis_records.h"
#include "core/analysis/review_tables.h"

using namespace sonvale;
using test::column_of;
using test::Records;

// The slots ending in _data supply the rows for the slot of the same name without that ending.
class TestReviewTables : public QObject {
  Q_OBJECT
 private slots:
  void track_structure_rows();
  void loudness_rows();
  void source_rating_data();
  void source_rating();
  void quarantine_entries_copy_what_they_show();
  void quarantine_verdict_data();
  void quarantine_verdict();
};

void TestReviewTables::track_structure_rows() {
  // The first record has all the values the table uses, the second just a title, which shows how
  // missing values look.
  Records r(
      R"([{"title": "L", "creator": "C", "duration": 30.04, "repeatability_score": 80, "spectral_flatness": 0.72},
                {"title": "S"}])");
  const AnalysisTable en = track_structure_table(r.list, "en");
  QCOMPARE(test::column_keys(en),
           QStringList({"title", "creator", "role", "duration", "repeat", "reason"}));
  // Numbers are rounded to one decimal, 30.04 to "30.0". The flatness of 0.72 adds a second
  // sentence to the reason without changing the role.
  QCOMPARE(
      en.rows[0],
      QStringList(
          {"L", "C", "Loop candidate", "30.0", "80.0",
           "Repeat 80.0; keywords/analysis suggest a loop. High flatness: may be noise-like."}));
  // A missing duration leaves its cell empty but counts as 0 in the judgement, hence "Short
  // effect" and "Duration 0.0s.".
  QCOMPARE(en.rows[1], QStringList({"S", "", "Short effect", "", "", "Duration 0.0s."}));
  QCOMPARE(track_structure_table(r.list, "de").columns[2].heading, "Struktur");
  QVERIFY(track_structure_table({}, "en").rows.empty());
}

void TestReviewTables::loudness_rows() {
  Records r(R"([{"title": "D", "energy_variation": 0.9, "spectral_flatness": 0.12345},
                {"title": "R"}])");
  const AnalysisTable de = loudness_table(r.list, "de");
  QCOMPARE(test::column_keys(de), QStringList({"title", "hint", "energy", "flatness", "reason"}));
  // Three decimals here: 0.9 becomes "0.900" and 0.12345 becomes "0.123". The reason in the fifth
  // column is left out of the comparison.
  QCOMPARE(de.rows[0].mid(0, 4), QStringList({"D", "Dynamisch", "0.900", "0.123"}));
  QCOMPARE(de.rows[1].mid(0, 4), QStringList({"R", "Pruefen", "", ""}));
}

void TestReviewTables::source_rating_data() {
  QTest::addColumn<QByteArray>("records");
  QTest::addColumn<QStringList>("rows");
  // The order follows the character codes: "(" is 0x28, "A" is 0x41, "b" is 0x62. A missing source
  // and an empty one fall into one group of 2, labelled "(leer)" although the table is requested
  // in English. Without a licence a record counts under review.
  QTest::newRow("code-point order, empty source as (leer)")
      << QByteArray(R"([{"source": "b"}, {"source": "A"}, {}, {"source": ""}])")
      << QStringList{"(leer)/2/0.0/0/0/2/0", "A/1/0.0/0/0/1/0", "b/1/0.0/0/0/1/0"};
  // The two records without a score still count in the mean: (61 + 0 + 0) / 3 gives 20.3. Two CC0
  // licences are green, one CC BY needs attribution, and one record is new.
  QTest::newRow("profile score mean, none counts 0, severities, new")
      << QByteArray(
             R"([{"source": "s", "quality_score": 61, "duration": 50, "repeatability_score": 60, "license": "CC0", "is_new": true},
                         {"source": "s", "license": "CC BY 4.0"},
                         {"source": "s", "license": "CC0", "is_new": false}])")
      << QStringList{"s/3/20.3/2/1/0/1"};
}

void TestReviewTables::source_rating() {
  QFETCH(QByteArray, records);
  QFETCH(QStringList, rows);
  Records r(records);
  const AnalysisTable table = source_rating_table(r.list, "en", "general");
  // A row is joined in column order, so "s/3/20.3/2/1/0/1" reads as source, count, score, green,
  // attr, review, new.
  QStringList got;
  for (const auto& row : table.rows) got << row.join("/");
  QCOMPARE(got, rows);
  QCOMPARE(test::column_keys(table),
           QStringList({"source", "count", "score", "green", "attr", "review", "new"}));
  QCOMPARE(source_rating_table(r.list, "de", "general").columns[4].heading, "Namensn.");
}

void TestReviewTables::quarantine_entries_copy_what_they_show() {
  Records r(R"([{"track_id": "a", "title": "New", "creator": "C", "license": "CC0", "is_new": true,
                 "quality_score": 70.5, "duration": 50, "repeatability_score": 60, "quality_explanation": "fine"},
                {"track_id": "b", "title": "Old", "is_new": false},
                {"track_id": "c", "title": "Unscored", "is_new": true, "license": "GPL"}])");
  QualityContext context;
  context.lang = "en";
  const auto entries = quarantine_entries(r.list, context);
  // "b" is left out because its is_new is false; the entries that remain keep the order of the
  // list.
  QCOMPARE(entries.size(), std::size_t(2));
  QCOMPARE(entries[0].identity, std::string("a"));
  // The cells are title, creator, licence risk, score and reason. The score of 70.5 is shown as
  // the whole number 70.
  QCOMPARE(entries[0].cells.mid(0, 4), QStringList({"New", "C", "Green - safe", "70"}));
  QVERIFY(entries[0].cells[4].startsWith("fine; Profile General: base 70"));
  // A record without a score is shown with "0", and its reason names what is missing instead of a
  // stored explanation.
  QCOMPARE(entries[1].cells.mid(2, 2), QStringList({"Red - review", "0"}));
  QCOMPARE(entries[1].cells[4], "local file missing; license needs review");
  QCOMPARE(quarantine_columns("de")[2].heading, "Lizenzampel");
}

void TestReviewTables::quarantine_verdict_data() {
  QTest::addColumn<bool>("reject");
  QTest::newRow("accept") << false;
  QTest::newRow("reject") << true;
}

void TestReviewTables::quarantine_verdict() {
  QFETCH(bool, reject);
  // The identity "a" occurs twice, once with a curation status and once without, so one call
  // covers both adding the status and replacing it. "b" and the text entry must come through
  // untouched.
  json::Document doc = test::parse_json(R"({"records": [
      {"track_id": "a", "is_new": true, "extra": [1, 2]},
      {"track_id": "b", "is_new": true},
      {"track_id": "a", "is_new": true, "curation_status": "favorite"},
      "not a record"], "tracks": 3})");
  // The result counts changed records, not identities: one identity, two records.
  QCOMPARE(apply_quarantine_verdict(doc, {"a"}, reject), 2);
  const std::string status = reject ? R"(,"curation_status":"reject")" : "";
  // Accepting clears is_new and leaves "favorite" alone. Rejecting also sets the status, added as
  // the last member where there was none and overwritten in place where there was one.
  const std::string expected =
      R"({"records":[{"track_id":"a","is_new":false,"extra":[1,2])" + status +
      R"(},{"track_id":"b","is_new":true},{"track_id":"a","is_new":false,"curation_status":")" +
      (reject ? "reject" : "favorite") + R"("},"not a record"],"tracks":3})";
  // Both sides go through the same dump, so spacing does not matter, but the order of members
  // does.
  QCOMPARE(
      QString::fromStdString(json::dump(doc)),
      QString::fromStdString(json::dump(test::parse_json(QByteArray::fromStdString(expected)))));
}

QTEST_GUILESS_MAIN(TestReviewTables)
#include "test_review_tables.moc"
