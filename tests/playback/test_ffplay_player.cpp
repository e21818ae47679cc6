// The ffplay player engine: its command line, position clock and states with a stand-in
// process and an injected clock, and real ffplay on the dummy audio driver.

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <cmath>
#include <limits>

#include "audio_fixtures.h"
#include "core/foundation/paths.h"
#include "core/playback/ffplay_player.h"
#include "test_support.h"

using namespace sonvale;

namespace {

// Records every command line and runs a long `sleep` (or a given stand-in) in ffplay's place.
struct StandIn {
  // Each entry is the ffplay path followed by the arguments the player asked for. The program that
  // really runs is not recorded, so the tests compare the intended command line.
  QList<QStringList> commands;
  QString program = "/bin/sleep";
  QStringList arguments = {"60"};
  // The returned function holds this, so the StandIn must be alive at every start. It reads
  // program and arguments at the moment of the start, which lets a test swap them between two
  // starts of the same player.
  ProcessStarter starter() {
    return [this](QProcess& process, const QString& ffplay, const QStringList& args) {
      commands << (QStringList{ffplay} + args);
      process.start(program, arguments);
    };
  }
};

// Records the command lines and starts the real program.
ProcessStarter recording_starter(QList<QStringList>& commands) {
  // The list is held by reference and must exist for as long as the player may start something.
  return [&commands](QProcess& process, const QString& program, const QStringList& args) {
    commands << (QStringList{program} + args);
    process.start(program, args);
  };
}

// Gives the word behind the first occurrence of the option. An absent option, or one at the end of
// the list, gives an empty string, so a comparison with an expected value fails cleanly instead of
// reading past the end.
QString value_after(const QStringList& command, const QString& option) {
  const qsizetype i = command.indexOf(option);
  return i >= 0 && i + 1 < command.size() ? command[i + 1] : QString();
}

}  // namespace

class TestFfplayPlayer : public QObject {
  Q_OBJECT

  test::WorkingFolder folder_;
  QString tone2_, tone6_, junk_;
  // Shared by the test functions and not reset between them, so a test may rely on differences
  // only, not on the absolute value.
  double now_ = 1000.0;

  void use_fake_clock(FfplayAudioPlayer& player) {
    player.set_clock([this] { return now_; });
    player.set_ffplay_locator([] { return QString("/opt/ffplay"); });
  }

 private slots:
  void initTestCase() {
    // find_ffplay looks in the working folder, so the paths must point at the temporary folder
    // before any test asks for it.
    configure_paths(folder_.root());
    tone2_ = folder_.dir.filePath("tone2.wav");
    tone6_ = folder_.dir.filePath("tone6.wav");
    junk_ = folder_.dir.filePath("junk.mp3");
    test::make_lavfi_audio(tone2_, "sine=frequency=440:duration=2");
    test::make_lavfi_audio(tone6_, "sine=frequency=330:duration=6");
    QByteArray garbage;
    // A fixed pattern instead of random bytes keeps the file the same in every run: 0, 37, 74 and
    // so on, wrapping at 251, so that i = 7 gives 259 - 251 = 8.
    for (int i = 0; i < 4000; ++i) garbage.append(char((i * 37) % 251));
    test::write_file(junk_, garbage);
  }

  void command_line_data() {
    QTest::addColumn<int>("volume");
    QTest::addColumn<double>("start");
    // The tail starts with the volume number because the fixed head ends with the option -volume.
    QTest::addColumn<QStringList>("tail");
    QTest::newRow("start 0") << 80 << 0.0 << QStringList{"80", "/m/a b.mp3"};
    QTest::newRow("0.04 passes no -ss") << 80 << 0.04 << QStringList{"80", "/m/a b.mp3"};
    // The limit itself still counts as the start: -ss appears above 0.05, not at it.
    QTest::newRow("0.05 passes no -ss") << 80 << 0.05 << QStringList{"80", "/m/a b.mp3"};
    QTest::newRow("0.06 passes -ss")
        << 80 << 0.06 << QStringList{"80", "-ss", "0.060", "/m/a b.mp3"};
    // The start is rounded to three decimals, not cut: 12.3456 becomes 12.346. Volume 0 is passed
    // on like any other value.
    QTest::newRow("three decimals")
        << 0 << 12.3456 << QStringList{"0", "-ss", "12.346", "/m/a b.mp3"};
    QTest::newRow("trailing zeros")
        << 100 << 83.25 << QStringList{"100", "-ss", "83.250", "/m/a b.mp3"};
  }
  void command_line() {
    QFETCH(int, volume);
    QFETCH(double, start);
    QFETCH(QStringList, tail);
    const QStringList head = {"-hide_banner", "-loglevel", "error", "-nostats",
                              "-nodisp",      "-autoexit", "-vn",   "-volume"};
    // The path contains a space and must stay one list element; nothing may split or quote it.
    QCOMPARE(ffplay_arguments(volume, start, "/m/a b.mp3"), head + tail);
  }

