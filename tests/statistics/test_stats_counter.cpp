// Counting of the statistics window: tables, counts per key, chart items and text forms.
#include <QtTest>

#include "core/statistics/stats_counter.h"
#include "core/statistics/stats_report.h"
#include "core/statistics/stats_values.h"
#include "core/table/columns.h"
#include "test_support.h"

using namespace sonvale;

namespace {

// Records parsed from a JSON list, and a counter over them.
struct Fixture {
  // The pointers in records lead into doc, and table is made with the addresses of curation and
  // keys. A counter is therefore to be used only while its Fixture lives.
  json::Document doc;
  std::vector<Record*> records;
  CurationStore curation;
  RecordKeys keys;
  TableContext table;
  explicit Fixture(const QByteArray& records_json, const QString& lang = "en") {
    doc = test::parse_json(records_json);
    // Bound by reference, so the address taken is that of the element inside doc and not of a loop
    // copy. The JSON must be a list.
    for (auto& r : doc.GetArray()) records.push_back(&r);
    table = TableContext::make(lang, "general", {}, QDir::tempPath(), &curation, &keys, nullptr);
  }
  // The language here is separate from the one the table was built with. A test whose result
  // depends on the table's display texts passes the same language to both.
  StatsCounter counter(const QString& lang = "en", bool with_table = true) const {
    return StatsCounter(records, lang, with_table ? &table : nullptr);
  }
};

// Puts order, labels and counts into one string, so a single comparison checks all three; an empty
// list gives an empty string.
QString shown(const std::vector<ChartItem>& list) {
  QStringList parts;
  for (const auto& item : list) parts << item.label + "=" + QString::number(item.count);
  return parts.join("; ");
}

// Records with one field: each value is a JSON text, "-" leaves the field out.
QByteArray records_with(const QString& key, const QStringList& values) {
  // For the key plays, the values 5 and - give [{"plays": 5}, {}]. Both placeholders are filled in
  // one pass by the two-argument arg(), so a percent sign inside a value is not expanded again.
  QStringList out;
  for (const QString& v : values)
    out << (v == "-" ? QString("{}") : QString("{\"%1\": %2}").arg(key, v));
  return ("[" + out.join(", ") + "]").toUtf8();
}

// A missing row gives an empty list, so the caller's comparison fails with a readable difference
// instead of reading past the end.
QStringList row_of(const std::vector<QStringList>& rows, const QString& first) {
  for (const auto& row : rows)
    if (!row.isEmpty() && row[0] == first) return row;
  return {};
}

}  // namespace

class TestStatsCounter : public QObject {
  Q_OBJECT
 private slots:
  void text_forms_data();
  void text_forms();
  void overview_of_durations();
  void numeric_rows_data();
  void numeric_rows();
  void counts_for_key_data();
  void counts_for_key();
  void is_new_counts_by_display_text();
  void chart_items_keep_eight_largest();
  void histogram_items_data();
  void histogram_items();
  void frequencies();
  void completeness_in_code_point_order();
  void all_keys_columns_first();
  void report_holds_every_chart();
};

void TestStatsCounter::text_forms_data() {
  QTest::addColumn<QByteArray>("value");
  QTest::addColumn<QString>("form");
  QTest::newRow("text") << QByteArray(R"("Jazz")") << "Jazz";
  // Truth values take the capitalised Python spelling, not the JSON one.
  QTest::newRow("true") << QByteArray("true") << "True";
  QTest::newRow("false") << QByteArray("false") << "False";
  QTest::newRow("whole") << QByteArray("42") << "42";
  // A real keeps its point, which tells 1.0 apart from the whole number 1.
  QTest::newRow("real with point") << QByteArray("1.0") << "1.0";
  QTest::newRow("real") << QByteArray("0.25") << "0.25";
  // Thirty digits fit neither a 64-bit integer nor a double without loss, so the digits have to
  // survive parsing as they were written.
  QTest::newRow("big integer") << QByteArray("123456789012345678901234567890")
                               << "123456789012345678901234567890";
  // Lists and maps become JSON without spaces, and the next row shows that letters outside ASCII
  // are not escaped.
  QTest::newRow("list compact") << QByteArray(R"(["a", 1, [2.5]])") << R"(["a",1,[2.5]])";
  QTest::newRow("map compact") << QByteArray(R"({"k": "ä", "n": null})") << R"({"k":"ä","n":null})";
}

