// Installing FFmpeg: the package manager chosen, the install run with its time limit and
// output tails, and the whole ask-install-report flow, always with fake managers on PATH.

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "audio_fixtures.h"
#include "core/foundation/paths.h"
#include "core/foundation/texts.h"
#include "core/playback/audio_dependency.h"
#include "test_support.h"

using namespace sonvale;

namespace {

// What the window was asked to show, in order.
struct Window {
  QStringList log;
  bool answer = true;
  // The callbacks keep a pointer to this Window, so it must outlive the installer that holds them;
  // declaring it before the installer gives that order.
  AudioDependencyHooks hooks() {
    return {
        [] { return QString("en"); },
        [this](const QString& title, const QString& t) {
          log << "ask: " + title + " | " + t;
          return answer;
        },
        [this](const QString& title, const QString& t) { log << "info: " + title + " | " + t; },
        [this](const QString& title, const QString& t) { log << "error: " + title + " | " + t; },
        [this](const QString& t) { log << "status: " + t; },
        [this](const QString& t) { log << "progress: " + t; },
        [this] { log << "close progress"; },
    };
  }
};

}  // namespace

// Each case runs against its own program folder, the single entry on PATH, so the programs found
// there are just the ones the case writes. The scripts therefore call real tools by full path,
// such as /bin/sleep, and otherwise keep to what the shell has built in.
class TestAudioDependency : public QObject {
  Q_OBJECT

  test::WorkingFolder folder_;
  QString bin_;
  QByteArray saved_path_;
  int case_number_ = 0;

  // A fake pkexec that runs what it is given, and a fake manager with this body.
  void install_fakes(const QString& manager, const QString& body) {
    // exec replaces the shell with the manager under the same process id, so the manager's exit
    // code comes back unchanged and ending the process ends the manager itself.
    test::write_script(bin_ + "/pkexec", "exec \"$@\"");
    test::write_script(bin_ + "/" + manager, body);
  }

 private slots:
  void initTestCase() {
    configure_paths(folder_.root());
    saved_path_ = qgetenv("PATH");
  }
  void init() {
    bin_ = folder_.dir.filePath(QString("bin-%1").arg(++case_number_));  // a fresh one per case
    QDir().mkpath(bin_);
    qputenv("PATH", bin_.toUtf8());  // the real ffplay and managers are out of sight
    // One install_flow row leaves an ffplay here, and the lookup would find it in later cases.
    QFile::remove(folder_.root() + "/ffplay");
  }
  void cleanup() { qputenv("PATH", saved_path_); }

  // Each row lists which programs exist and the command that must be chosen. Together they fix the
  // order apt-get, dnf, zypper, pacman, whatever order the names are written in, and show that a
  // manager without pkexec counts as none.
  void package_manager_choice_data() {
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("command");  // after pkexec; empty for none
    QTest::newRow("apt-get first") << QStringList{"pkexec", "pacman", "dnf", "apt-get"}
                                   << QStringList{"apt-get", "install", "-y", "ffmpeg"};
    QTest::newRow("dnf before zypper")
        << QStringList{"pkexec", "zypper", "dnf"} << QStringList{"dnf", "install", "-y", "ffmpeg"};
    QTest::newRow("zypper") << QStringList{"pkexec", "zypper", "pacman"}
                            << QStringList{"zypper", "--non-interactive", "install", "ffmpeg"};
    QTest::newRow("pacman") << QStringList{"pkexec", "pacman"}
                            << QStringList{"pacman", "-S", "--noconfirm", "ffmpeg"};
    QTest::newRow("no manager") << QStringList{"pkexec"} << QStringList{};
    QTest::newRow("no pkexec") << QStringList{"apt-get"} << QStringList{};
  }
  void package_manager_choice() {
    QFETCH(QStringList, present);
    QFETCH(QStringList, command);
    for (const QString& name : present) test::write_script(bin_ + "/" + name, "exit 0");
    const platform::InstallCommand found = platform::ffmpeg_install_command();
    if (command.isEmpty()) {
      QVERIFY(found.empty());
      return;
    }
    QCOMPARE(found.program, bin_ + "/pkexec");
    QStringList expected = command;
    expected[0] = bin_ + "/" + command[0];  // the manager by its full path
    QCOMPARE(found.arguments, expected);
  }

