/*
 * Checks the text, HTML, Markdown and CSV built from track records, and how those reports reach
 * the disk. Records are written as JSON arrays and parsed by Records, and its list goes to the
 * report functions. The content tests compare the returned text directly, while the file tests
 * pass a report through write_report_set and read the results back from a temporary folder.
 * write_report_set gives back either a path or an error text, so a test looks at has_value before
 * using either. The write fault is global state: the test that sets it must clear it again, or
 * later writes would fail too.
 */
#include <QDir>
#include <QtTest>

#include "analysis_records.h"
#include "core/analysis/reports.h"
#include "core/foundation/atomic_file.h"

using namespace sonvale;
using test::Records;

namespace {

// Lets a QByteArray cell from a data table be joined with std::string report text.
std::string qstr(const QByteArray& b) { return b.toStdString(); }

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name without that ending, which then runs once per row,
// so the two names must change together.
class TestReports : public QObject {
  Q_OBJECT
 private slots:
  void attribution_lines();
  void attribution_markdown_and_html_are_escaped_and_linked();
  void license_deed_url_data();
  void license_deed_url();
  void attribution_files_beside_each_other();
  void audit_warning_data();
  void audit_warning();
  void audit_csv_format();
  void audit_formula_guard_data();
  void audit_formula_guard();
  void shortlists_order();
  void shortlists_written();
  void failed_write_names_the_file_and_leaves_nothing();
};

void TestReports::attribution_lines() {
  // The two records take the two sentence forms. CC BY credits with "by" and labels the address
  // "Source:", while CC0 uses a dash. The second record also has no title or creator, which gives
  // "Untitled" and "Unknown".
  Records two(
      R"([{"title": "A", "creator": "X", "license": "CC BY 4.0", "page_url": "https://x.org/a"},
                  {"license": "CC0"}])");
  QCOMPARE(attribution_text(two.list),
           std::string("A by X, CC BY 4.0. Source: https://x.org/a\nUntitled - Unknown, CC0.\n"));
  // An empty list still gives one line feed, not an empty text. The empty shortlist files further
  // down have the same content.
  QCOMPARE(attribution_text({}), std::string("\n"));
}

void TestReports::attribution_markdown_and_html_are_escaped_and_linked() {
  // The raw string needs the delimiter j because the JSON itself contains a parenthesis followed
  // by a quote, as in [x](y)", which would end a plain R"( literal early.
  Records r(R"j([{"title": "<b>Hi</b> & [x](y)", "creator": "O'Neil", "license": "CC BY 4.0",
                 "page_url": "https://x.org/t?a=1&b=2"},
                {"title": "Free", "creator": "P", "license": "CC0 1.0", "page_url": "javascript:alert(1)"}])j");
  const std::string html = attribution_html(r.list);
  // The & in the address has to become &amp; both in the href and in the visible text. The
  // Markdown-looking [x](y) has no meaning in HTML and stays as it is. The licence name links to a
  // deed address derived from its text, since the record has no license_url.
  QVERIFY(
      html.find("<li>&lt;b&gt;Hi&lt;/b&gt; &amp; [x](y) by O&#x27;Neil, "
                "<a href=\"https://creativecommons.org/licenses/by/4.0/\">CC BY 4.0</a>. Source: "
                "<a href=\"https://x.org/t?a=1&amp;b=2\">https://x.org/t?a=1&amp;b=2</a></li>") !=
      std::string::npos);
  // An address that is not a web address stays text.
  QVERIFY(html.find("<li>Free - P, <a "
                    "href=\"https://creativecommons.org/publicdomain/zero/1.0/\">CC0 1.0</a>. "
                    "javascript:alert(1)</li>") != std::string::npos);
  // Searches the whole page, so a raw tag from the title would be found wherever it was written,
  // not just in the list item.
  QVERIFY(html.find("<b>") == std::string::npos);
  const std::string md = attribution_markdown(r.list);
  // Markdown escapes a different set than HTML: angle brackets, square brackets and parentheses
  // get a backslash, while & and the apostrophe stay. Link targets stand in angle brackets, so
  // characters in the address cannot end the link early.
  QVERIFY(md.find("- \\<b\\>Hi\\</b\\> & \\[x\\]\\(y\\) by O'Neil, "
                  "[CC BY 4.0](<https://creativecommons.org/licenses/by/4.0/>). Source: "
                  "[https://x.org/t?a=1&b=2](<https://x.org/t?a=1&b=2>)\n") != std::string::npos);
  // The javascript: address gets no link here either, and its parentheses are escaped like other
  // text.
  QVERIFY(md.find("- Free - P, [CC0 1.0](<https://creativecommons.org/publicdomain/zero/1.0/>). "
                  "javascript:alert\\(1\\)\n") != std::string::npos);
}

