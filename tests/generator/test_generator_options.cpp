// The generator's command line: both argument lists the application sends, and clear usage
// errors for everything else.
#include <QtTest>

#include "generator/generator_options.h"

using namespace sonvale::generator;

// Qt Test runs each private slot as a test. One test goes through a table of argument lists and
// checks the mode or a piece of the error text, the other checks the parsed values of one long
// list and the fallback for a missing one. Both call parse_generator_options directly, so no
// process is started and no file is touched.
class TestGeneratorOptions : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test finds the table by the _data suffix and runs modes() once for each row, so the two
  // names must change together.
  void modes_data();
  void modes();
  void search_values_as_the_application_sends_them();
};

void TestGeneratorOptions::modes_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<int>("mode");  // -1: usage error
  // Compared only in rows whose mode is -1; the other rows leave it empty.
  QTest::addColumn<QString>("error_part");
  // The modes are cast to int so that they can share a column with -1, which works as long as no
  // enumerator is negative.
  const int reuse = int(GeneratorMode::ReuseJson), search = int(GeneratorMode::Search),
            help = int(GeneratorMode::Help);
  QTest::newRow("regenerate") << QStringList{"--reuse-json", "--verbose"} << reuse << "";
  QTest::newRow("reanalyse") << QStringList{"--reuse-json", "--reanalyze"} << reuse << "";
  QTest::newRow("help") << QStringList{"--help"} << help << "";
  // Help wins although a valid mode comes before it in the list.
  QTest::newRow("short help wins") << QStringList{"--reuse-json", "-h"} << help << "";
  QTest::newRow("search") << QStringList{"--max-tracks", "12", "--max-mb", "25.0"} << search << "";
  QTest::newRow("nothing") << QStringList{} << -1 << "nothing to do";
  QTest::newRow("unknown") << QStringList{"--reuse-json", "--fast"} << -1
                           << "unknown argument \"--fast\"";
  QTest::newRow("both modes") << QStringList{"--reuse-json", "--max-tracks", "5"} << -1
                              << "cannot be combined";
  QTest::newRow("search without target")
      << QStringList{"--max-mb", "3"} << -1 << "needs --max-tracks";
  QTest::newRow("value missing") << QStringList{"--max-tracks"} << -1
                                 << "--max-tracks needs a value";
  QTest::newRow("not a number") << QStringList{"--max-tracks", "many"} << -1 << "whole number";
  QTest::newRow("negative size") << QStringList{"--max-tracks", "3", "--max-mb", "-1"} << -1
                                 << "above 0";
  QTest::newRow("size of zero") << QStringList{"--max-tracks", "3", "--max-mb", "0"} << -1
                                << "above 0";
  QTest::newRow("empty profile") << QStringList{"--max-tracks", "3", "--search-profile", " "} << -1
                                 << "profile key";
  QTest::newRow("value after =") << QStringList{"--max-tracks=7"} << search << "";
}

void TestGeneratorOptions::modes() {
  QFETCH(QStringList, arguments);
  QFETCH(int, mode);
  QFETCH(QString, error_part);
  const ParsedOptions parsed = parse_generator_options(arguments);
  if (mode < 0) {
    QVERIFY(!parsed.ok());
    // Only a part of the message is compared, so the wording around it may change without breaking
    // a row.
    QVERIFY2(parsed.error.contains(error_part), qPrintable(parsed.error));
  } else {
    QVERIFY2(parsed.ok(), qPrintable(parsed.error));
    QCOMPARE(int(parsed.options.mode), mode);
  }
}

void TestGeneratorOptions::search_values_as_the_application_sends_them() {
  // The last value starts with two dashes, so the parser has to take whatever follows
  // --extra-query as its value and not as the next option.
  const ParsedOptions parsed = parse_generator_options(
      {"--max-tracks", "40", "--max-mb", "25.0", "--append-existing", "--verbose", "--min-duration",
       "12.5", "--loopable-min-duration", "12.5", "--search-profile", "ambient", "--extra-query",
       "--rain on  roof"});
  QVERIFY2(parsed.ok(), qPrintable(parsed.error));
  const GeneratorOptions& o = parsed.options;
  QCOMPARE(o.max_tracks.value(), 40LL);
  QCOMPARE(o.max_mb.value(), 25.0);
  QVERIFY(o.append_existing && o.verbose && !o.reanalyze);
  QCOMPARE(o.min_duration_or_default(), 12.5);
  QCOMPARE(o.loopable_min_duration_or_default(), 12.5);
  QCOMPARE(o.search_profile, QString("ambient"));
  QCOMPARE(o.extra_query, QString("--rain on  roof"));  // one argument, blanks and dashes kept
  // Without --min-duration in the list, the getter must fall back to the constant.
  const GeneratorOptions defaults = parse_generator_options({"--reuse-json"}).options;
  QCOMPARE(defaults.min_duration_or_default(), kDefaultMinDuration);
}

QTEST_GUILESS_MAIN(TestGeneratorOptions)
#include "test_generator_options.moc"
