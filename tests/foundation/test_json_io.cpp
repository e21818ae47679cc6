#include "foundation/json_io.h"
#include "test_support.h"

#include <QtTest>

using namespace sonvale;

class TestJsonIo : public QObject {
  Q_OBJECT
 private slots:
  void writes_the_generator_form_byte_for_byte();
  void real_numbers_data();
  void real_numbers();
  void integers_beyond_64_bits_survive();
  void member_order_kept_and_new_members_at_the_end();
  void parse_errors_data();
  void parse_errors();
  void copies_outlive_a_document_parsed_in_place();
};

void TestJsonIo::writes_the_generator_form_byte_for_byte() {
  const QString dir = test::source_dir() + QStringLiteral("/tests/fixtures/json/");
  const QByteArray input = test::read_file(dir + QStringLiteral("python_form_input.json"));
  const QByteArray expected = test::read_file(dir + QStringLiteral("python_form_expected.json"));
  QVERIFY(!input.isEmpty() && !expected.isEmpty());
  json::Document doc;
  const auto error = json::parse({input.constData(), std::size_t(input.size())}, doc);
  QVERIFY2(!error.failed, qPrintable(error.reason));
  const std::string out = json::dump(doc);
  QCOMPARE(QByteArray::fromStdString(out), expected);
  // And the written form reads back to itself.
  json::Document again;
  QVERIFY(!json::parse(out, again).failed);
  QCOMPARE(QByteArray::fromStdString(json::dump(again)), expected);
}

void TestJsonIo::real_numbers_data() {
  QTest::addColumn<double>("value");
  QTest::addColumn<QString>("text");
  QTest::newRow("whole") << 25.0 << "25.0";
  QTest::newRow("tenth") << 0.1 << "0.1";
  QTest::newRow("1e-05") << 1e-05 << "1e-05";
  QTest::newRow("0.0001") << 0.0001 << "0.0001";
  QTest::newRow("1e16") << 1e16 << "1e+16";
  QTest::newRow("below 1e16") << 9999999999999998.0 << "9999999999999998.0";
  QTest::newRow("1.5e300") << 1.5e300 << "1.5e+300";
  QTest::newRow("negative zero") << -0.0 << "-0.0";
  QTest::newRow("third") << 1.0 / 3.0 << "0.3333333333333333";
  QTest::newRow("negative small") << -2.5e-7 << "-2.5e-07";
  QTest::newRow("max") << 1.7976931348623157e308 << "1.7976931348623157e+308";
  QTest::newRow("denormal") << 5e-324 << "5e-324";
  QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "Infinity";
}

void TestJsonIo::real_numbers() {
  QFETCH(double, value);
  QFETCH(QString, text);
  QCOMPARE(QString::fromStdString(json::format_real(value)), text);
}

void TestJsonIo::integers_beyond_64_bits_survive() {
  const std::string in = R"({"a":123456789012345678901234567890,"b":-18446744073709551616})";
  json::Document doc;
  QVERIFY(!json::parse(in, doc).failed);
  QVERIFY(json::is_big_integer(doc["a"]));
  QCOMPARE(QString::fromStdString(std::string(json::big_integer_text(doc["a"]))),
           QStringLiteral("123456789012345678901234567890"));
  QCOMPARE(json::text(doc["a"]), std::string_view());  // never mistaken for text
  QVERIFY(qFuzzyCompare(*json::number(doc["a"]), 1.2345678901234568e29));
  QCOMPARE(json::dump(doc),
           std::string("{\n  \"a\": 123456789012345678901234567890,\n  \"b\": -18446744073709551616\n}"));
}

void TestJsonIo::member_order_kept_and_new_members_at_the_end() {
  json::Document doc;
  QVERIFY(!json::parse(R"({"z":1,"a":2,"m":3})", doc).failed);
  json::set_member(doc, "a", json::Value(20), doc.GetAllocator());
  json::set_member(doc, "new", json::Value(true), doc.GetAllocator());
  QVERIFY(json::remove_member(doc, "z"));
  QCOMPARE(json::dump(doc), std::string("{\n  \"a\": 20,\n  \"m\": 3,\n  \"new\": true\n}"));
}

void TestJsonIo::parse_errors_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<int>("line");
  QTest::addColumn<int>("column");
  QTest::newRow("empty") << QByteArray() << 1 << 1;
  QTest::newRow("truncated") << QByteArray("{\n  \"records\": [\n    {\"a\": 1") << 3 << 12;
  QTest::newRow("trailing comma") << QByteArray("{\"a\": 1,}") << 1 << 9;
  QTest::newRow("not utf-8") << QByteArray("{\"a\": \"\xff\xfe\"}") << 1 << 8;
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
    json::set_member(target, "copy", json::deep_copy(source, target.GetAllocator()), target.GetAllocator());
    text.fill('x');  // the source text is overwritten (and then freed)
  }
  QCOMPARE(json::dump(target["copy"]),
           std::string("{\n  \"title\": \"Grüße\",\n  \"keywords\": [\n    \"a\",\n    \"b\"\n  ],\n"
                       "  \"nested\": {\n    \"k\": \"v\"\n  }\n}"));
}

QTEST_GUILESS_MAIN(TestJsonIo)
#include "test_json_io.moc"
