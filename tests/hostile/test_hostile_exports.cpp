// Hostile texts through every export: quotes, formulas, line breaks, control characters,
// markup, XML specials, bidirectional controls and lone surrogates in titles, creators and
// paths. Each export is read back with a real reader (RFC 4180, QXmlStreamReader, SQLite) and
// must hold valid UTF-8, keep the value (or its documented safe form) and never let markup out.
#include <sqlite3.h>

#include <QDir>
#include <QXmlStreamReader>
#include <QtTest>

#include "core/analysis/reports.h"
#include "core/foundation/json_io.h"
#include "core/foundation/text_escape.h"
#include "core/local_music/scan_log.h"
#include "generator/exports/exports.h"
#include "test_support.h"

using namespace sonvale;
using namespace sonvale::generator;

namespace {

// Looks the column up by its header in row 0; row 1 is the first record. Failures come back as
// marker texts such as "<no column>", so a failed comparison shows which step went wrong. The row
// check also covers an empty file, before rows[0] is touched.
QString csv_cell(const QByteArray& csv, const QString& column, std::size_t row = 1) {
  const auto rows = test::parse_csv(csv);
  if (rows.size() <= row) return "<no row>";
  const auto at = std::find(rows[0].begin(), rows[0].end(), column) - rows[0].begin();
  // A header that is not found leaves `at` equal to the header's length, one past the last cell of
  // a row of that length.
  if (std::size_t(at) >= rows[row].size()) return "<no column>";
  return rows[row][std::size_t(at)];
}

// Returns the first element of that name, yet reads on to the end of the document, so that broken
// XML after the element is reported too. `error` is written only on failure, so the caller has to
// pass it in empty.
QString xml_element(const QByteArray& xml_bytes, const QString& name, QString& error) {
  QXmlStreamReader xml(xml_bytes);
  QString found = "<none>";
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == name && found == "<none>")
      found = xml.readElementText();
  }
  if (xml.hasError()) error = xml.errorString();
  return found;
}

// The column name is joined into the SQL because SQLite cannot bind identifiers; pass fixed names
// only. Opening read-only makes a missing file an error instead of creating an empty database.
QString sqlite_value(const QString& path, const char* column) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails, and it still has to be closed;
    // closing null does nothing.
    sqlite3_close(db);
    return "<no database>";
  }
  sqlite3_stmt* st = nullptr;
  const QByteArray sql = QByteArray("SELECT ") + column + " FROM tracks ORDER BY position LIMIT 1";
  QString out = "<no row>";
  // The value is read with its byte count rather than up to the first NUL, so the "control
  // characters" row, which has U+0000 inside, comes back whole.
  if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                            sqlite3_column_bytes(st, 0));
  // The statement goes first, because sqlite3_close refuses a connection that still has one. After
  // a failed prepare it is null, which finalize accepts.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

bool valid_utf8(const QByteArray& bytes) { return QByteArrayView(bytes).isValidUtf8(); }

// Counts opening tags with or without attributes; "</script" does not match because of its slash.
int script_tags(const QByteArray& html) { return int(html.count("<script")); }

// What XML 1.0 gives back of a text: the exporter leaves out the characters it forbids, and
// readers turn line ends into "\n".
QString xml_form(const QString& text) {
  // For the "control characters" row, U+0001, U+001F and U+0000 drop out while U+007F stays, since
  // it lies above 0x20.
  QString out;
  for (const QChar c : text)
    if (c.unicode() >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += c;
  // The pair has to be replaced before the single "\r"; the other way round "two\r\nthree" would
  // get two line ends instead of one.
  return out.replace("\r\n", "\n").replace('\r', '\n');
}

}  // namespace

// One table of texts feeds three tests: the generator's exports, the attribution texts and the
// scan log export. Each pastes the escaped form into a JSON document, lets the parser decode it,
// and compares what a reader gets back with the decoded form.
class TestHostileExports : public QObject {
  Q_OBJECT
 private slots:
  void generator_exports_data();
  void generator_exports();
  // Qt Test finds a test's rows by the slot name plus "_data", so this forwarding is what gives
  // the other tests the same table.
  void attribution_files_data() { generator_exports_data(); }
  void attribution_files();
  void scan_log_export_data() { generator_exports_data(); }
  void scan_log_export();
};