void TestStatsCounter::text_forms() {
  QFETCH(QByteArray, value);
  QFETCH(QString, form);
  const json::Document doc = test::parse_json(value);
  QCOMPARE(QString::fromStdString(text_form(doc)), form);
}

void TestStatsCounter::overview_of_durations() {
  Fixture f(R"([{"duration": 10, "size_mb": 1.5, "source": "A", "license": "CC0"},
               {"duration": 20, "size_mb": "2.25", "source": "B", "license": "CC0"},
               {"source": "a", "license": "", "music_direction": null, "duration": true}])");
  const auto rows = f.counter()._overview();
  QCOMPARE(rows.size(), std::size_t(8));
  // The durations 10 and 20 make 30 seconds, shown as 0.5 minutes, and the size given as text is
  // added in: 1.5 + 2.25 = 3.75. The median of 10.0 is the middle of three values, so the record
  // whose duration is true still takes part, with a value no greater than 10.
  const QStringList expected{"3", "0.5", "3.75", "3", "1", "0", "20.0", "10.0"};
  for (std::size_t i = 0; i < rows.size(); ++i) QCOMPARE(rows[i][1], expected[qsizetype(i)]);
  QCOMPARE(rows[0][0], QString("Tracks total"));
  QCOMPARE(Fixture("[{}]").counter("de")._overview()[7][0], QString("Median-Dauer s"));
}

void TestStatsCounter::numeric_rows_data() {
  QTest::addColumn<QString>("key");
  QTest::addColumn<QStringList>("values");
  QTest::addColumn<QStringList>("row");
  // The columns are key, number of values, minimum, median, mean, maximum and sum. With four
  // values the median is the mean of the middle two, (20 + 30) / 2 = 25.0.
  QTest::newRow("even count")
      << "repeatability_score" << QStringList{"10", "20", "30", "40"}
      << QStringList{"repeatability_score", "4", "10.0", "25.0", "25.0", "40.0", "100.000"};
  // The text "3" counts as a number, while true and "x" do not. That leaves 1, 2.5 and 3: the sum
  // is 6.5, the mean 6.5 / 3 = 2.17 and the median 2.50. The sum has three decimals whatever the
  // format of the key.
  QTest::newRow("odd count, texts and a truth value")
      << "size_mb" << QStringList{"\"3\"", "1", "true", "\"x\"", "2.5"}
      << QStringList{"size_mb", "3", "1.00", "2.50", "2.17", "3.00", "6.500"};
  // Without a number the statistics stay blank, so they cannot be mistaken for a measured zero.
  QTest::newRow("no value") << "rms_db" << QStringList{"-", "null"}
                            << QStringList{"rms_db", "0", "", "", "", "", ""};
  // Without a format of its own a number shows just the digits it needs: 128000 has no decimals,
  // and the mean (96000.5 + 128000) / 2 shows as 112000.25.
  QTest::newRow("default format") << "bit_rate" << QStringList{"128000", "96000.5"}
                                  << QStringList{"bit_rate",  "2",      "96000.5",   "112000.25",
                                                 "112000.25", "128000", "224000.500"};
}

void TestStatsCounter::numeric_rows() {
  QFETCH(QString, key);
  QFETCH(QStringList, values);
  QFETCH(QStringList, row);
  Fixture f(records_with(key, values));
  const auto rows = f.counter()._numeric();
  // Each numeric key has its row even when no record carries it, in the fixed order that begins
  // with duration.
  QCOMPARE(rows.size(), NUMERIC_KEYS.size());
  QCOMPARE(rows[0][0], QString("duration"));
  QCOMPARE(row_of(rows, key), row);
}

