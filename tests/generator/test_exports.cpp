// The exports read back by real parsers: CSV by RFC 4180, XML by a streaming reader, SQLite by
// SQLite itself, and the shortlist's order and filters.
#include <sqlite3.h>

#include <QDir>
#include <QXmlStreamReader>
#include <QtTest>

#include "generator/exports/credit_line.h"
#include "generator/exports/exports.h"
#include "test_support.h"

using namespace sonvale;
using namespace sonvale::generator;

namespace {

// The records: odd text in every corner, curation from field and from the curation file,
// licences of every severity, and a local file with a blank and an umlaut in its name.
QByteArray export_catalog() {
  return test::read_file(test::source_dir() + "/tests/generator/fixtures/export_catalog.json");
}

// Looks a cell up by its header text, so the tests do not depend on the order of columns. Row 0 is
// the header, which makes row 1 the first record; the name has to be one of the header's cells.
QString column(const std::vector<std::vector<QString>>& rows, std::size_t row,
               const QString& name) {
  const auto& head = rows[0];
  const auto at = std::find(head.begin(), head.end(), name) - head.begin();
  return rows[row][std::size_t(at)];
}

// The exports of `catalog` (JSON text) in a working folder of their own.
struct OwnExports {
  // Owns the folder the exports lie in, so the files can be read for as long as this object lives.
  test::WorkingFolder folder;
  ExportOutcome outcome;
  QByteArray file(const char* name) const {
    return test::read_file(QDir(folder.cache()).filePath(name));
  }
};

std::unique_ptr<OwnExports> export_catalog_text(const QByteArray& catalog) {
  auto out = std::make_unique<OwnExports>();
  json::Document doc;
  // Text that does not parse gives an object with a default outcome and no exports written.
  if (json::parse(catalog.toStdString(), doc).failed) return out;
  // The pointers refer into doc, which lives until this function returns; the exports are complete
  // by then, so nothing returned depends on them.
  std::vector<const Record*> records;
  for (const auto& r : json::member(doc, "records")->GetArray()) records.push_back(&r);
  out->outcome = write_all_exports(records, out->folder.root(), out->folder.cache(),
                                   "2026-01-02 03:04:05", Progress(false));
  return out;
}

}  // namespace

// Tests of the shared catalogue read the one set of exports that initTestCase writes into folder_.
// Tests that need particular records build a small catalogue through export_catalog_text, with a
// folder of its own, so they neither change nor depend on the shared files.
class TestExports : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void every_export_is_written();
  void csv_reads_back();
  void xml_is_well_formed_and_escaped();
  void sqlite_answers_queries();
  void html_escapes_and_links_safely();
  void shortlist_order_and_filters();
  void shortlist_holds_free_licences_once_per_group();
  void credit_lines_data();
  void credit_lines();
  void durations_out_of_range_print_empty_data();
  void durations_out_of_range_print_empty();
  void list_cells_are_guarded_numbers_are_not();

 private:
  QByteArray file(const char* name) const {
    return test::read_file(QDir(folder_.cache()).filePath(name));
  }
  test::WorkingFolder folder_;
  json::Document doc_;
  ExportOutcome outcome_;
};

void TestExports::initTestCase() {
  // The file and the curation must be in place before the export runs: the page links the track
  // because its file exists, and t5 gets its favourite mark from the curation file.
  test::write_file(folder_.cache() + "/tracks/Grüße aus Köln.mp3", "not really audio");
  // The curation file marks t5 as favourite under its track id.
  test::write_file(folder_.cache() + "/music_library_curation.json",
                   R"({"version": 1, "tracks": {"t5": {"status": "favorite"}}})");
  const QByteArray catalog = export_catalog();
  QVERIFY(!catalog.isEmpty());
  QVERIFY(!json::parse(catalog.toStdString(), doc_).failed);
  // Points into doc_, so the array must not change while the export reads it.
  std::vector<const Record*> records;
  for (const auto& r : json::member(doc_, "records")->GetArray()) records.push_back(&r);
  outcome_ = write_all_exports(records, folder_.root(), folder_.cache(), "2026-01-02 03:04:05",
                               Progress(false));
}

