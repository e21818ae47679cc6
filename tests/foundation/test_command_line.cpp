/*
 * Tests the command line at two levels. The parser and the help text are called directly with
 * plain values, while the built program is started as a child process to see its exit code, its
 * output and the files it leaves. Each child gets a changed copy of the environment and a
 * temporary home, so the test's own environment and the user's settings stay out of it. The signal
 * test additionally has to wait until the child is far enough into its start before it sends
 * anything.
 */
#include <QProcess>
#include <QtTest>
#include <csignal>

#include "app/command_line.h"
#include "test_support.h"

using namespace sonvale;

class TestCommandLine : public QObject {
  Q_OBJECT
 private slots:
  void arguments_data();
  void arguments();
  void help_text_layout();
  void executable_prints_help();
  void a_termination_signal_closes_as_exit_does_data();
  void a_termination_signal_closes_as_exit_does();
};

void TestCommandLine::arguments_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<bool>("help");
  QTest::addColumn<bool>("update");
  QTest::newRow("none") << QStringList{"sonvale"} << false << false;
  QTest::newRow("help") << QStringList{"sonvale", "--help"} << true << false;
  // The option is found behind an argument that means nothing to the parser, so its place does not
  // matter.
  QTest::newRow("-h") << QStringList{"sonvale", "x", "-h"} << true << false;
  // The parser reports both options and does not let one cancel the other; which of them wins is
  // settled later, when the program runs.
  QTest::newRow("both") << QStringList{"sonvale", "--update-check", "--help"} << true << true;
  QTest::newRow("update twice") << QStringList{"sonvale", "--update-check", "--update-check"}
                                << false << true;
  QTest::newRow("other") << QStringList{"sonvale", "--verbose"} << false << false;
  // The first item is taken as the program name even if it looks like an option.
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
  // The program name is put into the lines as given. The gap behind it keeps its width with a
  // shorter name, because the name stands in all three lines and the longest option sets the
  // column.
  QVERIFY(help_text(QStringLiteral("sonvale"))
              .contains(QStringLiteral("\n  sonvale                 startet die grafische App\n")));
}

void TestCommandLine::executable_prints_help() {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Without a usable working folder anywhere: the default folder would be made by a start.
  QTemporaryDir home;
  env.insert(QStringLiteral("HOME"), home.path());
  env.remove(QStringLiteral("SONVALE_ROOT"));
  env.remove(QStringLiteral("XDG_DATA_HOME"));
  env.remove(QStringLiteral("XDG_CONFIG_HOME"));
  env.remove(QStringLiteral("DISPLAY"));
  // A graphical start with this platform name would fail, so exit code 0 shows that help is
  // printed before any window system is needed.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("nonexistent-platform"));
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(home.path());
  // Both options are given and help has to win, leaving the update check and the normal start
  // undone.
  p.start(test::build_dir() + QStringLiteral("/bin/sonvale"),
          {QStringLiteral("--update-check"), QStringLiteral("-h")});
  QVERIFY(p.waitForFinished(20000));
  QCOMPARE(p.exitCode(), 0);
  // The whole output must equal the help text, so a stray message on standard output fails the
  // test too. The expected name is that of the executable, without its folder.
  QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), help_text(QStringLiteral("sonvale")));
  // Printing help writes nothing.
  QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
           QStringList());
}

// Ended by the system (kill, Ctrl+C, a log-out), the program closes as File > Exit does: it
// saves its settings and ends its own ffplay, and exits normally instead of dying by the signal.
void TestCommandLine::a_termination_signal_closes_as_exit_does_data() {
  QTest::addColumn<int>("signal");
  QTest::newRow("SIGTERM") << int(SIGTERM);
  QTest::newRow("SIGINT") << int(SIGINT);
  QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestCommandLine::a_termination_signal_closes_as_exit_does() {
  QFETCH(int, signal);
  test::WorkingFolder folder;
  folder.write_catalog(R"({"records": [{"track_id": "a", "title": "A"}]})");
  const QString settings = folder.cache() + QStringLiteral("/sonvale_settings.json");
  QTemporaryDir home;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home.path());
  // The working folder is handed over through the environment, so the child uses the prepared
  // catalog instead of looking for a folder or making one in its home.
  env.insert(QStringLiteral("SONVALE_ROOT"), folder.root());
  // This platform draws into memory, which lets the complete window start without a display.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  QProcess p;
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(home.path());
  p.start(test::build_dir() + QStringLiteral("/bin/sonvale"), QStringList());
  QVERIFY(p.waitForStarted(20000));
  // The window is built once the start has written the settings file.
  QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(settings), 30000);
  // A result of 0 means that the process still existed and the signal could be sent, so a child
  // that had already ended by itself is noticed here.
  QCOMPARE(::kill(pid_t(p.processId()), signal), 0);
  QVERIFY(p.waitForFinished(30000));
  // Death by the signal's default action would be reported as a crash exit. The exit code below
  // has a meaning just for a normal exit, so this is checked first.
  QCOMPARE(p.exitStatus(), QProcess::NormalExit);
  QCOMPARE(p.exitCode(), 0);
  // The file already existed before the signal; the volume entry shows that it holds real settings
  // after the close and was not left empty or cut off.
  QVERIFY2(test::read_file(settings).contains("\"volume\""), test::read_file(settings).constData());
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