void TestStatsCounter::counts_for_key_data() {
  QTest::addColumn<QString>("lang");
  QTest::addColumn<QString>("key");
  QTest::addColumn<QStringList>("values");
  QTest::addColumn<QString>("counts");
  // The range 0 to 100 is cut into five buckets of width 20. 0 and 10 share the first, and 100,
  // the maximum, falls into the last one instead of opening a sixth. Buckets without a record are
  // left out.
  QTest::newRow("buckets of width 20")
      << "en"
      << "plays" << QStringList{"0", "10", "100", "-"} << "0 - 20=2; 80 - 100=1; (empty)=1";
  QTest::newRow("buckets, German empty")
      << "de"
      << "plays" << QStringList{"0", "10", "100", "-"} << "0 - 20=2; 80 - 100=1; (leer)=1";
  // 5, 5.0 and "5" are the same number, so there is no range to divide. One item remains, and the
  // record without a value is not listed.
  QTest::newRow("equal numbers leave out the empty")
      << "en"
      << "plays" << QStringList{"5", "5.0", "\"5\"", "-"} << "5=3";
  // The width is (50 - 0) / 5 = 10. 49 and 50 share the last bucket, which comes first because
  // items are ordered by count, not by value.
  QTest::newRow("buckets in the field format") << "en"
                                               << "duration" << QStringList{"0", "50", "25", "49"}
                                               << "40.0 - 50.0=2; 0.0 - 10.0=1; 20.0 - 30.0=1";
  // Two numbers among four records are not enough for buckets, though three are in the rows above,
  // so each text form counts on its own.
  QTest::newRow("too few numbers: categories")
      << "en"
      << "plays" << QStringList{"1", "2", "\"x\"", "\"x\""} << "x=2; 1=1; 2=1";
  QTest::newRow("truth values are never numbers")
      << "en"
      << "long_enough" << QStringList{"true", "false", "true", "-"} << "True=2; False=1; (empty)=1";
  // Each list item counts separately. An empty or null item becomes (leer) even in English, while
  // an empty list or a missing field becomes the translated (empty), so the two stay separate
  // items here.
  QTest::newRow("list items, empty item and empty list")
      << "en"
      << "keywords" << QStringList{R"(["a", ""])", "[]", R"(["a", null])", "-"}
      << "a=2; (leer)=2; (empty)=2";
  // In German both kinds of empty value carry the same label and fall together: empty text, null
  // and an empty map give 3. A map with content counts by its compact JSON.
  QTest::newRow("empty values by language")
      << "de"
      << "genre" << QStringList{"\"\"", "null", "{}", R"({"k": 1})"} << "(leer)=3; {\"k\":1}=1";
  // b and a both occur twice; b stays ahead because it came first, so the sort must be stable.
  QTest::newRow("equal counts keep their first order")
      << "en"
      << "genre" << QStringList{"\"b\"", "\"a\"", "\"a\"", "\"c\"", "\"b\""} << "b=2; a=2; c=1";
}

void TestStatsCounter::counts_for_key() {
  QFETCH(QString, lang);
  QFETCH(QString, key);
  QFETCH(QStringList, values);
  QFETCH(QString, counts);
  Fixture f(records_with(key, values), lang);
  QCOMPARE(shown(f.counter(lang)._counts_for_key(key.toStdString())), counts);
}

void TestStatsCounter::is_new_counts_by_display_text() {
  // Both true and 1 display as New. False and a missing field display as nothing, so they are
  // counted together as empty.
  Fixture en(R"([{"is_new": true}, {"is_new": false}, {}, {"is_new": 1}])", "en");
  QCOMPARE(shown(en.counter("en")._counts_for_key("is_new")), QString("New=2; (empty)=2"));
  Fixture de(R"([{"is_new": true}, {"is_new": false}])", "de");
  QCOMPARE(shown(de.counter("de")._counts_for_key("is_new")), QString("Neu=1; (leer)=1"));
  // Many numbers of 100 records, but 20 is below a quarter: each value counts on its own.
  QStringList values;
  for (int i = 0; i < 100; ++i) values << (i < 20 ? QString::number(i) : "-");
  Fixture many(records_with("plays", values));
  const auto counts = many.counter()._counts_for_key("plays");
  QCOMPARE(counts.size(), std::size_t(21));
  // The 80 records without a value lead by count. The twenty numbers follow with one each in the
  // order they came, so 0 is next.
  QCOMPARE(counts[0], (ChartItem{"(empty)", 80}));
  QCOMPARE(counts[1], (ChartItem{"0", 1}));
}