void TestExports::every_export_is_written() {
  QVERIFY2(outcome_.ok(), qPrintable(outcome_.errors.join("\n")));
  for (const char* name :
       {kHtmlFile, kCsvFile, kTxtFile, kXmlFile, kSqliteFile, kShortlistFile, kShortlistCliFile}) {
    // QFileInfo gives size 0 for a missing file, so this covers both a missing and an empty
    // export.
    QVERIFY2(QFileInfo(QDir(folder_.cache()).filePath(name)).size() > 0, name);
    QVERIFY2(!QFileInfo::exists(QDir(folder_.cache()).filePath(name) + ".tmp"), name);
  }
  const QString txt = QString::fromUtf8(file(kTxtFile));
  // The first word is the label of the line, the quoted one the title of the track, which happen
  // to be the same.
  QVERIFY(txt.contains(
      "Attribution: \"Attribution\" by Ann (https://example.org/t4), licensed under CC BY 4.0 "
      "(https://creativecommons.org/licenses/by/4.0/)."));
  QVERIFY(txt.contains("line break"));  // control characters became blanks
}

void TestExports::csv_reads_back() {
  const QByteArray bytes = file(kCsvFile);
  QVERIFY(bytes.endsWith("\r\n"));
  const auto rows = test::parse_csv(bytes);
  // One header and six records. The record with a line break in a field still counts as one row,
  // because a quoted field may hold line breaks.
  QCOMPARE(rows.size(), std::size_t(7));
  for (const auto& row : rows) QCOMPARE(row.size(), rows[0].size());
  QCOMPARE(column(rows, 1, "title"), QString("<script>alert(1)</script> & \"quotes\", commas"));
  QCOMPARE(column(rows, 1, "creator"),
           QString("'=HYPERLINK(\"x\")"));  // no formula in a spreadsheet
  // A list becomes one cell, its entries joined by a semicolon and a blank.
  QCOMPARE(column(rows, 1, "keywords"), QString("a; b"));
  QCOMPARE(column(rows, 1, "duration"), QString("61.5"));
  // CSV keeps both the line break and the control character. The XML test below expects the same
  // field without U+0001, which XML 1.0 does not allow, and the TXT export prints blanks instead.
  QCOMPARE(column(rows, 1, "music_direction"), QString("line\nbreak\u0001"));
  QCOMPARE(column(rows, 5, "curation"), QString("favorite"));
  // The curation file written above names only t5, so this mark comes from the record itself.
  QCOMPARE(column(rows, 2, "curation"), QString("reject"));
  QCOMPARE(column(rows, 3, "license_severity"), QString("2"));
  QCOMPARE(column(rows, 6, "title"), QString("42"));
}

void TestExports::xml_is_well_formed_and_escaped() {
  QXmlStreamReader xml(file(kXmlFile));
  QStringList titles, keywords;
  int tracks = 0;
  // atEnd is also true after a parse error, so the loop ends on broken XML too, and the hasError
  // check after it tells the two cases apart. readElementText moves on to the closing tag, so the
  // loop continues behind the element.
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) continue;
    if (xml.name() == u"track")
      ++tracks;
    else if (xml.name() == u"title")
      titles << xml.readElementText();
    else if (xml.name() == u"item")
      keywords << xml.readElementText();
    else if (xml.name() == u"music_direction")
      QCOMPARE(xml.readElementText(), QString("line\nbreak"));
  }
  QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
  QCOMPARE(tracks, 6);
  QCOMPARE(titles.first(), QString("<script>alert(1)</script> & \"quotes\", commas"));
  QCOMPARE(keywords, QStringList({"a", "b"}));  // t6 holds a plain text there
}

