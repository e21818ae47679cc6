/*
 * Checks the JSON layer by sending texts through its parsers and writers and comparing the bytes,
 * error places and read states that come back. Most tests are round trips: parse, dump and often
 * parse again. The same text is often given to the copying parser, the in-place parser and the
 * file readers, which have to agree on whether it is accepted. After a parse in place the source
 * buffer belongs to the document's life, so the tests keep the buffer while the document is in
 * use.
 */
#include <sys/stat.h>

#include <QtTest>

#include "core/foundation/json_io.h"
#include "test_support.h"

using namespace sonvale;

class TestJsonIo : public QObject {
  Q_OBJECT
 private slots:
  void writes_the_generator_form_byte_for_byte();
  void real_numbers_data();
  void real_numbers();
  void integers_beyond_64_bits_survive();
  void member_order_kept_and_new_members_at_the_end();
  void texts_of_other_writers_round_trip_data();
  void texts_of_other_writers_round_trip();
  void lone_surrogate_errors_keep_their_position();
  void parse_errors_data();
  void parse_errors();
  void copies_outlive_a_document_parsed_in_place();
  void nesting_depth_data();
  void nesting_depth();
  void deep_documents_fit_a_small_worker_stack();
  void only_regular_files_are_read_data();
  void only_regular_files_are_read();
  void object_files_hold_an_object();
  void large_files_read_as_their_whole_text_parses_data();
  void large_files_read_as_their_whole_text_parses();
  void catalog_layout_shares_names_and_keeps_room();
  void dumps_in_pieces_as_a_whole();
};

namespace {

// A depth of 3 gives "[[[]]]": all the opening brackets, then all the closing ones.
QByteArray nested(int depth, char open = '[', char close = ']') {
  return QByteArray(depth, open) + QByteArray(depth, close);
}

// The innermost object is the "{}" in the middle and counts as one level, hence the minus one on
// both sides. A depth of 3 gives {"a":{"a":{}}}; the depth must be at least 1.
QByteArray deep_objects(int depth) {
  return QByteArray("{\"a\":").repeated(depth - 1) + "{}" + QByteArray(depth - 1, '}');
}

}  // namespace

void TestJsonIo::writes_the_generator_form_byte_for_byte() {
  const QString dir = test::source_dir() + QStringLiteral("/tests/fixtures/json/");
  const QByteArray input = test::read_file(dir + QStringLiteral("python_form_input.json"));
  const QByteArray expected = test::read_file(dir + QStringLiteral("python_form_expected.json"));
  // An unreadable fixture may come back as empty bytes, so this stops the test here with a clear
  // cause instead of a confusing parse error.
  QVERIFY(!input.isEmpty() && !expected.isEmpty());
  json::Document doc;
  const auto error = json::parse({input.constData(), std::size_t(input.size())}, doc);
  QVERIFY2(!error.failed, qPrintable(error.reason));
  const std::string out = json::dump(doc);
  QCOMPARE(QByteArray::fromStdString(out), expected);
  // And the written form reads back to itself.
  json::Document again;
  QVERIFY(!json::parse(out, again).failed);
  // Dumping the reread document must give the same bytes again, so saving a file repeatedly does
  // not change it.
  QCOMPARE(QByteArray::fromStdString(json::dump(again)), expected);
}

void TestJsonIo::real_numbers_data() {
  QTest::addColumn<double>("value");
  QTest::addColumn<QString>("text");
  QTest::newRow("whole") << 25.0 << "25.0";
  QTest::newRow("tenth") << 0.1 << "0.1";
  // This row and the next mark the lower switch of notation: 0.0001 is still written out, and
  // anything smaller gets an exponent of at least two digits.
  QTest::newRow("1e-05") << 1e-05 << "1e-05";
  QTest::newRow("0.0001") << 0.0001 << "0.0001";
  QTest::newRow("1e16") << 1e16 << "1e+16";
  // This is the largest double below 1e16, where neighbours are 2 apart. It is written in full
  // with ".0", while 1e16 itself in the row above already takes an exponent with a plus sign.
  QTest::newRow("below 1e16") << 9999999999999998.0 << "9999999999999998.0";
  QTest::newRow("1.5e300") << 1.5e300 << "1.5e+300";
  // Negative zero compares equal to zero, so a writer that tests the value by comparison would
  // lose the sign; it shows just in the text.
  QTest::newRow("negative zero") << -0.0 << "-0.0";
  QTest::newRow("third") << 1.0 / 3.0 << "0.3333333333333333";
  QTest::newRow("negative small") << -2.5e-7 << "-2.5e-07";
  QTest::newRow("max") << 1.7976931348623157e308 << "1.7976931348623157e+308";
  // The smallest positive double. One digit is enough to read it back, so no further digits may
  // appear.
  QTest::newRow("denormal") << 5e-324 << "5e-324";
  QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "Infinity";
}