  void position_is_bounded_by_the_known_duration() {
    FfplayAudioPlayer player;
    StandIn stand_in;
    use_fake_clock(player);
    player.set_process_starter(stand_in.starter());
    // The hint has to be set before the file is opened, because opening turns it into the duration
    // of currentMedia.
    player.duration_hint = 10.0;
    player.setURL(tone6_);
    QCOMPARE(player.URL(), tone6_);
    QCOMPARE(player.currentMedia.duration(), 10.0);
    QCOMPARE(player.state(), PlayerState::Stopped);
    player.controls.play();
    QCOMPARE(player.state(), PlayerState::Playing);
    now_ += 3.0;
    // The position is the base position plus the clock time since the start: 0 + 3.
    QCOMPARE(player.controls.currentPosition(), 3.0);
    now_ += 20.0;
    // 23 seconds have passed since the start, but the known length caps the position at 10.
    QCOMPARE(player.controls.currentPosition(), 10.0);
    // A clock that goes backwards never gives a position before the start.
    now_ -= 100.0;
    // The clock now stands 77 seconds before the start (3 + 20 - 100), which would give -77
    // without the lower bound.
    QCOMPARE(player.controls.currentPosition(), 0.0);
    // A NaN passes through ordinary comparisons unnoticed, so it needs its own handling before it
    // can reach the base position or the command line.
    player.seek(std::numeric_limits<double>::quiet_NaN());
    QCOMPARE(player.base_position(), 0.0);
    player.seek(-4);
    QCOMPARE(player.base_position(), 0.0);
    player.seek(99);
    QCOMPARE(player.base_position(), 10.0);
    QCOMPARE(stand_in.commands.size(), 4);  // play, then every seek while playing restarts
    // The bounded value goes to ffplay, not the 99 that was asked for.
    QCOMPARE(value_after(stand_in.commands.last(), "-ss"), "10.000");
  }

  void position_without_duration_grows_and_ends_at_its_start() {
    FfplayAudioPlayer player;
    StandIn stand_in;
    use_fake_clock(player);
    player.set_process_starter(stand_in.starter());
    player.duration_hint = -3.0;  // a nonsensical hint means no known length
    player.open(tone6_);
    QCOMPARE(player.duration(), 0.0);
    player.seek(7.5);
    player.play();
    now_ += 1000.0;
    // Without a length there is no upper bound: 7.5 + 1000.
    QCOMPARE(player.current_position(), 1007.5);

    // The process ends by itself: without a length the position is where it started.
    stand_in.program = "/bin/true";
    stand_in.arguments = {};
    QSignalSpy ended(&player, &FfplayAudioPlayer::ended);
    // The player is still playing, so this seek replaces the sleep with /bin/true, which exits at
    // once.
    player.seek(7.5);
    // The exit of the process arrives through the event loop, so the state has to be waited for.
    QTRY_COMPARE(player.state(), PlayerState::Ended);
    // The sleep that the seek replaced also ended while the spy was listening. One signal in all
    // shows that a process ended by the player itself does not count as the end of the track.
    QCOMPARE(ended.size(), 1);
    QCOMPARE(player.current_position(), 7.5);
  }

  void natural_end_reads_the_duration_and_play_starts_again_from_its_start() {
    FfplayAudioPlayer player;
    StandIn stand_in;
    stand_in.program = "/bin/true";
    stand_in.arguments = {};
    use_fake_clock(player);
    player.set_process_starter(stand_in.starter());
    player.duration_hint = 42.0;
    player.open(tone6_);
    player.seek(12.0);
    player.play();
    QTRY_COMPARE(player.state(), PlayerState::Ended);
    // The clock has not moved since the start, so base plus elapsed time would give 12. In Ended
    // the position is the duration instead.
    QCOMPARE(player.current_position(), 42.0);
    QVERIFY(!player.is_running());
    player.play();
    // The base position survives the end: playing again begins at 12, neither at 0 nor at 42.
    QCOMPARE(value_after(stand_in.commands.last(), "-ss"), "12.000");
    // Pausing in Ended leaves Ended for Paused; a resume starts there again.
    QTRY_COMPARE(player.state(), PlayerState::Ended);
    player.pause();
    QCOMPARE(player.state(), PlayerState::Paused);
    // Leaving Ended brings the position back from 42 to the base of 12.
    QCOMPARE(player.current_position(), 12.0);
  }