void TestExports::sqlite_answers_queries() {
  sqlite3* db = nullptr;
  // Opened read-only, so a missing database is an error here instead of being created empty.
  QCOMPARE(
      sqlite3_open_v2(QFile::encodeName(QDir(folder_.cache()).filePath(kSqliteFile)).constData(),
                      &db, SQLITE_OPEN_READONLY, nullptr),
      SQLITE_OK);
  // Returns the cells of all rows as one flat list of texts, row by row. A statement that does not
  // compile gives the single entry "error", which matches none of the expected results and so
  // fails the comparison.
  auto query = [&](const char* sql) {
    QStringList out;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return QStringList{"error"};
    while (sqlite3_step(s) == SQLITE_ROW)
      for (int c = 0; c < sqlite3_column_count(s); ++c)
        out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, c)));
    // An open statement would make sqlite3_close refuse with SQLITE_BUSY.
    sqlite3_finalize(s);
    return out;
  };
  QCOMPARE(query("SELECT count(*) FROM tracks"), QStringList{"6"});
  QCOMPARE(query("SELECT title FROM tracks WHERE track_id = 't4'"), QStringList{"Attribution"});
  // SQLite may store a different type in each cell, so the test asks for the stored one: a length
  // has to be a number for comparisons and sums, not a text that looks like one.
  QCOMPARE(query("SELECT typeof(duration), typeof(title) FROM tracks WHERE position = 1"),
           QStringList({"real", "text"}));
  // record_json keeps the record with its nested members, so values without a column of their own
  // can still be queried by path.
  QCOMPARE(query("SELECT json_extract(record_json, '$.compression.status') FROM tracks WHERE "
                 "track_id = 't6'"),
           QStringList{"ok"});
  // JSON paths count from zero: $[1] is the second keyword, b.
  QCOMPARE(query("SELECT json_extract(keywords, '$[1]') FROM tracks WHERE track_id = 't1'"),
           QStringList{"b"});
  QCOMPARE(query("SELECT value FROM catalog WHERE key = 'tracks'"), QStringList{"6"});
  const QStringList indexes =
      query("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name");
  QVERIFY(indexes.contains("tracks_track_id"));
  QVERIFY(indexes.contains("tracks_fingerprint_group"));
  sqlite3_close(db);
}

// The page's rows come from a JSON data block that its script turns into text nodes; no text
// may end that block, and only web addresses may become links.
void TestExports::html_escapes_and_links_safely() {
  const QString html = QString::fromUtf8(file(kHtmlFile));
  const qsizetype data = html.indexOf("<script type=\"application/json\" id=\"catalog-data\">");
  QVERIFY(data > 0);
  // An HTML parser also ends the block at the first closing script tag, whatever quotes surround
  // it, so the text up to here is what the page's script would receive.
  const qsizetype end = html.indexOf("</script>", data);
  const QString block = html.mid(data, end - data);
  QVERIFY(block.contains(
      "\\u003cscript\\u003ealert(1)\\u003c/script\\u003e \\u0026 \\\"quotes\\\", commas"));
  QVERIFY(!block.contains("<script>alert") && !block.contains("</"));
  QVERIFY(!html.contains("javascript:"));
  QVERIFY(block.contains("\"https://example.org/t4\""));
  // The path is percent-encoded byte by byte from UTF-8: ü is C3 BC, ß is C3 9F, and a blank
  // becomes %20.
  QVERIFY(block.contains("\"tracks/Gr%C3%BC%C3%9Fe%20aus%20K%C3%B6ln.mp3\""));
  QCOMPARE(block.count("\"tracks/"), 1);
  // Everything the page needs is inside it.
  QVERIFY(!html.contains("src=\"http") && !html.contains("href=\"http"));
  QVERIFY(html.contains("Content-Security-Policy"));
}

void TestExports::shortlist_order_and_filters() {
  const auto rows = test::parse_csv(file(kShortlistFile));
  QStringList titles;
  for (std::size_t i = 1; i < rows.size(); ++i) titles << column(rows, i, "title");
  // By score, without the rejected and the review cases; the favourite's GPL is no free licence.
  QCOMPARE(titles, QStringList({"Attribution", "<script>alert(1)</script> & \"quotes\", commas"}));
  // The second column gives the reason for each choice, and its header states the rule, so the
  // file explains itself without the program.
  QCOMPARE(rows[0][1], "reason (" + QString(kShortlistRule) + ")");
  QCOMPARE(rows[1][1], QString("top score"));
  // Commands only for tracks with a file, made from that file, never copied from the catalog.
  const QString cli = QString::fromUtf8(file(kShortlistCliFile));
  QVERIFY(!cli.contains("ffmpeg -i y") && !cli.contains("ffmpeg -i x\n"));
  // The leading line break counts only commands that start a line, so a command quoted inside a
  // comment would not count.
  QCOMPARE(cli.count("\nffmpeg -i input_video.mp4 -stream_loop -1 -i "), 1);
  // The closing single quote shows that the path, with its blanks, is quoted as one argument for
  // the shell.
  QVERIFY(cli.contains("Grüße aus Köln.mp3' -map 0:v:0"));
}