void TestJsonIo::real_numbers() {
  QFETCH(double, value);
  QFETCH(QString, text);
  QCOMPARE(QString::fromStdString(json::format_real(value)), text);
}

void TestJsonIo::integers_beyond_64_bits_survive() {
  // The second number is minus 2 to the power of 64, just past what 64 bits can hold even as an
  // unsigned magnitude. The first is far beyond it.
  const std::string in = R"({"a":123456789012345678901234567890,"b":-18446744073709551616})";
  json::Document doc;
  QVERIFY(!json::parse(in, doc).failed);
  QVERIFY(json::is_big_integer(doc["a"]));
  QCOMPARE(QString::fromStdString(std::string(json::big_integer_text(doc["a"]))),
           QStringLiteral("123456789012345678901234567890"));
  QCOMPARE(json::text(doc["a"]), std::string_view());  // never mistaken for text
  // As a number the value is rounded to a double, good for comparing but not for writing. The dump
  // below must use the kept digits instead.
  QVERIFY(qFuzzyCompare(*json::number(doc["a"]), 1.2345678901234568e29));
  QCOMPARE(json::dump(doc),
           std::string(
               "{\n  \"a\": 123456789012345678901234567890,\n  \"b\": -18446744073709551616\n}"));
}

void TestJsonIo::member_order_kept_and_new_members_at_the_end() {
  json::Document doc;
  QVERIFY(!json::parse(R"({"z":1,"a":2,"m":3})", doc).failed);
  // An existing member is changed where it stands, and an unknown one is added at the end: z, a, m
  // becomes z, a, m, new. Removing z must then close the gap by moving the rest up; putting the
  // last member into the gap would give new, a, m.
  json::set_member(doc, "a", json::Value(20), doc.GetAllocator());
  json::set_member(doc, "new", json::Value(true), doc.GetAllocator());
  QVERIFY(json::remove_member(doc, "z"));
  QCOMPARE(json::dump(doc), std::string("{\n  \"a\": 20,\n  \"m\": 3,\n  \"new\": true\n}"));
}

void TestJsonIo::texts_of_other_writers_round_trip_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<QByteArray>("written");  // compact form
  // None of these three words is standard JSON, yet they must be read as numbers and written with
  // the same spelling.
  QTest::newRow("NaN and infinities") << QByteArray(R"({"a":NaN,"b":Infinity,"c":-Infinity})")
                                      << QByteArray(R"({"a":NaN,"b":Infinity,"c":-Infinity})");
  // All three members stay, in their order and with their own types. Merging them to the last
  // value would lose data when the file is saved.
  QTest::newRow("duplicate names")
      << QByteArray(R"({"a":1,"a":"two","a":[3]})") << QByteArray(R"({"a":1,"a":"two","a":[3]})");
  QTest::newRow("lone high surrogate")
      << QByteArray(R"(["\ud800"])") << QByteArray(R"(["\ud800"])");
  QTest::newRow("lone low surrogate") << QByteArray(R"(["\udfff"])") << QByteArray(R"(["\udfff"])");
  // The value is kept but not its spelling: hexadecimal digits are written in lower case.
  QTest::newRow("upper-case escape") << QByteArray(R"(["\uDBFF"])") << QByteArray(R"(["\udbff"])");
  QTest::newRow("two highs") << QByteArray(R"(["\ud800\ud800"])")
                             << QByteArray(R"(["\ud800\ud800"])");
  // Both halves are there but in the wrong order, so they do not form a pair and stay two escapes.
  QTest::newRow("low before high")
      << QByteArray(R"(["\udc00\ud800"])") << QByteArray(R"(["\udc00\ud800"])");
  QTest::newRow("high before a letter")
      << QByteArray(R"(["a\ud800b\u0041"])") << QByteArray(R"(["a\ud800bA"])");
  QTest::newRow("high at the end of the text")
      << QByteArray(R"(["x\ud83d"])") << QByteArray(R"(["x\ud83d"])");
  QTest::newRow("in a member name")
      << QByteArray(R"({"\ud800":"\ud800"})") << QByteArray(R"({"\ud800":"\ud800"})");
  // The first two escapes form a pair and are written as one character of four UTF-8 bytes. The
  // third has no partner and stays as it is.
  QTest::newRow("beside a pair") << QByteArray(R"(["\ud83d\ude00\ud83d"])")
                                 << QByteArray("[\"\xF0\x9F\x98\x80\\ud83d\"]");
  // In the first string the backslash itself is escaped, so "ud800" is plain text behind it. A
  // search for the escape that ignores the doubled backslash would change this string.
  QTest::newRow("escaped backslash")
      << QByteArray(R"(["\\ud800","\ud800"])") << QByteArray(R"(["\\ud800","\ud800"])");
  // The escaped quote does not end the string; the surrogate behind it is still inside.
  QTest::newRow("quote before it")
      << QByteArray(R"(["\"\ud800"])") << QByteArray(R"(["\"\ud800"])");
  // These bytes are a normal character that begins with ED. Surrogates forced into UTF-8 form
  // would begin with ED as well, followed by A0 to BF, so looking at the first byte alone would
  // confuse the two.
  QTest::newRow("Hangul stays text")
      << QByteArray("[\"\xED\x95\x9C\"]") << QByteArray("[\"\xED\x95\x9C\"]");
  QTest::newRow("beyond 64 bits") << QByteArray(R"([-123456789012345678901234567890])")
                                  << QByteArray(R"([-123456789012345678901234567890])");
}