void TestReports::license_deed_url_data() {
  QTest::addColumn<QByteArray>("record");
  QTest::addColumn<QString>("url");
  // The blanks around the stored address are trimmed. It wins although the licence text alone
  // would give the same path without deed.de.
  QTest::newRow("stored deed wins")
      << QByteArray(
             R"({"license": "CC BY 4.0", "license_url": " https://creativecommons.org/licenses/by/4.0/deed.de "})")
      << "https://creativecommons.org/licenses/by/4.0/deed.de";
  QTest::newRow("by-sa from the text") << QByteArray(R"({"license": "CC BY-SA 3.0"})")
                                       << "https://creativecommons.org/licenses/by-sa/3.0/";
  // Lower case and a hyphen after "cc" are understood as well; the type and the version 4.0 are
  // both taken from the text.
  QTest::newRow("by-nc-nd from the text") << QByteArray(R"({"license": "cc-by-nc-nd 4.0"})")
                                          << "https://creativecommons.org/licenses/by-nc-nd/4.0/";
  QTest::newRow("cc0") << QByteArray(R"({"license": "CC0 1.0 Universal"})")
                       << "https://creativecommons.org/publicdomain/zero/1.0/";
  QTest::newRow("mark") << QByteArray(R"({"license": "Public Domain Mark 1.0"})")
                        << "https://creativecommons.org/publicdomain/mark/1.0/";
  // GPL gives no deed address of its own, so once the file: address is refused nothing is left and
  // the result is empty.
  QTest::newRow("stored non-web address ignored")
      << QByteArray(R"({"license": "GPL", "license_url": "file:///etc/passwd"})") << "";
  // The hyphenated spelling is not mapped to a deed. The audit below does not recognise it either.
  QTest::newRow("unknown") << QByteArray(R"({"license": "Public-Domain"})") << "";
}

void TestReports::license_deed_url() {
  QFETCH(QByteArray, record);
  QFETCH(QString, url);
  // A row holds one JSON object. The brackets turn it into the array that the other tests pass to
  // Records.
  Records r("[" + record + "]");
  QCOMPARE(QString::fromStdString(sonvale::license_deed_url(*r.list[0])), url);
}

void TestReports::attribution_files_beside_each_other() {
  QTemporaryDir dir;
  Records r(R"([{"title": "A", "creator": "X", "license": "CC BY 4.0"}])");
  // A fixed time makes the file names predictable: 3 June 2026, 14:15:02 becomes 20260603_141502
  // in all three names.
  const QDateTime at(QDate(2026, 6, 3), QTime(14, 15, 2));
  const auto path = write_report_set(attribution_report(r.list, dir.path(), at));
  // The conditional reads error() just when there is no value; on success the message is an empty
  // string.
  QVERIFY2(path.has_value(), qPrintable(path ? QString() : path.error()));
  // Three files are written under one stem, and the path returned is that of the .txt file.
  QCOMPARE(*path, dir.filePath("music_attribution_20260603_141502.txt"));
  // Without a page address the "Source:" label stays, with no blank after it.
  QCOMPARE(test::read_file(*path), QByteArray("A by X, CC BY 4.0. Source:\n"));
  QVERIFY(
      test::read_file(dir.filePath("music_attribution_20260603_141502.md")).contains("- A by X"));
  QVERIFY(test::read_file(dir.filePath("music_attribution_20260603_141502.html"))
              .contains("<li>A by X"));
}

void TestReports::audit_warning_data() {
  QTest::addColumn<QByteArray>("record");
  QTest::addColumn<QString>("warning");
  QTest::newRow("CC BY without notice")
      << QByteArray(R"({"license": "CC BY 4.0"})") << "attribution missing";
  // A notice of blanks counts as none.
  QTest::newRow("CC BY with blank notice")
      << QByteArray(R"({"license": "CC BY 4.0", "license_notice": "  "})") << "attribution missing";
  QTest::newRow("CC BY with notice")
      << QByteArray(R"({"license": "cc by-sa 4.0", "license_notice": "by X"})") << "";
  // The warning and the risk colour are separate judgements: the CSV test below expects "Green -
  // safe" together with this warning for the same licence.
  QTest::newRow("Public-Domain is not recognised")
      << QByteArray(R"({"license": "Public-Domain"})") << "manual license review";
  QTest::newRow("public domain") << QByteArray(R"({"license": "Public Domain"})") << "";
  QTest::newRow("CC0") << QByteArray(R"({"license": "CC0 1.0"})") << "";
  // No licence text gives no warning here; in the CSV such a record shows up through its risk,
  // "Red - review".
  QTest::newRow("empty licence") << QByteArray(R"({"license": ""})") << "";
  QTest::newRow("missing licence, deed address")
      << QByteArray(R"({"license_url": "https://creativecommons.org/licenses/by/4.0/"})") << "";
  QTest::newRow("GPL") << QByteArray(R"({"license": "GPL"})") << "manual license review";
}

void TestReports::audit_warning() {
  QFETCH(QByteArray, record);
  QFETCH(QString, warning);
  Records r("[" + record + "]");
  QCOMPARE(QString::fromStdString(license_audit_warning(*r.list[0])), warning);
}

void TestReports::audit_csv_format() {
  Records r(R"([{"title": "a;b", "creator": "say \"hi\"", "source": null, "license": "CC BY 4.0",
                 "page_url": "https://x.org", "track_id": "t"},
                {"title": "two\nlines", "creator": "C", "source": "S", "license": "Public-Domain", "license_notice": "n"},
                {"title": 5}])");
  const std::string en = license_audit_csv(r.list, "en");
  // Cells are separated by semicolons and rows end in CR LF. A cell with a semicolon, quote or
  // line feed is quoted, with inner quotes doubled, so say "hi" becomes "say ""hi""". The line
  // feed inside a title stays a bare LF. A null source gives an empty cell, and the numeric title
  // 5 is written as text.
  QCOMPARE(en,
           std::string("title;creator;source;license;license_risk;page_url;notice;warning\r\n"
                       "\"a;b\";\"say \"\"hi\"\"\";;CC BY 4.0;Yellow - "
                       "attribution;https://x.org;;attribution missing\r\n"
                       "\"two\nlines\";C;S;Public-Domain;Green - safe;;n;manual license review\r\n"
                       "5;;;;Red - review;;;\r\n"));
  QVERIFY(license_audit_csv(r.list, "de").find(";Gelb - Namensnennung;") != std::string::npos);
}

void TestReports::audit_formula_guard_data() {
  QTest::addColumn<QByteArray>("title");
  QTest::addColumn<QByteArray>("cell");
  // A cell that starts with one of these characters could be run as a formula by a spreadsheet
  // program. The leading apostrophe makes it plain text.
  QTest::newRow("equals") << QByteArray("=HYPERLINK(1)") << QByteArray("'=HYPERLINK(1)");
  QTest::newRow("plus") << QByteArray("+1") << QByteArray("'+1");
  QTest::newRow("minus") << QByteArray("-2") << QByteArray("'-2");
  QTest::newRow("at") << QByteArray("@SUM") << QByteArray("'@SUM");
  // The doubled backslash puts the JSON escape \t into the record, and parsing turns it into a
  // real tab. The expected cell therefore holds the tab itself.
  QTest::newRow("tab") << QByteArray("\\tx") << QByteArray("'\tx");
  // The guard comes before the quoting: the apostrophe stands inside the quotes, where a reader of
  // the CSV sees it as the first character of the cell.
  QTest::newRow("carriage return, then quoted") << QByteArray("\\rx") << QByteArray("\"'\rx\"");
  QTest::newRow("inside is fine") << QByteArray("a=b") << QByteArray("a=b");
}

void TestReports::audit_formula_guard() {
  QFETCH(QByteArray, title);
  QFETCH(QByteArray, cell);
  Records r(R"([{"title": ")" + title + R"(", "creator": ")" + title + R"("}])");
  const std::string csv = license_audit_csv(r.list, "en");
  // The first CR LF ends the header, so the rest starts with the title cell. Cutting at the first
  // semicolon is enough because no cell in the table contains one.
  const std::string row = csv.substr(csv.find("\r\n") + 2);
  QCOMPARE(QByteArray::fromStdString(row.substr(0, row.find(';'))), cell);
  QVERIFY(row.find(";" + qstr(cell) + ";") != std::string::npos);  // the creator too
  QCOMPARE(guard_formula("-1"), std::string("'-1"));
}

void TestReports::shortlists_order() {
  // Base 50 / 60 ... under "general" with these neutral fields keeps the base as profile score.
  Records r(R"([
    {"title": "big", "quality_score": 90, "duration": 50, "repeatability_score": 60, "license": "CC0", "size_mb": 9000},
    {"title": "nosize", "quality_score": 95, "duration": 50, "repeatability_score": 60, "license": "CC0"},
    {"title": "s76", "quality_score": 76, "duration": 50, "repeatability_score": 60, "license": "CC0", "size_mb": 2},
    {"title": "zero", "quality_score": 99, "duration": 50, "repeatability_score": 60, "license": "CC0", "size_mb": 0},
    {"title": "s80", "quality_score": 80, "duration": 50, "repeatability_score": 60, "license": "CC0", "size_mb": 2},
    {"title": "low", "quality_score": 74, "duration": 50, "repeatability_score": 60, "license": "CC0", "size_mb": 1},
    {"title": "loop", "quality_score": 10, "duration": 50, "repeatability_score": 90, "license": "GPL", "is_new": true},
    {"title": "noscore", "repeatability_score": 90, "license": "CC BY 4.0", "is_new": 1}
  ])");
  const auto lists = automatic_shortlists(r.list, "general");
  QStringList names;
  for (const auto& l : lists) names << l.file_name;
  // The checks below pick lists by index, so this order has to hold before they mean anything.
  QCOMPARE(names, QStringList({"top_20_loops.txt", "top_20_public_domain.txt",
                               "small_good_tracks.txt", "new_tracks.txt", "license_review.txt"}));
  const auto titles = [](const Shortlist& l) {
    QStringList out;
    for (const Record* rec : l.records) out << QString::fromStdString(record_value(*rec, "title"));
    return out;
  };
  // Repeatability first, then score; "loop" (its score limited to 0) and "noscore" tie and keep
  // their order.
  QCOMPARE(titles(lists[0]).mid(0, 3), QStringList({"loop", "noscore", "zero"}));
  // CC0 tracks by falling score, 99 down to 74. The GPL and CC BY records are left out.
  QCOMPARE(titles(lists[1]), QStringList({"zero", "nosize", "big", "s80", "s76", "low"}));
  // Smallest size first, and equal sizes by falling score: s80 and s76 both have 2 MB. A size of 0
  // or none counts as unknown and sorts even after 9000 MB, there again by score (99, then 95).
  // "low" has the smallest size but is dropped for its score of 74, while 76 is enough.
  QCOMPARE(titles(lists[2]), QStringList({"s80", "s76", "big", "zero", "nosize"}));
  // is_new counts as set for true and also for the number 1.
  QCOMPARE(titles(lists[3]), QStringList({"loop", "noscore"}));
  QCOMPARE(titles(lists[4]), QStringList({"loop"}));
}