void TestExports::shortlist_holds_free_licences_once_per_group() {
  // The three records with NC or ND terms drop out despite scores of 90 to 95, even the favourite
  // and the one whose NC comes last in its name. In group fp-1 the score decides, 75 over 60; in
  // fp-2 the favourite with 5 beats the 99.
  const auto out = export_catalog_text(R"({"records": [
    {"track_id": "nc", "title": "NC favourite", "license": "CC BY-NC 4.0", "quality_score": 90, "curation_status": "favorite"},
    {"track_id": "nd", "title": "ND", "license": "CC BY-ND 3.0", "quality_score": 95},
    {"track_id": "hidden", "title": "Hidden NC", "license": "CC BY-SA 4.0 NC", "quality_score": 94},
    {"track_id": "g1a", "title": "Group one, worse", "license": "CC BY 4.0", "quality_score": 60, "fingerprint_group": "fp-1"},
    {"track_id": "g1b", "title": "Group one, better", "license": "CC0 1.0", "quality_score": 75, "fingerprint_group": "fp-1"},
    {"track_id": "fav", "title": "Favourite", "license": "CC0 1.0", "quality_score": 5, "curation_status": "favorite",
     "fingerprint_group": "fp-2"},
    {"track_id": "g2", "title": "Group two", "license": "CC0 1.0", "quality_score": 99, "fingerprint_group": "fp-2"},
    {"track_id": "plain", "title": "Plain", "license": "CC BY-SA 4.0", "quality_score": 50}]})");
  QVERIFY2(out->outcome.ok(), qPrintable(out->outcome.errors.join("\n")));
  const auto rows = test::parse_csv(out->file(kShortlistFile));
  QStringList titles;
  for (std::size_t i = 1; i < rows.size(); ++i) titles << column(rows, i, "title");
  // Favourites lead whatever their score, then the score decides: 5 as a favourite, then 75, then
  // 50.
  QCOMPARE(titles, QStringList({"Favourite", "Group one, better", "Plain"}));
  QVERIFY(rows[0][1].contains("one track per fingerprint group"));
  QVERIFY(QString::fromUtf8(out->file(kShortlistCliFile)).contains("# Chosen: favourites, then"));
}