// Python's json writes NaN and infinities for broken values and reads and writes lone
// surrogates; catalogs of such writers load and are written back as they were.
void TestJsonIo::texts_of_other_writers_round_trip() {
  QFETCH(QByteArray, text);
  QFETCH(QByteArray, written);
  json::Document doc;
  const auto error = json::parse({text.constData(), std::size_t(text.size())}, doc);
  QVERIFY2(!error.failed, qPrintable(error.reason));
  QCOMPARE(QByteArray::fromStdString(json::dump_compact(doc)), written);
  // Parsing in place may rewrite its buffer, so it works on a copy and the original text stays as
  // it was. The buffer is declared before the document and thus outlives it.
  QByteArray buffer = text;
  json::Document in_place;
  QVERIFY(!json::parse_in_place(buffer, in_place).failed);
  QCOMPARE(QByteArray::fromStdString(json::dump_compact(in_place)), written);
  json::Document again;
  // The third way goes through the indented form, which must carry the same special values as the
  // compact one.
  QVERIFY(!json::parse(json::dump(doc), again).failed);
  QCOMPARE(QByteArray::fromStdString(json::dump_compact(again)), written);
}

void TestJsonIo::lone_surrogate_errors_keep_their_position() {
  // Each lone escape shrinks the parsed text; an error behind them is still found where it is.
  const std::string text = R"(["\ud800","\ud800",])";
  json::Document doc;
  const auto error = json::parse(text, doc);
  QVERIFY(error.failed);
  // The text has 20 bytes and columns count from 1, so 20 is the closing bracket, where a value
  // should follow the comma. Counting in the shortened text would give a smaller column.
  QCOMPARE(error.column, int(text.size()));
  // An escape needs four hexadecimal digits and has two here. The special treatment of the
  // surrogate before it must not let it pass.
  QVERIFY(json::parse(R"(["\ud800\u12"])", doc).failed);  // a broken escape stays an error
  QVERIFY(json::parse("[\"\\ud800\xff\"]", doc).failed);  // and so does invalid UTF-8 beside one
}

void TestJsonIo::parse_errors_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<int>("line");
  QTest::addColumn<int>("column");
  QTest::newRow("empty") << QByteArray() << 1 << 1;
  // The third line has 11 characters, so column 12 is the place just behind the end, where the
  // parser wanted more text.
  QTest::newRow("truncated") << QByteArray("{\n  \"records\": [\n    {\"a\": 1") << 3 << 12;
  // Column 9 is the closing brace, not the comma in column 8: the error is placed at what was
  // found instead of a member name.
  QTest::newRow("trailing comma") << QByteArray("{\"a\": 1,}") << 1 << 9;
  // Column 8 is the first bad byte itself, not the start of its string in column 7.
  QTest::newRow("not utf-8") << QByteArray("{\"a\": \"\xff\xfe\"}") << 1 << 8;
  // Blanks behind the first value are allowed, so the error lies at the second opening brace in
  // column 4.
  QTest::newRow("extra data") << QByteArray("{} {}") << 1 << 4;
}