  void pause_seek_and_resume() {
    FfplayAudioPlayer player;
    StandIn stand_in;
    use_fake_clock(player);
    player.set_process_starter(stand_in.starter());
    player.duration_hint = 60.0;
    player.open(tone6_);
    player.pause();  // nothing runs: only the flag
    QVERIFY(player.is_paused());
    QCOMPARE(stand_in.commands.size(), 0);
    player.play();
    QVERIFY(!player.is_paused());
    now_ += 2.25;
    player.controls.pause();
    QCOMPARE(player.state(), PlayerState::Paused);
    // Pausing moves the elapsed time into the base position, which no longer depends on the clock.
    QCOMPARE(player.current_position(), 2.25);
    now_ += 30.0;  // time passes while paused: the position stays
    QCOMPARE(player.current_position(), 2.25);
    // Setting the position through controls has the same effect as seek(): it replaces the 2.25
    // kept by the pause.
    player.controls.setCurrentPosition(5.0);
    QCOMPARE(stand_in.commands.size(), 1);  // seeking while paused starts nothing
    QVERIFY(player.is_paused());
    QCOMPARE(player.current_position(), 5.0);
    player.controls.play();
    QCOMPARE(stand_in.commands.size(), 2);
    QCOMPARE(value_after(stand_in.commands.last(), "-ss"), "5.000");
    QVERIFY(!player.is_paused());
    player.controls.play();  // already running: nothing
    QCOMPARE(stand_in.commands.size(), 2);
  }

  void stop_keeps_the_file_and_starts_over() {
    FfplayAudioPlayer player;
    StandIn stand_in;
    use_fake_clock(player);
    player.set_process_starter(stand_in.starter());
    player.play();  // no file: nothing
    QCOMPARE(player.state(), PlayerState::Empty);
    QCOMPARE(stand_in.commands.size(), 0);
    player.open(tone6_);
    // A start other than 0 is needed here, otherwise the reset by stop() would not show.
    player.seek(4.0);
    player.play();
    player.pause();
    player.controls.stop();
    QCOMPARE(player.state(), PlayerState::Stopped);
    QVERIFY(!player.is_paused());
    QCOMPARE(player.current_position(), 0.0);
    QCOMPARE(player.URL(), tone6_);
    player.play();
    // Stop put the base back to 0, and a start at 0 carries no -ss.
    QVERIFY(!stand_in.commands.last().contains("-ss"));
    // Unlike stop(), close() also lets go of the file, so the state becomes Empty and not Stopped.
    player.close();
    QCOMPARE(player.state(), PlayerState::Empty);
    QCOMPARE(player.URL(), QString());
  }

