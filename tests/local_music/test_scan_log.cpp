// The scan log: its lines, appending after a damaged end, reading past damaged lines, and the
// CSV and HTML export (the page is also opened in a real browser).
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "core/foundation/html_text.h"
#include "core/local_music/scan_log.h"
#include "test_support.h"

using namespace sonvale;

namespace {

// Follows a scan log entry from its JSON line to its exports: write_scan_log appends it,
// load_scan_log_entries reads the lines back as a JSON array, and that array feeds the CSV and
// HTML functions. Many cases share the entry built here, whose quotes, commas, markup characters,
// tab and non-ASCII letter exercise the escaping of the different formats. The log and the app log
// sit in one temporary folder that lasts for the whole class, so init must delete both before each
// test or line counts would carry over. Exports go to a fresh folder per test, so file counts
// there see only exported files.
ScanLogEntry sample_entry() {
  ScanLogEntry e;
  e.time = "2026-12-21 10:00:00";
  e.stopped = true;
  e.roots = {"/home/ä \"q\"", "/srv/a,b"};
  e.recursive = true;
  e.exclude_system = false;
  e.processed = 12;
  e.skipped_system = 1;
  e.found = 2;
  e.seconds = 12.0;
  e.sample = {"/srv/a,b/x&y<z>.mp3", "/srv/tab\there.mp3"};
  return e;
}

}  // namespace