void TestJsonIo::parse_errors() {
  QFETCH(QByteArray, text);
  QFETCH(int, line);
  QFETCH(int, column);
  json::Document doc;
  const auto error = json::parse({text.constData(), std::size_t(text.size())}, doc);
  QVERIFY(error.failed);
  QVERIFY(!error.reason.isEmpty());
  // After a failure the document is null and does not hold the part read so far, so a caller
  // cannot take half a file for a whole one.
  QVERIFY(doc.IsNull());
  QCOMPARE(error.line, line);
  QCOMPARE(error.column, column);
}

void TestJsonIo::copies_outlive_a_document_parsed_in_place() {
  json::Document target;
  target.SetObject();
  {
    QByteArray text = R"({"title": "Grüße", "keywords": ["a", "b"], "nested": {"k": "v"}})";
    json::Document source;
    QVERIFY(!json::parse_in_place(text, source).failed);
    // The copy has to take its memory from the target's allocator, since the source and its
    // allocator are gone at the end of this block.
    json::set_member(target, "copy", json::deep_copy(source, target.GetAllocator()),
                     target.GetAllocator());
    // A string of the copy that still pointed into this buffer would now read as a row of x, so
    // the comparison below shows whether the copy is really deep.
    text.fill('x');  // the source text is overwritten (and then freed)
  }
  QCOMPARE(
      json::dump(target["copy"]),
      std::string("{\n  \"title\": \"Grüße\",\n  \"keywords\": [\n    \"a\",\n    \"b\"\n  ],\n"
                  "  \"nested\": {\n    \"k\": \"v\"\n  }\n}"));
}

// Every reader stops at the depth limit with a position and a reason, in memory and from a file,
// copying and in place; a document at the limit reads, writes and copies whole.
void TestJsonIo::nesting_depth_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<bool>("accepted");
  QTest::newRow("arrays at the limit") << nested(json::kMaxDepth) << true;
  QTest::newRow("objects at the limit") << deep_objects(json::kMaxDepth) << true;
  QTest::newRow("one level too deep") << nested(json::kMaxDepth + 1) << false;
  QTest::newRow("200 000 arrays") << nested(200000) << false;
  // The brackets are never closed. The depth has to be checked on the way down; otherwise the
  // parser would go through all levels before noticing the missing end.
  QTest::newRow("200 000 open arrays") << QByteArray(200000, '[') << false;
  QTest::newRow("deep inside a record")
      << QByteArray("{\"records\": [{\"title\": ") + nested(100000) + "}]}" << false;
  // Two errors in one text, and a reader may report either, which is why the test does not ask for
  // the limit in this row's reason.
  QTest::newRow("not utf-8 and deep") << QByteArray("[\"\xff\",") + nested(100000) + "]" << false;
}

void TestJsonIo::nesting_depth() {
  QFETCH(QByteArray, text);
  QFETCH(bool, accepted);
  json::Document doc;
  const auto error = json::parse({text.constData(), std::size_t(text.size())}, doc);
  QCOMPARE(!error.failed, accepted);
  if (accepted) {
    json::Document again;
    QVERIFY(!json::parse(json::dump(doc), again).failed);  // writes and reads back whole
    json::Document copy;
    // The cast selects the assignment of a plain value, so the copied tree becomes the root while
    // the document keeps the allocator that the tree was built with.
    static_cast<json::Value&>(copy) = json::deep_copy(doc, copy.GetAllocator());
    QCOMPARE(json::dump(copy), json::dump(doc));
  } else {
    QVERIFY(doc.IsNull());
    QVERIFY(!error.reason.isEmpty());
    if (!text.startsWith("[\"\xff"))
      QVERIFY2(error.reason.contains(QStringLiteral("512")), qPrintable(error.reason));
  }
  QByteArray in_place = text;
  // The in-place parser gets its own copy and reuses the same document, which must not keep
  // anything of the earlier result.
  QCOMPARE(!json::parse_in_place(in_place, doc).failed, accepted);

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("deep.json"));
  test::write_file(path, text);
  QByteArray buffer;
  const auto read = json::read_file_in_place(path, doc, buffer);
  QCOMPARE(read.status, accepted ? json::ReadStatus::Ok : json::ReadStatus::Invalid);
  // Each refused text is a single line, so the line number is known; the column is left open
  // because it differs from row to row.
  if (!accepted)
    QVERIFY2(read.detail.contains(QStringLiteral("line 1, column ")), qPrintable(read.detail));
  QCOMPARE(json::read_file(path, doc).status,
           accepted ? json::ReadStatus::Ok : json::ReadStatus::Invalid);
}

