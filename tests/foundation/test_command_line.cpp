#include "app/command_line.h"
#include "test_support.h"

#include <QProcess>
#include <QtTest>

using namespace sonvale;

class TestCommandLine : public QObject {
  Q_OBJECT
 private slots:
  void arguments_data();
  void arguments();
  void help_text_layout();
  void executable_prints_help();
};

void TestCommandLine::arguments_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<bool>("help");
  QTest::addColumn<bool>("update");
  QTest::newRow("none") << QStringList{"sonvale"} << false << false;
  QTest::newRow("help") << QStringList{"sonvale", "--help"} << true << false;
  QTest::newRow("-h") << QStringList{"sonvale", "x", "-h"} << true << false;
  QTest::newRow("both") << QStringList{"sonvale", "--update-check", "--help"} << true << true;
  QTest::newRow("update twice") << QStringList{"sonvale", "--update-check", "--update-check"} << false << true;
  QTest::newRow("other") << QStringList{"sonvale", "--verbose"} << false << false;
  QTest::newRow("program name only counts as name") << QStringList{"--help"} << false << false;
}

void TestCommandLine::arguments() {
  QFETCH(QStringList, args);
  QFETCH(bool, help);
  QFETCH(bool, update);
  const CommandLine line = parse_command_line(args);
  QCOMPARE(line.help, help);
  QCOMPARE(line.update_check, update);
}

void TestCommandLine::help_text_layout() {
  const QString expected = QStringLiteral(
      "Sonvale 2026.06.03.5\n"
      "\n"
      "Aufruf:\n"
      "  Sonvale.exe                 startet die grafische App\n"
      "  Sonvale.exe --update-check  startet die App und prüft sofort auf Updates\n"
      "  Sonvale.exe --help          zeigt diese Hilfe\n"
      "\n"
      "Die Musikdaten liegen im waehlbaren Arbeitsordner unter assets\\music_cache.\n"
      "Der aktuelle Arbeitsordner wird per sonvale_root.txt gemerkt.\n");
  QCOMPARE(help_text(QStringLiteral("Sonvale.exe")), expected);
  QVERIFY(help_text(QStringLiteral("sonvale")).contains(
      QStringLiteral("\n  sonvale                 startet die grafische App\n")));
}

void TestCommandLine::executable_prints_help() {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  QTemporaryDir root;
  env.insert(QStringLiteral("SONVALE_ROOT"), root.path());
  env.remove(QStringLiteral("DISPLAY"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("nonexistent-platform"));
  p.setProcessEnvironment(env);
  p.start(test::build_dir() + QStringLiteral("/bin/sonvale"), {QStringLiteral("--update-check"), QStringLiteral("-h")});
  QVERIFY(p.waitForFinished(20000));
  QCOMPARE(p.exitCode(), 0);
  QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), help_text(QStringLiteral("sonvale")));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