  void volume_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("stored");
    QTest::newRow("above 100") << 150.0 << 100;
    QTest::newRow("below 0") << -5.0 << 0;
    // Rounding would give 56; the fraction is dropped.
    QTest::newRow("fraction cut off") << 55.9 << 55;
  }
  void volume() {
    QFETCH(double, value);
    QFETCH(int, stored);
    FfplayAudioPlayer player;
    StandIn stand_in;
    use_fake_clock(player);
    player.set_process_starter(stand_in.starter());
    QCOMPARE(player.settings.volume(), 80);
    player.duration_hint = 100.0;
    player.open(tone6_);
    player.settings.setVolume(value);  // stopped: only stored
    QCOMPARE(player.settings.volume(), stored);
    QCOMPARE(stand_in.commands.size(), 0);
    player.play();
    QCOMPARE(value_after(stand_in.commands.last(), "-volume"), QString::number(stored));
    now_ += 7.5;
    // The volume is a command line argument, so a change during playback needs a new process. It
    // starts at the 7.5 seconds reached so far, so the listener keeps his place.
    player.settings.setVolume(33);
    QCOMPARE(stand_in.commands.size(), 2);
    QCOMPARE(value_after(stand_in.commands.last(), "-volume"), "33");
    QCOMPARE(value_after(stand_in.commands.last(), "-ss"), "7.500");
    player.pause();
    player.settings.setVolume(value);
    QCOMPARE(stand_in.commands.size(), 2);  // paused: only stored
    // NaN is no volume and leaves the last valid one in place. In the first row that is 100, set
    // again after the 33.
    player.settings.setVolume(std::numeric_limits<double>::quiet_NaN());
    QCOMPARE(player.settings.volume(), stored);
  }

  void ffplay_missing_leaves_the_running_process_alone() {
    FfplayAudioPlayer player;
    StandIn stand_in;
    use_fake_clock(player);
    player.set_process_starter(stand_in.starter());
    player.open(tone6_);
    player.play();
    // An empty path is the locator's way of saying that there is no ffplay.
    player.set_ffplay_locator([] { return QString(); });
    try {
      // Changing the volume while playing asks for a restart. The lookup must come before the old
      // process is ended; in the other order a failed lookup would cut off the sound.
      player.settings.setVolume(20);
      QFAIL("no AudioError");
    } catch (const AudioError& e) {
      QCOMPARE(
          QString::fromStdString(e.what()),
          QString::fromUtf8("ffplay.exe wurde nicht gefunden. Die App öffnet keine Standard-App "
                            "und keine DirectShow-Codecs, damit keine Codec-Symbole im Tray "
                            "erscheinen."));
    }
    QVERIFY(player.is_running());
    player.pause();
    // A failed resume leaves the player paused, so the same call can be tried again later.
    QVERIFY_THROWS_EXCEPTION(AudioError, player.play());
    QVERIFY(player.is_paused());
  }

  void refused_start_reaches_the_caller() {
    // Executable, but its interpreter does not exist: the system refuses to start it.
    const QString broken = folder_.dir.filePath("broken/ffplay");
    test::write_file(broken, "#!/nonexistent/interpreter\n");
    // With the execute bit set, the file passes as a program and the failure comes from the
    // system's own attempt to run it.
    QFile::setPermissions(broken, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    FfplayAudioPlayer player;
    QList<QStringList> commands;
    player.set_ffplay_locator([&] { return broken; });
    player.set_process_starter(recording_starter(commands));
    player.open(tone6_);
    QVERIFY_THROWS_EXCEPTION(ProcessStartError, player.play());
    // The start was tried once and not repeated.
    QCOMPARE(commands.size(), 1);
    // The state goes by a process that really started, so a refused start must not leave Playing
    // behind.
    QCOMPARE(player.state(), PlayerState::Stopped);
    QVERIFY(!player.is_running());
  }

  void process_that_ignores_terminate_is_killed_after_the_grace_period() {
    FfplayAudioPlayer player;
    StandIn stand_in;
    stand_in.program = "/bin/sh";
    // An ignored signal stays ignored across exec, so the sleep ignores TERM as well, and it keeps
    // the process id of the shell.
    stand_in.arguments = {"-c", "trap '' TERM; exec /bin/sleep 60"};
    use_fake_clock(player);
    player.set_process_starter(stand_in.starter());
    player.open(tone6_);
    player.play();
    // The ids belong to processes the engine started, whatever program they run; here it is a
    // shell.
    const QList<qint64> ids = running_ffplay_process_ids();
    QCOMPARE(ids.size(), 1);
    QTest::qWait(200);  // let the shell install its trap
    QElapsedTimer timer;
    timer.start();
    player.stop();
    // The lower bound shows that the process was given time to end by itself, the upper one that
    // the kill came long before the 60 seconds of the sleep.
    QVERIFY2(timer.elapsed() >= 1400 && timer.elapsed() < 4000,
             qPrintable(QString::number(timer.elapsed())));
    // stop() returns after the process is gone, so no waiting is needed here.
    QVERIFY(!test::process_alive(ids.first()));
  }

  void kill_ends_only_our_own_ffplay_processes() {
    // Someone else's player, started outside the engine under the name ffplay.
    const QString other = folder_.dir.filePath("other/ffplay");
    // The file name matches ffplay on purpose: a search by name would find this process too.
    // Through exec the sleep takes over the script's process id, so killing that id leaves nothing
    // behind.
    test::write_script(other, "exec /bin/sleep 60");
    QProcess foreign;
    foreign.start(other, {});
    QVERIFY(foreign.waitForStarted());

    FfplayAudioPlayer a, b;
    StandIn stand_in;
    for (FfplayAudioPlayer* p : {&a, &b}) {
      use_fake_clock(*p);
      p->set_process_starter(stand_in.starter());
      p->open(tone6_);
      p->play();
    }
    const QList<qint64> ours = running_ffplay_process_ids();
    // The list covers all players of the program, not one of them.
    QCOMPARE(ours.size(), 2);
    QVERIFY(!ours.contains(foreign.processId()));
    QElapsedTimer timer;
    timer.start();
    kill_ffplay_processes();
    QVERIFY(timer.elapsed() < 5000);
    QVERIFY(running_ffplay_process_ids().isEmpty());
    for (qint64 pid : ours) QVERIFY(!test::process_alive(pid));
    QVERIFY(test::process_alive(foreign.processId()));
    QCOMPARE(foreign.state(), QProcess::Running);
    foreign.kill();
    foreign.waitForFinished();
  }

  void find_ffplay_prefers_the_working_folder() {
    const QString bin = folder_.dir.filePath("bin");
    test::write_script(bin + "/ffplay", "exit 0");
    const QByteArray saved_path = qgetenv("PATH");
    // PATH now holds this folder alone, so an installed ffplay cannot be the one that is found.
    qputenv("PATH", bin.toUtf8());
    QCOMPARE(find_ffplay(), bin + "/ffplay");
    test::write_script(folder_.root() + "/ffplay", "exit 0");
    QCOMPARE(find_ffplay(), folder_.root() + "/ffplay");
    // The script would otherwise win over the real ffplay in the tests below, which run after this
    // one.
    QFile::remove(folder_.root() + "/ffplay");
    qputenv("PATH", folder_.dir.filePath("empty").toUtf8());
    QCOMPARE(find_ffplay(), QString());
    // The variable belongs to the whole test program, and the tests with real ffplay need the
    // original value.
    qputenv("PATH", saved_path);
  }

  // Real ffplay from here on, through the dummy audio driver.

  void real_ffplay_plays_a_two_second_file_to_its_end() {
    QVERIFY(!find_ffplay().isEmpty());
    FfplayAudioPlayer player;
    QSignalSpy ended(&player, &FfplayAudioPlayer::ended);
    player.duration_hint = 2.0;
    player.open(tone2_);
    QElapsedTimer timer;
    timer.start();
    player.play();
    QVERIFY(player.is_running());
    QTest::qWait(500);
    QVERIFY(player.is_running());
    const double early = player.current_position();
    // The range is wide because the wait may take longer than 500 ms on a busy machine.
    QVERIFY2(early > 0.3 && early < 1.5, qPrintable(QString::number(early)));
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), PlayerState::Ended, 10000);
    // Slightly less than the two seconds of the file is accepted, but not an ffplay that gave up
    // at once.
    QVERIFY(timer.elapsed() >= 1800);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(player.current_position(), 2.0);
    QVERIFY(running_ffplay_process_ids().isEmpty());
  }

  void real_ffplay_restarts_at_the_computed_position() {
    FfplayAudioPlayer player;
    QList<QStringList> commands;
    player.set_process_starter(recording_starter(commands));
    player.duration_hint = 6.0;
    player.open(tone6_);
    player.play();
    QTest::qWait(600);
    player.pause();
    QVERIFY(!player.is_running());
    const double paused_at = player.current_position();
    // The lower bound lies a little under the 600 ms waited, since timers may fire early.
    QVERIFY2(paused_at >= 0.55 && paused_at < 1.5, qPrintable(QString::number(paused_at)));
    player.seek(3.0);
    QCOMPARE(commands.size(), 1);
    player.play();
    QCOMPARE(commands.size(), 2);
    QCOMPARE(value_after(commands.last(), "-ss"), "3.000");
    QTest::qWait(300);
    QVERIFY(player.is_running());  // ffplay really plays from there
    player.settings.setVolume(40);
    QCOMPARE(commands.size(), 3);
    QCOMPARE(value_after(commands.last(), "-volume"), "40");
    const double restart = value_after(commands.last(), "-ss").toDouble();
    // The new start is the 3.0 of the seek plus at least 300 ms of playing.
    QVERIFY2(restart >= 3.3 && restart < 4.5, qPrintable(QString::number(restart)));
    QTest::qWait(300);
    QVERIFY(player.is_running());
    QCOMPARE(running_ffplay_process_ids().size(), 1);  // every earlier one has been ended
    player.stop();
    QVERIFY(running_ffplay_process_ids().isEmpty());
  }

  void real_ffplay_passes_to_ended_for_files_it_cannot_play_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("not audio") << "junk.mp3";
    // No such file is created, so ffplay itself meets the missing file; the player does not check
    // for it.
    QTest::newRow("missing") << "no such file.mp3";
  }
  void real_ffplay_passes_to_ended_for_files_it_cannot_play() {
    QFETCH(QString, name);
    FfplayAudioPlayer player;
    player.duration_hint = 180.0;
    player.open(folder_.dir.filePath(name));
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), PlayerState::Ended, 5000);
    // Nothing was played, yet the position reads 180: in Ended it comes from the hint, and a
    // failed file looks the same as a finished one.
    QCOMPARE(player.current_position(), 180.0);
  }
};

QTEST_MAIN(TestFfplayPlayer)
#include "test_ffplay_player.moc"