class TestScanLog : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;
  // The tests never make the cache folder as a step of its own; append_then_load_round_trips, run
  // alone, passes only if writing the log creates it.
  QString log() const { return dir_.filePath("cache/sonvale_local_scan_log.jsonl"); }
  QString app_log() const { return dir_.filePath("cache/sonvale_app.log"); }

 private slots:
  // Qt Test calls this before each test function and each data row. Removing a file that is not
  // there merely returns false, so the result needs no check.
  void init() {
    QFile::remove(log());
    QFile::remove(app_log());
  }

  void line_has_the_members_in_order() {
    // The whole line is compared, so member order, the blanks after colons and commas and the
    // closing line feed all belong to the format. Note that 12.0 keeps its decimal, ä stays as it
    // is and the tab becomes \t.
    QCOMPARE(
        scan_log_line(sample_entry()),
        std::string(
            "{\"time\": \"2026-12-21 10:00:00\", \"stopped\": true, \"roots\": [\"/home/ä "
            "\\\"q\\\"\", "
            "\"/srv/a,b\"], \"recursive\": true, \"exclude_system\": false, \"processed\": 12, "
            "\"skipped_system\": 1, \"found\": 2, \"seconds\": 12.0, \"sample\": "
            "[\"/srv/a,b/x&y<z>.mp3\", \"/srv/tab\\there.mp3\"]}\n"));
    ScanLogEntry no_start = sample_entry();
    // Seconds without a value are written as null; the member is not dropped.
    no_start.seconds.reset();
    QVERIFY(scan_log_line(no_start).find("\"seconds\": null") != std::string::npos);
  }

  void entry_keeps_a_sample_of_fifty() {
    QStringList found;
    for (int i = 0; i < 120; ++i) found << QStringLiteral("/m/%1.mp3").arg(i);
    // The list holds 120 paths but the sample stops at /m/49.mp3, while found keeps the full
    // count. Seconds are the difference of the two times, 103.456 - 100.0 = 3.456, rounded to
    // 3.46.
    const ScanLogEntry e =
        make_scan_log_entry(false, 120, 30, 0, {"/m"}, true, true, 100.0, 103.456, found);
    QCOMPARE(e.found, std::int64_t(120));
    QCOMPARE(e.sample, found.mid(0, 50));
    QCOMPARE(*e.seconds, 3.46);
  }

  void append_then_load_round_trips() {
    write_scan_log(log(), app_log(), sample_entry(), "en");
    // The same entry again: repeated entries must both stay in the log.
    write_scan_log(log(), app_log(), sample_entry(), "en");
    const ScanLogEntries read = load_scan_log_entries(log(), app_log());
    QCOMPARE(read.size(), std::size_t(2));
    QCOMPARE(scan_log_cell(json::member(read.entries[0], "roots")),
             std::string("/home/ä \"q\"; /srv/a,b"));
    QVERIFY(test::read_file(app_log()).contains(
        QByteArray(QByteArray("Scan logged: ") + log().toUtf8())));
  }

  void a_missing_line_feed_is_added_before_appending() {
    // The file ends without a line feed. Appending straight after it would put two objects on one
    // line, which could not be read as one entry; two entries and no damage show that both
    // survived.
    test::write_file(log(), "{\"time\": \"t0\", \"found\": 1}");
    write_scan_log(log(), app_log(), sample_entry(), "en");
    const ScanLogEntries read = load_scan_log_entries(log(), app_log());
    QCOMPARE(read.size(), std::size_t(2));
    QCOMPARE(read.damaged_lines, 0);
  }

  void damaged_lines_are_passed_over_and_logged() {
    // Five lines: a good one, a broken one, a blank one, an array, and a good one with blanks
    // around it. Only the broken line counts as damaged; the blank line and the array are neither
    // entries nor damage.
    test::write_file(
        log(), "{\"time\": \"t1\"}\n{\"time\": \"t2\", broken\n\n[1, 2]\n  {\"time\": \"t3\"}  \n");
    const ScanLogEntries read = load_scan_log_entries(log(), app_log());
    QCOMPARE(read.size(),
             std::size_t(2));  // the array line is no entry, the damaged one is skipped
    // t3 as the second entry shows that reading goes on after the damage and that blanks around an
    // object do no harm.
    QCOMPARE(json::text_member(read.entries[1], "time"), std::string_view("t3"));
    QCOMPARE(read.damaged_lines, 1);
    const QByteArray logged = test::read_file(app_log());
    QVERIFY(logged.contains("Suchlauf-Protokoll lesen fehlgeschlagen: "));
    QVERIFY(logged.contains("line 2"));
  }

  void a_missing_log_has_no_entries() {
    QCOMPARE(load_scan_log_entries(log(), app_log()).size(), std::size_t(0));
    // A log that does not exist yet is a normal state, so not even a note may be written; a note
    // would have created the app log.
    QVERIFY(!QFile::exists(app_log()));
  }

  void write_failure_is_noted_in_the_app_log() {
    // The log's folder is a file, so the log cannot be made.
    test::write_file(dir_.filePath("blocked"), "x");
    // The call returns nothing, so the app log is the only place where this failure can be seen.
    write_scan_log(dir_.filePath("blocked/log.jsonl"), app_log(), sample_entry(), "en");
    QVERIFY(test::read_file(app_log()).contains("Lokales Suchlog fehlgeschlagen: "));
  }

  // Null and an empty list both give an empty cell. Whole numbers and decimals stay apart: 120 has
  // no decimal point, 12.0 keeps its own.
  void cells_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("cell");
    QTest::newRow("true") << QByteArray("true") << "True";
    QTest::newRow("false") << QByteArray("false") << "False";
    QTest::newRow("null") << QByteArray("null") << "";
    QTest::newRow("whole seconds") << QByteArray("12.0") << "12.0";
    QTest::newRow("seconds") << QByteArray("0.25") << "0.25";
    QTest::newRow("integer") << QByteArray("120") << "120";
    QTest::newRow("list") << QByteArray("[\"a\", \"b\"]") << "a; b";
    QTest::newRow("empty list") << QByteArray("[]") << "";
  }
  void cells() {
    QFETCH(QByteArray, json);
    QFETCH(QString, cell);
    const json::Document doc = test::parse_json(json);
    QCOMPARE(QString::fromStdString(scan_log_cell(&doc)), cell);
  }

  void csv_quotes_only_where_needed() {
    write_scan_log(log(), app_log(), sample_entry(), "en");
    // Adds a line by hand with one known and one unknown member. The columns are fixed, so it
    // becomes "t" followed by nine empty cells, and "note" does not appear.
    test::write_file(log(), test::read_file(log()) + "{\"time\": \"t\", \"note\": \"x\"}\n");
    const ScanLogEntries read = load_scan_log_entries(log(), app_log());
    // Only roots and sample are quoted, since both hold a comma; the quotes inside roots are
    // doubled. The blank in the time and the raw tab need no quoting by themselves. Rows end in CR
    // LF.
    QCOMPARE(scan_logs_csv(read.entries),
             std::string(
                 "time,stopped,roots,recursive,exclude_system,processed,skipped_system,found,"
                 "seconds,sample\r\n"
                 "2026-12-21 10:00:00,True,\"/home/ä \"\"q\"\"; /srv/a,b\",True,False,12,1,2,12.0,"
                 "\"/srv/a,b/x&y<z>.mp3; /srv/tab\there.mp3\"\r\n"
                 "t,,,,,,,,,\r\n"));
  }

  void html_is_one_escaped_line() {
    write_scan_log(log(), app_log(), sample_entry(), "en");
    const ScanLogEntries read = load_scan_log_entries(log(), app_log());
    const std::string html = scan_logs_html(read.entries);
    QVERIFY(html.find('\n') == std::string::npos);
    QVERIFY(html.starts_with("<!doctype html><html lang=\"de\">"));
    QVERIFY(html.find("<p>1 Suchlaeufe / scan runs</p>") != std::string::npos);
    QVERIFY(html.find("x&amp;y&lt;z&gt;.mp3") != std::string::npos);
    QVERIFY(html.find("&quot;q&quot;") != std::string::npos);
    // Looks for the raw tag anywhere in the page, so an unescaped second copy of the path would
    // fail here even though the escaped one was found above.
    QVERIFY(html.find("<z>") == std::string::npos);
    QVERIFY(html.find("title=\"found; click to sort\"") != std::string::npos);
    QCOMPARE(html_escape("'a'"), std::string("&#x27;a&#x27;"));
  }

  void export_writes_both_files_and_replaces_its_own() {
    write_scan_log(log(), app_log(), sample_entry(), "en");
    const ScanLogEntries read = load_scan_log_entries(log(), app_log());
    QTemporaryDir out;
    // A fixed time makes the file names predictable, as they are built from it down to the second.
    const QDateTime now(QDate(2026, 12, 21), QTime(10, 11, 12));
    const auto first = export_scan_logs(out.path(), read.entries, now);
    // The error is read only when the export failed; a successful result has none to give.
    QVERIFY2(first, first ? "" : qPrintable(first.error()));
    QCOMPARE(first->csv_path, out.filePath("sonvale_scan_logs_20261221_101112.csv"));
    QCOMPARE(first->html_path, out.filePath("sonvale_scan_logs_20261221_101112.html"));
    // Overwriting the first CSV lets the next check tell a real rewrite from a file left as it
    // was. The same second gives the same names, so two files must remain, not four.
    test::write_file(first->csv_path, "old");
    const auto second = export_scan_logs(out.path(), read.entries, now);  // the same second
    QVERIFY(second);
    QVERIFY(test::read_file(first->csv_path).startsWith("time,stopped"));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 2);
  }

  void export_never_writes_through_a_link() {
    const ScanLogEntries read = [&] {
      write_scan_log(log(), app_log(), sample_entry(), "en");
      return load_scan_log_entries(log(), app_log());
    }();
    QTemporaryDir out;
    const QString victim = dir_.filePath("victim.txt");
    test::write_file(victim, "keep me");
    const QDateTime now(QDate(2026, 1, 2), QTime(3, 4, 5));
    // The link takes the exact name the export will use for this time, so simply opening that name
    // for writing would overwrite the victim file.
    QVERIFY(QFile::link(victim, out.filePath("sonvale_scan_logs_20260102_030405.csv")));
    const auto result = export_scan_logs(out.path(), read.entries, now);
    QVERIFY(!result);
    QVERIFY(result.error().contains("sonvale_scan_logs_20260102_030405.csv"));
    QCOMPARE(test::read_file(victim), QByteArray("keep me"));
    // The link must still be there: the export refuses the name and does not swap the link for a
    // file, unlike a regular file of its own, which it replaces.
    QVERIFY(QFileInfo(out.filePath("sonvale_scan_logs_20260102_030405.csv")).isSymLink());
    // A folder under the page's name is refused too, after the CSV file was written.
    QDir(out.path()).mkpath("sonvale_scan_logs_20260102_030406.html");
    // One second later the names end in 030406, clear of the link, so the CSV name is free and
    // only the page's name is taken.
    const auto second = export_scan_logs(out.path(), read.entries, now.addSecs(1));
    QVERIFY(!second);
    QVERIFY(second.error().contains(".html"));
  }

  void page_sorts_by_a_heading_click_in_a_browser() {
    const QString node = QStandardPaths::findExecutable("node");
    if (node.isEmpty()) QSKIP("node is not installed");
    json::Document entries(rapidjson::kArrayType);
    auto& a = entries.GetAllocator();
    // The found values tell number sorting from text sorting: 9, 10, 100 as numbers, but 10, 100,
    // 9 as text. The times are out of order too, and one root needs escaping.
    for (const char* line :
         {"{\"time\": \"2026-01-03 00:00:00\", \"found\": 10, \"roots\": [\"/b\"]}",
          "{\"time\": \"2026-01-01 00:00:00\", \"found\": 9, \"roots\": [\"/a<&>\"]}",
          "{\"time\": \"2026-01-02 00:00:00\", \"found\": 100, \"roots\": [\"/c\"]}"}) {
      const json::Document d = test::parse_json(line);
      // Each parsed document dies at the end of its pass, so its value is copied with the array's
      // own allocator before it is added.
      entries.PushBack(json::deep_copy(d, a), a);
    }
    QTemporaryDir out;
    const auto written = export_scan_logs(out.path(), entries, QDateTime::currentDateTime());
    QVERIFY(written);
    QProcess run;
    // Error output is merged in so that a failing script's messages show up in the test's own
    // message.
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(node,
              {test::source_dir() + "/tests/browser/scan_log_page.test.mjs", written->html_path});
    QVERIFY(run.waitForFinished(120000));
    const QByteArray output = run.readAll();
    // The script ends with 77 to ask for a skip, and its output serves as the reason.
    if (run.exitCode() == 77) QSKIP(output.constData());
    QVERIFY2(run.exitCode() == 0, output.constData());
  }
};

QTEST_GUILESS_MAIN(TestScanLog)
#include "test_scan_log.moc"