void TestReports::shortlists_written() {
  QTemporaryDir dir;
  QByteArray many = "[";
  for (int i = 0; i < 25; ++i)
    many += (i ? "," : "") + QByteArray(R"({"title": "t)") + QByteArray::number(i) +
            R"(", "license": "CC0", "repeatability_score": )" + QByteArray::number(i) + "}";
  Records r(many + "]");
  // The result is the path of the folder, not of one file, because this report is a set of lists.
  const auto folder = write_report_set(shortlist_report(r.list, dir.path(), "general"));
  QVERIFY2(folder.has_value(), qPrintable(folder ? QString() : folder.error()));
  QCOMPARE(*folder, dir.filePath("shortlists"));
  const QList<QByteArray> loops =
      test::read_file(dir.filePath("shortlists/top_20_loops.txt")).split('\n');
  QCOMPARE(loops.size(), 21);  // twenty lines and the end after the last line feed
  // Repeatability rises with the number, so t24 comes first and t0 to t4 fall outside the twenty.
  QCOMPARE(loops[0], QByteArray("t24 - Unknown, CC0."));
  QCOMPARE(test::read_file(dir.filePath("shortlists/new_tracks.txt")), QByteArray("\n"));
  QCOMPARE(test::read_file(dir.filePath("shortlists/license_review.txt")), QByteArray("\n"));
}