void TestExports::credit_lines_data() {
  QTest::addColumn<QByteArray>("record");
  QTest::addColumn<QString>("line");
  QTest::newRow("CC BY with page and source")
      << QByteArray(
             R"({"title": "Song", "creator": "Ann", "page_url": "https://archive.org/details/x", "source": "Internet Archive",
                       "license": "CC BY 4.0", "license_url": "https://creativecommons.org/licenses/by/4.0/"})")
      << R"("Song" by Ann (https://archive.org/details/x), via Internet Archive, licensed under CC BY 4.0 (https://creativecommons.org/licenses/by/4.0/).)";
  // Without a license_url the address is built from the name: BY-SA, 3.0 and DE become
  // by-sa/3.0/de/.
  QTest::newRow("deed from the name of a port")
      << QByteArray(
             R"({"title": "Lied", "creator": "Bea", "page_url": "https://example.org/l", "license": "CC BY-SA 3.0 DE"})")
      << R"("Lied" by Bea (https://example.org/l), licensed under CC BY-SA 3.0 DE (https://creativecommons.org/licenses/by-sa/3.0/de/).)";
  // The bare name CC0 carries no version, and the address is that of 1.0.
  QTest::newRow("no source page")
      << QByteArray(R"({"title": "Free", "license": "CC0"})")
      << R"("Free" (no source page), CC0 (https://creativecommons.org/publicdomain/zero/1.0/).)";
  QTest::newRow("no licence")
      << QByteArray(R"({"title": "Who knows", "page_url": "https://example.org/w"})")
      << R"("Who knows" (https://example.org/w), licence not given.)";
  // A licence outside Creative Commons keeps its own name and the address given in the record.
  QTest::newRow("an address of the artist's own")
      << QByteArray(
             R"({"title": "Own", "license": "Artist licence", "license_url": "https://example.org/terms"})")
      << R"("Own" (no source page), Artist licence (https://example.org/terms).)";
}

void TestExports::credit_lines() {
  QFETCH(QByteArray, record);
  QFETCH(QString, line);
  json::Document doc;
  QVERIFY(!json::parse(record.toStdString(), doc).failed);
  QCOMPARE(record_credit_line(doc), line);
}

void TestExports::durations_out_of_range_print_empty_data() {
  QTest::addColumn<QByteArray>("duration");
  QTest::addColumn<QString>("shown");  // in the TXT facts; empty: no duration there
  QTest::addColumn<QString>("page");   // in the page's data row
  // 61.5 s is rounded to whole seconds for the text, giving 1:02, while the page's data keeps the
  // exact value.
  QTest::newRow("ordinary") << QByteArray("61.5") << "duration 1:02"
                            << ",61.5,";
  QTest::newRow("huge") << QByteArray("1e308") << ""
                        << ",null,";
  QTest::newRow("negative") << QByteArray("-3") << ""
                            << ",null,";
  // NaN and Infinity are not standard JSON; these rows rely on the catalogue's parser accepting
  // them as numbers.
  QTest::newRow("not a number") << QByteArray("NaN") << ""
                                << ",null,";
  QTest::newRow("infinite") << QByteArray("Infinity") << ""
                            << ",null,";
}

void TestExports::durations_out_of_range_print_empty() {
  QFETCH(QByteArray, duration);
  QFETCH(QString, shown);
  QFETCH(QString, page);
  // The duration goes into the text without quotes, so each row is read as a number and not as a
  // string.
  const auto out =
      export_catalog_text(R"({"records": [{"track_id": "d", "title": "Long", "license": "CC0",
                                           "quality_score": 50, "size_mb": 2.5, "duration": )" +
                          duration + "}]}");
  QVERIFY2(out->outcome.ok(), qPrintable(out->outcome.errors.join("\n")));
  const QString txt = QString::fromUtf8(out->file(kTxtFile));
  // Takes what follows the first "Facts: " up to the end of that line.
  const QString facts = txt.section("Facts: ", 1, 1).section('\n', 0, 0);
  // An unusable duration leaves out the whole fact with its comma, instead of printing an empty or
  // zero length.
  QCOMPARE(facts,
           shown.isEmpty() ? QString("base score 50, 2.5 MB") : shown + ", base score 50, 2.5 MB");
  QVERIFY(!txt.contains("-153722867280912930"));
  const QString html = QString::fromUtf8(out->file(kHtmlFile));
  // The score of 50.0 and the size of 2.5 enclose the duration in the data row, so the match
  // proves that null stands in the duration's place and that the later cells have not moved.
  QVERIFY2(html.contains(",0,50.0" + page + "2.5,"),
           qPrintable(html.section("catalog-data", 1).left(300)));
}

void TestExports::list_cells_are_guarded_numbers_are_not() {
  const auto out =
      export_catalog_text(R"({"records": [{"track_id": "k", "title": "Keys", "rms_db": -12.5,
                                           "keywords": ["=cmd|' /C calc'!A0", "calm"], "energy_variation": -0.25}]})");
  // A keyword list is text from outside and gets an apostrophe in front when it starts with an
  // equals sign. Numbers begin with a minus too, but guarding them would turn -12.5 into text that
  // a spreadsheet cannot calculate with.
  const auto rows = test::parse_csv(out->file(kCsvFile));
  QCOMPARE(column(rows, 1, "keywords"), QString("'=cmd|' /C calc'!A0; calm"));
  QCOMPARE(column(rows, 1, "rms_db"), QString("-12.5"));
  QCOMPARE(column(rows, 1, "energy_variation"), QString("-0.25"));
}

QTEST_GUILESS_MAIN(TestExports)
#include "test_exports.moc"