void TestStatsCounter::chart_items_keep_eight_largest() {
  QStringList values;
  // Value vN occurs N times, 78 in all. The eight largest, 12 down to 5, take 68, which leaves 4 +
  // 3 + 2 + 1 = 10 for the rest item.
  for (int n = 12; n >= 1; --n)
    for (int i = 0; i < n; ++i) values << QString("\"v%1\"").arg(n);
  Fixture f(records_with("genre", values));
  const auto chart = f.counter()._chart_items("genre");
  QCOMPARE(shown(chart), QString("v12=12; v11=11; v10=10; v9=9; v8=8; v7=7; v6=6; v5=5; Other=10"));
  Fixture de(records_with("genre", values), "de");
  // The rest item stays at the end although its 10 is more than several of the items before it.
  QCOMPARE(de.counter("de")._chart_items("genre").back(), (ChartItem{"Andere", 10}));
  // Exactly eight stay as they are.
  Fixture eight(records_with(
      "genre", {"\"a\"", "\"b\"", "\"c\"", "\"d\"", "\"e\"", "\"f\"", "\"g\"", "\"h\""}));
  QCOMPARE(eight.counter()._chart_items("genre").size(), std::size_t(8));
}

void TestStatsCounter::histogram_items_data() {
  QTest::addColumn<QStringList>("values");
  QTest::addColumn<QString>("counts");
  QTest::newRow("all equal, no empty bar") << QStringList{"42", "42", "-"} << "42.0=2";
  // (80 - 0) / 8 gives width 10, and the maximum 80 belongs to the last bar. Unlike the counts per
  // key, a histogram keeps its zero bars and the order of the values, with the empty records last.
  QTest::newRow("eight buckets of width 10")
      << QStringList{"0", "80", "-"}
      << "0.0 - 10.0=1; 10.0 - 20.0=0; 20.0 - 30.0=0; 30.0 - 40.0=0; 40.0 - 50.0=0; "
         "50.0 - 60.0=0; 60.0 - 70.0=0; 70.0 - 80.0=1; (empty)=1";
  // Without any number there is no chart, so not even the empty records get a bar.
  QTest::newRow("none") << QStringList{"-", "\"n/a\""} << "";
}

void TestStatsCounter::histogram_items() {
  QFETCH(QStringList, values);
  QFETCH(QString, counts);
  Fixture f(records_with("duration", values));
  QCOMPARE(shown(f.counter()._histogram_items("duration")), counts);
}