// Workers (the catalog reload, the generator's jobs) have smaller stacks than the main thread.
void TestJsonIo::deep_documents_fit_a_small_worker_stack() {
  bool ok = false;
  QThread* worker = QThread::create([&ok] {
    for (const QByteArray& text : QList<QByteArray>{nested(json::kMaxDepth), nested(200000),
                                                    deep_objects(json::kMaxDepth)}) {
      json::Document doc;
      QByteArray in_place = text;
      json::parse_in_place(in_place, doc);
      json::parse({text.constData(), std::size_t(text.size())}, doc);
      json::Document copy;
      static_cast<json::Value&>(copy) = json::deep_copy(doc, copy.GetAllocator());
      // Where the text is refused, both documents are null and their dumps are equally long. The
      // main outcome is getting here at all, because a stack overflow would end the whole process.
      ok = json::dump(copy).size() == json::dump(doc).size();
    }
  });
  // The size takes effect when the thread starts, so it has to be set before that. Recursion up to
  // the depth limit must fit into these 256 KiB when parsing, copying and writing.
  worker->setStackSize(256 * 1024);
  worker->start();
  // The flag is read after the thread has ended, so it needs no lock.
  QVERIFY(worker->wait(60000));
  delete worker;
  QVERIFY(ok);
}

// A FIFO, a device, a folder or a file beyond the size limit is unreadable at once; reading
// never waits on it or runs without end.
void TestJsonIo::only_regular_files_are_read_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<int>("status");
  QTest::newRow("regular file") << "file" << int(json::ReadStatus::Ok);
  QTest::newRow("link to a regular file") << "link" << int(json::ReadStatus::Ok);
  QTest::newRow("missing") << "missing" << int(json::ReadStatus::Missing);
  // The entry in the folder exists, but what it points to does not, and that counts as missing
  // rather than unreadable.
  QTest::newRow("dangling link") << "dangling" << int(json::ReadStatus::Missing);
  // Opening a FIFO for reading normally blocks until somebody writes to it; with no writer here, a
  // plain open would hang the test.
  QTest::newRow("fifo") << "fifo" << int(json::ReadStatus::Unreadable);
  // A link to a regular file is accepted, so links are judged by their target. This target
  // delivers bytes without end.
  QTest::newRow("link to /dev/zero") << "zero" << int(json::ReadStatus::Unreadable);
  QTest::newRow("folder") << "folder" << int(json::ReadStatus::Unreadable);
  QTest::newRow("beyond the size limit") << "large" << int(json::ReadStatus::Unreadable);
}

void TestJsonIo::only_regular_files_are_read() {
  QFETCH(QString, kind);
  QFETCH(int, status);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("music_library.json"));
  const QString real = dir.filePath(QStringLiteral("real.json"));
  test::write_file(real, "{\"records\": []}");
  if (kind == QLatin1String("file") || kind == QLatin1String("large"))
    test::write_file(path, "{\"records\": []}");
  if (kind == QLatin1String("link")) QVERIFY(QFile::link(real, path));
  if (kind == QLatin1String("dangling"))
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), path));
  if (kind == QLatin1String("zero")) QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
  if (kind == QLatin1String("folder")) QVERIFY(QDir().mkpath(path));
  if (kind == QLatin1String("fifo"))
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  // The "large" file has 15 bytes and is measured against a limit of 8, so the case needs no huge
  // file.
  const qint64 limit = kind == QLatin1String("large") ? 8 : json::kMaxFileBytes;
  json::Document doc;
  const auto read = json::read_file(path, doc, limit);
  QCOMPARE(int(read.status), status);
  if (read.status == json::ReadStatus::Unreadable) {
    QVERIFY(!read.detail.isEmpty());
    QVERIFY(doc.IsNull());
  }
  QByteArray buffer;
  // This call passes no limit, so the 15-byte file is read normally here, and the other kinds must
  // give the same state as above.
  QCOMPARE(int(json::read_file_in_place(path, doc, buffer).status),
           kind == QLatin1String("large") ? int(json::ReadStatus::Ok) : status);
}