// The raw string literals keep their backslashes, so it is the JSON parser that decodes the
// escapes and not the C++ compiler. Both columns of a row must describe the same text.
void TestHostileExports::generator_exports_data() {
  QTest::addColumn<QByteArray>("json");  // the text as a JSON string literal's inside
  QTest::addColumn<QString>("text");     // the text as it reads back
  QTest::newRow("quotes and commas")
      << QByteArray(R"(\"Hi\", it's 'me', a,b)") << "\"Hi\", it's 'me', a,b";
  QTest::newRow("formula") << QByteArray(R"(=cmd|' /C calc'!A0)") << "=cmd|' /C calc'!A0";
  QTest::newRow("line breaks") << QByteArray(R"(one\ntwo\r\nthree)") << "one\ntwo\r\nthree";
  // The expected text is built in pieces: "\x01b" in one literal would be read as a longer hex
  // number, and a NUL inside the literal would end the string early.
  QTest::newRow("control characters") << QByteArray(R"(a\u0001b\u001fc\u007fd\u0000e)")
                                      << QString(
                                             "a\x01"
                                             "b\x1f"
                                             "c\x7f"
                                             "d") +
                                             QChar(0) + "e";
  QTest::newRow("markup") << QByteArray(R"(</script><script>alert(1)</script><!--)")
                          << "</script><script>alert(1)</script><!--";
  QTest::newRow("xml specials") << QByteArray(R"(]]> & <![CDATA[ x ]]> &amp; <?xml?>)")
                                << "]]> & <![CDATA[ x ]]> &amp; <?xml?>";
  QTest::newRow("bidi and emoji") << QByteArray(R"(\u202eevil\u202c \ud83d\ude00)")
                                  << QString::fromUtf8(
                                         "\u202e"
                                         "evil\u202c \U0001F600");
  // Half a surrogate pair has no UTF-8 form, so U+FFFD is expected in its place.
  QTest::newRow("lone surrogate") << QByteArray(R"(bad \ud800 end)")
                                  << QString::fromUtf8("bad \uFFFD end");
  // Used inside local_path as well, this text also puts ".." steps into a track's path.
  QTest::newRow("backslashes") << QByteArray(R"(C:\\Users\\x\\..\\..\\y)")
                               << "C:\\Users\\x\\..\\..\\y";
}