void TestReports::failed_write_names_the_file_and_leaves_nothing() {
  QTemporaryDir dir;
  Records r(R"([{"title": "A"}])");
  // A folder that cannot exist: a file stands where it should be.
  test::write_file(dir.filePath("blocked"), "x");
  const auto blocked =
      write_report_set(license_audit_report(r.list, dir.filePath("blocked/sub"), "en"));
  QVERIFY(!blocked.has_value());
  QVERIFY2(blocked.error().contains("blocked"), qPrintable(blocked.error()));
  // Here the file itself is given as the target folder, so no shortlists folder can be made below
  // it.
  QVERIFY(
      !write_report_set(shortlist_report(r.list, dir.filePath("blocked"), "general")).has_value());

  // A disk that fills up in the middle of the write.
  set_atomic_write_fault([](qint64) { return false; });
  const auto full = write_report_set(license_audit_report(r.list, dir.path(), "en"));
  // Cleared before the checks, because a failing QVERIFY returns from the function and would leave
  // the fault set for later tests.
  set_atomic_write_fault({});
  QVERIFY(!full.has_value());
  QVERIFY2(full.error().contains(LICENSE_AUDIT_FILE), qPrintable(full.error()));
  // Hidden entries are listed too, so a leftover temporary file with a dot name would show up next
  // to "blocked".
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"blocked"}));
}

// A main without a GUI application is enough, so the tests need no display. The moc file has to be
// included because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestReports)
#include "test_reports.moc"