  void install_run_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("output");
    QTest::newRow("exit 0") << "echo 'Setting up ffmpeg'; echo 'warning on stderr' >&2; exit 0"
                            << true << "Setting up ffmpeg\nwarning on stderr\n";
    QTest::newRow("exit 1") << "echo 'E: Unable to locate package ffmpeg' >&2; exit 1" << false
                            << "E: Unable to locate package ffmpeg\n";
  }
  void install_run() {
    QFETCH(QString, body);
    QFETCH(bool, success);
    QFETCH(QString, output);
    install_fakes("apt-get", body);
    const AudioInstallResult result =
        run_audio_install(platform::ffmpeg_install_command(), folder_.root());
    QCOMPARE(result.success, success);
    QCOMPARE(result.output, output);
  }

  void hanging_manager_is_ended_at_the_time_limit() {
    const QString pid_file = folder_.dir.filePath("manager.pid");
    // The script stores its own id and then execs sleep, so the id in the file belongs to the
    // process that hangs, and the last check can tell that it was ended and not just abandoned.
    install_fakes("apt-get",
                  QString("echo $$ > '%1'\necho started\nexec /bin/sleep 60").arg(pid_file));
    QElapsedTimer timer;
    timer.start();
    const AudioInstallResult result =
        run_audio_install(platform::ffmpeg_install_command(), folder_.root(), 400);
    // Far below the 60 seconds of the sleep, yet well above the 400 ms limit to allow for a slow
    // machine.
    QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!result.success);
    QVERIFY2(result.output.contains("timed out after 0.4 seconds"), qPrintable(result.output));
    QVERIFY(!test::process_alive(test::read_file(pid_file).trimmed().toLongLong()));
  }

  void failure_report_carries_the_output_tails() {
    QString output;
    for (int i = 0; i < 500; ++i) output += QString("line %1\n").arg(i, 4, 10, QChar('0'));
    QCOMPARE(output.size(), 5000);
    const AudioInstallReport report = audio_install_report({false, output}, false, "en");
    // The wording names the platform's managers; the tail follows it.
    const QString head = text_filled("en", "ffmpeg_install_failed", {{"error", ""}});
    QVERIFY(head.startsWith("FFmpeg could not be installed automatically"));
    QCOMPARE(report.status_text, head + output.right(1200));
    QCOMPARE(report.box_text, head + output.right(3000));
    QVERIFY(report.box_is_error);
    QVERIFY(!report.run_action);
    const AudioInstallReport short_output = audio_install_report({false, "boom"}, false, "de");
    QVERIFY(short_output.box_text.startsWith(QString::fromUtf8("FFmpeg konnte nicht automatisch")));
    QVERIFY(short_output.box_text.endsWith("\n\nboom"));
  }

  void ffplay_present_asks_nothing() {
    test::write_script(bin_ + "/ffplay", "exit 0");
    Window window;
    AudioDependencyInstaller installer(window.hooks());
    bool ran = false;
    // A true result tells the caller to go on by itself; the action is meant for after an install,
    // so it is not run here.
    QVERIFY(installer.ensure_audio_dependency([&] { ran = true; }));
    QVERIFY(window.log.isEmpty());
    // Called directly, the check does answer when ffplay is there, with an info box and still no
    // question.
    installer.check_audio_dependency();
    QCOMPARE(window.log, QStringList{"info: Sonvale | " + text("en", "ffmpeg_installed")});
    QVERIFY(!ran);
  }

  void declining_starts_nothing() {
    install_fakes("apt-get", "exit 0");
    Window window;
    window.answer = false;
    AudioDependencyInstaller installer(window.hooks());
    bool ran = false;
    QVERIFY(!installer.ensure_audio_dependency([&] { ran = true; }));
    QCOMPARE(window.log, QStringList{"ask: " + text("en", "ffplay_missing_title") + " | " +
                                     text("en", "ffplay_missing")});
    QVERIFY(!installer.is_installing());
    // Lets the event loop turn, so that an action queued in spite of the refusal would have time
    // to show.
    QTest::qWait(200);
    QVERIFY(!ran);
  }

  // The rows take the flow through three endings. The action depends on ffplay being found
  // afterwards: a manager that exits with 0 without providing it still gives the success box, but
  // the action stays unrun.
  void install_flow_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("action_runs");
    QTest::addColumn<QString>("last_box");
    // The fake manager "installs" ffplay into the working folder, where the lookup finds it.
    QTest::newRow("installed and found")
        << "printf '#!/bin/sh\\n' > ffplay; /bin/chmod +x ffplay; echo done; exit 0" << true
        << "info: Sonvale | " + text("en", "ffmpeg_installed");
    QTest::newRow("installed but not found")
        << "echo done; exit 0" << false << "info: Sonvale | " + text("en", "ffmpeg_installed");
    QTest::newRow("failed") << "echo 'dpkg: error processing package'; exit 1" << false
                            << "error: Sonvale | " +
                                   text_filled("en", "ffmpeg_install_failed",
                                               {{"error", "dpkg: error processing package\n"}});
  }
  void install_flow() {
    QFETCH(QString, body);
    QFETCH(bool, action_runs);
    QFETCH(QString, last_box);
    install_fakes("apt-get", body);
    Window window;
    AudioDependencyInstaller installer(window.hooks());
    QSignalSpy finished(&installer, &AudioDependencyInstaller::install_finished);
    int runs = 0;
    // False here means that the caller cannot go on yet: the install has been started and
    // continues in the event loop, and the action waits for its end.
    QVERIFY(!installer.ensure_audio_dependency([&] { ++runs; }));
    QVERIFY(installer.is_installing());
    // Adding 100 makes a run of this second action stand out from the one expected.
    installer.install_audio_dependency([&] { runs += 100; });  // ignored while one runs
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(runs, action_runs ? 1 : 0);
    // Six entries leave no room for a second question or a second progress message. The progress
    // display is closed before the result box, so the box does not open over it.
    QCOMPARE(window.log.size(), 6);
    QVERIFY(window.log[0].startsWith("ask: "));
    QCOMPARE(window.log[1], "progress: " + text("en", "ffmpeg_installing"));
    QCOMPARE(window.log[2], "status: " + text("en", "ffmpeg_installing"));
    QCOMPARE(window.log[3], QString("close progress"));
    QVERIFY(window.log[4].startsWith("status: "));
    QCOMPARE(window.log[5], last_box);
    QVERIFY(!installer.is_installing());
  }

  void no_package_manager_is_an_error_box() {
    // No fakes are written, so PATH leads to an empty folder and no install command can be built.
    Window window;
    AudioDependencyInstaller installer(window.hooks());
    installer.check_audio_dependency();
    QCOMPARE(window.log.size(), 2);
    QCOMPARE(window.log[1], "error: Sonvale | " + text("en", "installer_missing"));
    QVERIFY(!installer.is_installing());
  }

  void hanging_install_in_the_flow_reports_the_time_limit() {
    install_fakes("apt-get", "exec /bin/sleep 60");
    Window window;
    AudioDependencyInstaller installer(window.hooks());
    // Cuts the 60-second sleep short after 300 ms; the flow must then end like a failed install,
    // with the signal and an error box.
    installer.set_time_limit_ms(300);
    QSignalSpy finished(&installer, &AudioDependencyInstaller::install_finished);
    installer.install_audio_dependency();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
    QCOMPARE(finished[0][0].toBool(), false);
    QVERIFY(window.log.last().startsWith("error: Sonvale | FFmpeg could not be installed"));
    QVERIFY(window.log.last().contains("timed out"));
  }
};

QTEST_MAIN(TestAudioDependency)
#include "test_audio_dependency.moc"