void TestJsonIo::object_files_hold_an_object() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("queue.json"));
  json::Document doc;
  test::write_file(path, "[1, 2]");
  auto read = json::read_object_file(path, doc);
  // The text is valid JSON but its top level is an array. That is reported like a parse error, and
  // the array is not left in the document.
  QCOMPARE(read.status, json::ReadStatus::Invalid);
  QVERIFY(doc.IsNull());
  QVERIFY(!read.detail.isEmpty());
  test::write_file(path, "{\"jobs\": []}");
  QCOMPARE(json::read_object_file(path, doc).status, json::ReadStatus::Ok);
  QVERIFY(doc.IsObject());
  // This one already fails while parsing, at the depth limit, before the question of an object
  // comes up.
  test::write_file(path, nested(100000, '[', ']'));
  QCOMPARE(json::read_object_file(path, doc).status, json::ReadStatus::Invalid);
}

namespace {

// A text of more than 4 MiB whose strings of two-, three- and four-byte characters run across
// the 1 MiB blocks a large file is read in, at every offset within a character.
QByteArray large_text(const QByteArray& tail) {
  // The text stops after a comma, so the tail has to start with another array element and close
  // the array and the object itself; "{}]}" is the shortest valid one here. The 12 strings hold
  // four of each character width, about 4 × (2 + 3 + 4) × 120000 = 4.32 million bytes. The zero to
  // four leading x and the growing repeat counts shift where characters fall.
  QByteArray text = "{\"records\": [";
  const char* characters[] = {"\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  for (int i = 0; i < 12; ++i)
    text += QByteArray(R"({"long_member_name_of_a_record": ")") + QByteArray(i % 5, 'x') +
            QByteArray(characters[i % 3]).repeated(120000 + i) +
            "\", \"n\": " + QByteArray::number(i) + "},\n";
  return text + tail;
}

}  // namespace

void TestJsonIo::large_files_read_as_their_whole_text_parses_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<qint64>("limit");
  QTest::addColumn<int>("status");
  const int ok = int(json::ReadStatus::Ok);
  const int invalid = int(json::ReadStatus::Invalid);
  QTest::newRow("valid") << large_text("{}]}") << json::kMaxFileBytes << ok;
  // The mark stands before the first brace. It has to be skipped but still counts towards the
  // number of bytes read.
  QTest::newRow("byte-order mark")
      << "\xEF\xBB\xBF" + large_text("{}]}") << json::kMaxFileBytes << ok;
  QTest::newRow("lone surrogate escape")
      << large_text(R"({"a": "\ud800"}]})") << json::kMaxFileBytes << ok;
  QTest::newRow("invalid byte near the end")
      << large_text("{\"a\": \"\xFF\"}]}") << json::kMaxFileBytes << invalid;
  // The document is complete before these bytes, which are the first two of a three-byte
  // character. The reader must not drop them as a rest waiting for another block.
  QTest::newRow("character cut at the end")
      << large_text("{}]} \xE2\x82") << json::kMaxFileBytes << invalid;
  // The array is closed but the outer object is not, so the error is found just at the end of the
  // last block.
  QTest::newRow("syntax error near the end") << large_text("{}]") << json::kMaxFileBytes << invalid;
  QTest::newRow("larger than the limit")
      << large_text("{}]}") << qint64(4) << int(json::ReadStatus::Unreadable);
}

// A large file is parsed as it is read; the document, the error and its place are those of the
// whole text's parse.
void TestJsonIo::large_files_read_as_their_whole_text_parses() {
  QFETCH(QByteArray, text);
  QFETCH(qint64, limit);
  QFETCH(int, status);
  // Guards the test itself: a smaller text would not be above the 4 MiB limit of the last row.
  QVERIFY(text.size() > (qint64(4) << 20));
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("large.json"));
  test::write_file(path, text);
  json::Document read;
  // The limit is shifted by 20 bits, so the 4 of the last row means 4 MiB, or 4 194 304 bytes, a
  // little less than the text has.
  const json::ReadResult result = json::read_file(path, read, limit << 20);
  QCOMPARE(int(result.status), status);
  json::Document whole;
  const json::ParseError error = json::parse({text.constData(), std::size_t(text.size())}, whole);
  // The parse from memory knows no size limit, so in this row there is nothing to compare it with.
  if (status == int(json::ReadStatus::Unreadable)) return;
  QCOMPARE(error.failed, status == int(json::ReadStatus::Invalid));
  if (error.failed) {
    QVERIFY(read.IsNull());
    // Line and column must count from the start of the file. A count that began again with each
    // block would differ from the parse of the whole text.
    QCOMPARE(result.error.line, error.line);
    QCOMPARE(result.error.column, error.column);
    QVERIFY(result.detail.contains(QStringLiteral("line %1,").arg(error.line)));
    return;
  }
  QCOMPARE(result.bytes, qint64(text.size()));
  QVERIFY(json::dump(read) == json::dump(whole));
}