void TestHostileExports::generator_exports() {
  QFETCH(QByteArray, json);
  QFETCH(QString, text);
  test::WorkingFolder folder;
  // The same text goes into title, creator and file name. It is already escaped, so the joined
  // document stays valid JSON.
  const QByteArray catalog =
      R"({"records": [{"track_id": "t1", "title": ")" + json + R"(", "creator": ")" + json +
      R"(", "license": "CC BY 4.0", "page_url": "https://example.org/t1", "local_path": "assets/music_cache/tracks/)" +
      json + R"(.mp3"}]})";
  const json::Document doc = test::parse_json(catalog);
  // The pointer leads into `doc`, which therefore has to outlive the export.
  const std::vector<const Record*> records{&json::member(doc, "records")->GetArray()[0]};
  const ExportOutcome outcome = write_all_exports(records, folder.root(), folder.cache(),
                                                  "2026-01-02 03:04:05", Progress(false));
  QVERIFY2(outcome.ok(), qPrintable(outcome.errors.join("\n")));
  const auto file = [&](const char* name) {
    return test::read_file(QDir(folder.cache()).filePath(name));
  };
  for (const char* name :
       {kHtmlFile, kCsvFile, kTxtFile, kXmlFile, kShortlistFile, kShortlistCliFile})
    QVERIFY2(valid_utf8(file(name)), name);

  // The expected cell comes from guard_formula itself, so this checks that the exporter applies
  // the guard and that the CSV quoting survives a round trip, not what the guard adds.
  const QString guarded = QString::fromStdString(guard_formula(text.toStdString()));
  QCOMPARE(csv_cell(file(kCsvFile), "title"), guarded);
  QCOMPARE(csv_cell(file(kCsvFile), "creator"), guarded);

  QString xml_error;
  QCOMPARE(xml_element(file(kXmlFile), "title", xml_error), xml_form(text));
  QVERIFY2(xml_error.isEmpty(), qPrintable(xml_error));

  // The database has to hold the text unchanged, without the formula guard of the CSV and without
  // the characters XML loses.
  const QString db = QDir(folder.cache()).filePath(kSqliteFile);
  QCOMPARE(sqlite_value(db, "title"), text);
  QCOMPARE(sqlite_value(db, "creator"), text);

  // The page holds its own scripts only, and the text never as markup.
  QCOMPARE(
      script_tags(file(kHtmlFile)), script_tags(QByteArray()) + [&] {
        // The allowed number of script tags is measured on a page exported from a harmless title,
        // so it follows the page when its own scripts change. The count of the empty array is 0
        // and adds nothing.
        test::WorkingFolder plain;
        const json::Document p =
            test::parse_json(R"({"records": [{"track_id": "t1", "title": "plain"}]})");
        (void)write_all_exports({&json::member(p, "records")->GetArray()[0]}, plain.root(),
                                plain.cache(), "2026-01-02 03:04:05", Progress(false));
        return script_tags(test::read_file(QDir(plain.cache()).filePath(kHtmlFile)));
      }());
  QVERIFY(!file(kHtmlFile).contains("<script>alert(1)"));
  // One-line exports stay one line a track.
  QVERIFY(!file(kShortlistCliFile).contains("one\ntwo"));
}

void TestHostileExports::attribution_files() {
  QFETCH(QByteArray, json);
  QFETCH(QString, text);
  const json::Document doc =
      test::parse_json(R"({"title": ")" + json + R"(", "creator": ")" + json +
                       R"(", "license": "CC BY 4.0", "page_url": "https://example.org/t1"})");
  // Here the parsed document is itself the one record, so no array is needed around it.
  const RecordList records{&doc};
  const std::string plain = attribution_text(records);
  const std::string markdown = attribution_markdown(records);
  const std::string html = attribution_html(records);
  for (const std::string* out : {&plain, &markdown, &html})
    QVERIFY(valid_utf8(QByteArray::fromStdString(*out)));
  QVERIFY(html.find("<script>alert(1)") == std::string::npos);
  QVERIFY(html.find("<!--") == std::string::npos);
  // Only the first three characters are looked for, with NUL removed. For "line breaks" that is
  // "one", so the test leaves open how the text writes the breaks that follow.
  QVERIFY(QString::fromStdString(plain).contains(QString(text).remove(QChar(0)).left(3)));
}

// The text stands both in a list with one root and in a plain field. The "roots" cell must equal
// the guarded text exactly, so a single root gets no separator or brackets.
void TestHostileExports::scan_log_export() {
  QFETCH(QByteArray, json);
  QFETCH(QString, text);
  const json::Document entries =
      test::parse_json(R"([{"time": "2026-01-02 03:04:05", "roots": [")" + json +
                       R"("], "sample": ")" + json + R"("}])");
  const QByteArray csv = QByteArray::fromStdString(scan_logs_csv(entries));
  const QByteArray html = QByteArray::fromStdString(scan_logs_html(entries));
  QVERIFY(valid_utf8(csv));
  QVERIFY(valid_utf8(html));
  QCOMPARE(csv_cell(csv, "roots"), QString::fromStdString(guard_formula(text.toStdString())));
  QCOMPARE(csv_cell(csv, "sample"), QString::fromStdString(guard_formula(text.toStdString())));
  // The page has exactly one script of its own; a second tag would have come from the text.
  QCOMPARE(script_tags(html), 1);
  QVERIFY(!html.contains("<!--"));
}

QTEST_GUILESS_MAIN(TestHostileExports)
#include "test_hostile_exports.moc"