void TestStatsCounter::frequencies() {
  QStringList records;
  for (int i = 0; i < 20; ++i)
    records << QString(R"({"source": "s%1", "keywords": ["k%2", "all"]})").arg(i % 17).arg(i % 3);
  records << R"({"license": null, "creator": ["A", "B"], "keywords": "not a list"})";
  records << R"({"license": "", "long_enough": true, "playback_fit": 0.5})";
  Fixture f(("[" + records.join(",") + "]").toUtf8());
  const auto rows = f.counter("en")._frequencies();
  QStringList sources;
  QStringList licenses;
  QStringList keywords;
  // A row holds group, key, value, count and share of the records. Keywords are split into items,
  // and text in place of a list adds none; a list in another field such as creator stays one
  // value.
  for (const auto& row : rows) {
    if (row[1] == "source") sources << row[2] + "=" + row[3];
    if (row[1] == "license") licenses << row[2] + "=" + row[3] + " " + row[4];
    if (row[1] == "keywords") keywords << row[2] + "=" + row[3] + " " + row[4];
    if (row[1] == "creator" && row[2] != "(leer)") QCOMPARE(row[2], QString(R"(["A","B"])"));
    if (row[1] == "playback_fit" && row[3] == "1") QCOMPARE(row[2], QString("0.5"));
  }
  // Fifteen most frequent: s0..s2 and the two records without a source twice, then the others
  // in the order they first came.
  QCOMPARE(sources.size(), 15);
  QCOMPARE(sources.mid(0, 5), (QStringList{"s0=2", "s1=2", "s2=2", "(leer)=2", "s3=1"}));
  QCOMPARE(licenses, (QStringList{"(leer)=22 100.0%"}));
  // Shares are of the 22 records, not of all keywords: 20 / 22 = 90.9%. One record can have
  // several keywords, so the shares may add up to more than 100%.
  QCOMPARE(keywords, (QStringList{"all=20 90.9%", "k0=7 31.8%", "k1=7 31.8%", "k2=6 27.3%"}));
  QCOMPARE(rows.front()[0], QString("Metadata"));
  QCOMPARE(rows.back()[0], QString("Keywords"));
  QCOMPARE(f.counter("de")._frequencies().back()[0], QString("Stichworte"));
}

void TestStatsCounter::completeness_in_code_point_order() {
  Fixture f(R"([{"b": false, "a": 0, "Z": "", "ä": [1]},
               {"b": null, "a": [], "Z": {}},
               {"c": "x"}, {"c": "y"}])");
  const auto rows = f.counter()._completeness();
  QStringList shown_rows;
  for (const auto& row : rows) shown_rows << row.join(" ");
  QCOMPARE(shown_rows,
           (QStringList{"Z 0 4 0.0%", "a 1 3 25.0%", "b 1 3 25.0%", "c 2 2 50.0%", "ä 1 3 25.0%"}));
}

void TestStatsCounter::all_keys_columns_first() {
  Fixture f(R"([{"zeta": 1, "title": "t", "Alpha": 2}, {"beta": 3}])");
  const auto keys = f.counter()._all_keys();
  // All columns are listed whether or not a record has them. The field title is one of them
  // already, so just Alpha, beta and zeta are added, sorted by code point.
  QCOMPARE(keys.size(), COLUMNS.size() + 3);
  QCOMPARE(keys.front(), std::string(COLUMNS.front().key));
  const std::vector<std::string> tail(keys.end() - 3, keys.end());
  QCOMPARE(tail, (std::vector<std::string>{"Alpha", "beta", "zeta"}));
}

void TestStatsCounter::report_holds_every_chart() {
  Fixture f(R"([{"title": "a", "duration": 10, "license": "CC0"},
               {"title": "b", "duration": 20, "extra": "x"}])",
            "de");
  const StatsReport report = build_stats_report(f.counter("de"));
  QStringList keys;
  for (const auto& chart : report.chart_data) keys << QString::fromStdString(chart.key);
  // Every column and field gets a pie, numeric fields a histogram only with a number.
  QVERIFY(keys.contains("duration"));
  QVERIFY(!keys.contains("size_mb"));
  QVERIFY(keys.contains("title"));
  // A field that is no column comes after the columns, and having no translated heading it uses
  // its key as the title.
  QCOMPARE(keys.back(), QString("extra"));
  const auto duration = std::find_if(report.chart_data.begin(), report.chart_data.end(),
                                     [](const ChartData& s) { return s.key == "duration"; });
  // Reading through the iterator relies on the earlier check that duration is among the keys.
  QVERIFY(duration->numeric);
  QCOMPARE(duration->title, QString("Dauer s"));
  QCOMPARE(report.chart_data.back().title, QString("extra"));
  QCOMPARE(report.overview, f.counter("de")._overview());
  QCOMPARE(report.completeness, f.counter("de")._completeness());
  QCOMPARE(report.record_count, qsizetype(2));
}

// Runs with a QCoreApplication only, so these tests need no display and must not create widgets.
QTEST_GUILESS_MAIN(TestStatsCounter)
#include "test_stats_counter.moc"