// A catalog's layout: long member names stored once, and every record given the members the
// program adds in memory, at its end, in their order, without touching other objects.
void TestJsonIo::catalog_layout_shares_names_and_keeps_room() {
  const std::string text = R"({"records": [
    {"a_member_name_longer_than_a_value_holds": 1, "added_at": "x"},
    {"a_member_name_longer_than_a_value_holds": 2}, 5, {}],
    "settings": {"a_member_name_longer_than_a_value_holds": 3}})";
  static constexpr const char* kAdded[] = {"added_at", "license_risk_reason"};
  json::Document plain;
  QVERIFY(!json::parse(text, plain).failed);
  json::Document doc;
  QVERIFY(!json::parse(text, doc, {.intern_keys = true, .record_placeholders = kAdded}).failed);
  const json::Value& records = doc["records"];
  const auto name = [&](const json::Value& object, int i) {
    return (object.MemberBegin() + i)->name.GetString();
  };
  QCOMPARE(name(records[0], 0), name(records[1], 0));  // one copy of the name
  QCOMPARE(name(records[0], 0), name(doc["settings"], 0));
  // The record already has "added_at" with a value, which is kept in its place; just the missing
  // member is added, as null.
  QCOMPARE(json::dump_compact(records[0]),
           std::string(R"({"a_member_name_longer_than_a_value_holds":1,"added_at":"x",)"
                       R"("license_risk_reason":null})"));
  QCOMPARE(json::dump_compact(records[1]),
           std::string(R"({"a_member_name_longer_than_a_value_holds":2,"added_at":null,)"
                       R"("license_risk_reason":null})"));
  // An array element that is no object has no room for members and passes through unchanged.
  QCOMPARE(json::dump_compact(records[2]), std::string("5"));
  QCOMPARE(json::dump_compact(records[3]),
           std::string(R"({"added_at":null,"license_risk_reason":null})"));
  // This object lies outside the records, so it gets no placeholders although its member name is
  // shared with them.
  QCOMPARE(json::dump(doc["settings"]), json::dump(plain["settings"]));
  // Names only: the same layout without placeholders writes the text as the plain parse does.
  json::Document shared;
  // With an empty list the records get no additions either, which shows that sharing names has no
  // effect on the written text.
  QVERIFY(!json::parse(text, shared, {.intern_keys = true, .record_placeholders = {}}).failed);
  QCOMPARE(json::dump(shared), json::dump(plain));
}

// A large document's text handed on in pieces is the whole dump's text; a refused piece ends it.
void TestJsonIo::dumps_in_pieces_as_a_whole() {
  const QByteArray text = large_text("{\"n\": 1.5, \"list\": [[], {}, null]}]}");
  json::Document doc;
  QVERIFY(!json::parse({text.constData(), std::size_t(text.size())}, doc).failed);
  std::string joined;
  int pieces = 0;
  QVERIFY(json::dump_in_pieces(doc, [&](std::string_view piece) {
    ++pieces;
    joined.append(piece);
    return true;
  }));
  // More than three pieces show that the text was really handed on in parts and not collected into
  // one string first.
  QVERIFY(pieces > 3);
  QVERIFY(joined == json::dump(doc));
  pieces = 0;
  // The first piece is accepted, as 1 < 2, and the second refused. A count that stays at 2 shows
  // that nothing is offered after the refusal, and the false result lets a caller tell an ended
  // dump from a complete one.
  QVERIFY(!json::dump_in_pieces(doc, [&](std::string_view) { return ++pieces < 2; }));
  QCOMPARE(pieces, 2);
}

QTEST_GUILESS_MAIN(TestJsonIo)
#include "test_json_io.moc"
