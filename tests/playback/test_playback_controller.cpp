// The playback controller in a real main window with real ffplay (dummy audio driver): starting
// tracks, autoplay along the table, pause, seek, resume and volume, stop, errors, a catalog
// reload during playback, and opening the file. The order of next, back and middle over the
// playable rows is tested on the controller alone (test_playback_without_window.cpp).
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QUrl>
#include <QtTest>
#include <algorithm>
#include <cmath>

#include "audio_fixtures.h"
#include "core/foundation/paths.h"
#include "core/foundation/settings_store.h"
#include "core/playback/ffplay_processes.h"
#include "platform/platform.h"
#include "playback_fixture.h"
#include "ui/playback/tone_canvas.h"
#include "ui/ui_shell/popups.h"

using namespace sonvale;
using test::PlaybackFixture;
using test::TrackRow;

namespace {

// Made once in initTestCase, before any data function or test reads the paths.
test::AudioFiles audio;

// Looks at processes started by this program's own engine, so an ffplay of the user does not
// disturb the result.
bool no_own_ffplay_left() { return running_ffplay_process_ids().isEmpty(); }

}  // namespace

class TestPlaybackController : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void fmt_time_data();
  void fmt_time();
  void play_selected_or_first_row();
  void play_with_empty_table_does_nothing();
  void missing_file_shows_the_path_and_keeps_playing();
  void unplayable_file_ends_without_error();
  void player_error_is_shown_and_keeps_the_state();
  void relative_track_without_playable_rows();
  void autoplay_follows_the_table_when_a_track_ends();
  void autoplay_waits_a_second_after_a_start();
  void autoplay_on_keeps_the_playing_track();
  void autoplay_ends_when_the_next_track_cannot_start();
  void pause_seek_resume_and_volume_restart_at_the_position();
  void stop_ends_ffplay_and_autoplay();
  void closing_the_window_ends_ffplay();
  void catalog_reload_during_playback();
  void open_selected_file_data();
  void open_selected_file();
};

void TestPlaybackController::initTestCase() {
  // Sends the standard folders to Qt's test locations, away from the user's real settings and
  // data.
  QStandardPaths::setTestModeEnabled(true);
  audio.make();
}

void TestPlaybackController::fmt_time_data() {
  QTest::addColumn<double>("seconds");
  QTest::addColumn<QString>("text");
  QTest::newRow("cut, not rounded") << 59.9 << "00:59";
  // Minutes are not carried over into hours: 3661 = 61 * 60 + 1.
  QTest::newRow("over an hour") << 3661.0 << "61:01";
  QTest::newRow("negative") << -5.0 << "00:00";
  QTest::newRow("not a number") << std::nan("") << "00:00";
  QTest::newRow("ten minutes") << 600.0 << "10:00";
  // Two digits are the least, not the most: 6000 / 60 gives 100 minutes, shown in full.
  QTest::newRow("three digits of minutes") << 6000.0 << "100:00";
}

void TestPlaybackController::fmt_time() {
  QFETCH(double, seconds);
  QFETCH(QString, text);
  QCOMPARE(PlaybackController::_fmt_time(seconds), text);
}

void TestPlaybackController::play_selected_or_first_row() {
  PlaybackFixture f(test::standard_rows(audio));
  auto& app = f.app();
  f.player();
  // Nothing is selected yet, so the first row of the table is played.
  app.run_command(CommandId::play_selected);
  QCOMPARE(f.playing_title(), QString("A two"));
  QCOMPARE(f.commands->size(), 1);
  // The full command is compared: the default volume of 80, no -ss for a start at 0, and the file
  // as the last argument.
  QCOMPARE(f.commands->last(),
           (QStringList{"-hide_banner", "-loglevel", "error", "-nostats", "-nodisp", "-autoexit",
                        "-vn", "-volume", "80", audio.two_seconds}));
  QVERIFY(f.playback().player()->is_running());
  QCOMPARE(app.status_text(), QString("Playing full file: A two"));
  QCOMPARE(app.windowTitle(), QString("Sonvale - A two"));
  // Starting a track also selects its row, although nobody had selected it.
  QCOMPARE(app.table().selected_record(), f.row("A two"));
  QCOMPARE(app.widgets().pause_button->text(), QString("Pause"));
  QVERIFY(app.playback().play_started_at() > 0.0);

  f.select("D thirty");
  app.run_command(CommandId::play_selected);
  QCOMPARE(f.playing_title(), QString("D thirty"));
  QCOMPARE(f.commands->last().last(), audio.thirty_seconds);
  QCOMPARE(running_ffplay_process_ids().size(), 1);  // the first one was ended
  QVERIFY(f.dialogs().asked(DialogKind::error).empty());
}

void TestPlaybackController::play_with_empty_table_does_nothing() {
  PlaybackFixture f({});
  f.app().run_command(CommandId::play_selected);
  // The player object is still null, so the command ended before it needed one.
  QVERIFY(!f.playback().player());
  QVERIFY(!f.app().playback().playing_record());
}

void TestPlaybackController::missing_file_shows_the_path_and_keeps_playing() {
  PlaybackFixture f(test::standard_rows(audio));
  f.player();
  f.select("D thirty");
  f.app().run_command(CommandId::play_selected);
  // The second request comes while D thirty plays. The file is checked before the running player
  // is touched, otherwise the error would also end the music.
  f.select("B gone");
  f.app().run_command(CommandId::play_selected);
  const auto errors = f.dialogs().asked(DialogKind::error);
  QCOMPARE(errors.size(), std::size_t(1));
  QCOMPARE(errors[0].title, QString("Audio"));
  QCOMPARE(errors[0].text, "Local file missing:\n" + audio.missing());
  QCOMPARE(f.playing_title(), QString("D thirty"));
  QVERIFY(f.playback().player()->is_running());
  // The missing file never got as far as an ffplay command line.
  QCOMPARE(f.commands->size(), 1);
}

void TestPlaybackController::unplayable_file_ends_without_error() {
  PlaybackFixture f({{"u", "Broken", audio.unplayable, 5.0}});
  f.player();
  f.app().run_command(CommandId::play_selected);
  QCOMPARE(f.playing_title(), QString("Broken"));
  QTRY_COMPARE_WITH_TIMEOUT(f.playback().player()->state(), PlayerState::Ended, 5000);
  // The regular ticks are not running in this test, so one is run by hand to refresh the label.
  f.app().run_command(CommandId::_player_tick);
  // The engine only knows the duration it was told: the end reads as that duration.
  QCOMPARE(f.app().widgets().position_label->text(), QString("Position: 00:05 / 00:05"));
  QVERIFY(f.dialogs().asked(DialogKind::error).empty());
}

void TestPlaybackController::player_error_is_shown_and_keeps_the_state() {
  PlaybackFixture f(test::standard_rows(audio));
  auto& app = f.app();
  f.select("D thirty");
  app.run_command(CommandId::play_selected);
  // The system refuses to start this "ffplay": not an executable.
  f.player().set_ffplay_locator([] { return audio.unplayable; });
  // A file that exists but is not a program passes the lookup and fails at the start itself.
  f.select("C three");
  app.run_command(CommandId::play_selected);
  const auto errors = f.dialogs().asked(DialogKind::error);
  QCOMPARE(errors.size(), std::size_t(1));
  QCOMPARE(errors[0].title, QString("Audio"));
  QVERIFY(!errors[0].text.isEmpty());
  // The playing record changes only after a successful start, so title and record still belong to
  // the earlier track.
  QCOMPARE(f.playing_title(), QString("D thirty"));
  // The loading popup has to be closed on the error path as well, or it would stay on the screen.
  QVERIFY(app.findChildren<LoadingPopup*>().isEmpty());
}

void TestPlaybackController::relative_track_without_playable_rows() {
  PlaybackFixture f({{"x", "X gone", audio.missing(), 3.0}, {"y", "Y gone", audio.missing(), 3.0}});
  // Kept for the comparison below: a search that finds no playable row must not leave a message in
  // the status line either.
  const QString before = f.app().status_text();
  f.app().run_command(CommandId::play_next_track);
  f.app().run_command(CommandId::play_previous_track);
  QVERIFY(!f.app().playback().playing_record());
  QCOMPARE(f.app().status_text(), before);
  QVERIFY(f.dialogs().asked(DialogKind::error).empty());
}

void TestPlaybackController::autoplay_follows_the_table_when_a_track_ends() {
  PlaybackFixture f(test::standard_rows(audio));
  auto& app = f.app();
  f.player();
  // Autoplay moves on from the ticks, so without them the end of a track would go unnoticed.
  f.start_ticks();
  // With nothing playing, switching autoplay on starts the first playable row.
  app.run_command(CommandId::toggle_autoplay);
  QVERIFY(app.playback().autoplay_enabled());
  QCOMPARE(app.widgets().autoplay_button->text(), QString("Autoplay off"));
  QCOMPARE(f.playing_title(), QString("A two"));
  // Four of the six rows have a file.
  QVERIFY(f.dialogs().texts(DialogKind::status).contains("Autoplay follows the table: 4 tracks."));
  QElapsedTimer clock;
  clock.start();
  // The 2-second file ends by itself; the row without a file is skipped.
  QTRY_COMPARE_WITH_TIMEOUT(f.playing_title(), QString("C three"), 6000);
  // The clock was started after the track, and still the whole file was heard before the change.
  QVERIFY2(clock.elapsed() >= 2000, qPrintable(QString::number(clock.elapsed())));
  QCOMPARE(app.status_text(), QString("Next track: C three"));
  QCOMPARE(app.table().selected_record(), f.row("C three"));
  // One start for each track played; the row without a file caused none.
  QCOMPARE(f.commands->size(), 2);
}

void TestPlaybackController::autoplay_waits_a_second_after_a_start() {
  PlaybackFixture f(
      {{"u", "A broken", audio.unplayable, 5.0}, {"c", "B three", audio.three_seconds, 3.1}});
  auto& app = f.app();
  f.player();
  f.start_ticks();
  QElapsedTimer clock;
  clock.start();
  // Switching on starts the broken file, whose process ends almost at once. The clock already runs
  // at this point, so the time measured below covers the whole wait.
  app.run_command(CommandId::toggle_autoplay);
  QCOMPARE(f.playing_title(), QString("A broken"));
  // ffplay gives up on the file at once; autoplay still lets the first second pass.
  QTRY_COMPARE_WITH_TIMEOUT(f.playing_title(), QString("B three"), 4000);
  QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
}

// ffplay gone (or refused by the system) when autoplay moves on: one box, and autoplay is off,
// so no tick schedules another start and another box.
void TestPlaybackController::autoplay_ends_when_the_next_track_cannot_start() {
  PlaybackFixture f(
      {{"a", "A two", audio.two_seconds, 2.0}, {"b", "B three", audio.three_seconds, 3.1}});
  auto& app = f.app();
  // The starter is kept inside the player, which lives longer than this local variable; sharing
  // ownership keeps the counter valid for as long as the starter exists.
  auto starts = std::make_shared<int>(0);
  f.player().set_process_starter(
      [starts](QProcess& process, const QString& program, const QStringList& args) {
        // The count goes up before the comparison: start 1 runs the real program, and start 2 and
        // later get a path that does not exist, which the system refuses.
        process.start(++*starts == 1 ? program : QStringLiteral("/nonexistent/ffplay"), args);
      });
  f.start_ticks();
  app.run_command(CommandId::toggle_autoplay);
  QCOMPARE(f.playing_title(), QString("A two"));
  QTRY_COMPARE_WITH_TIMEOUT(int(f.dialogs().asked(DialogKind::error).size()), 1, 10000);
  QVERIFY(!app.playback().autoplay_enabled());
  QCOMPARE(app.widgets().autoplay_button->text(), QString("Autoplay"));
  // One good start and one refused one.
  QCOMPARE(*starts, 2);
  // The ticks go on; nothing starts again and no second box comes.
  QTest::qWait(2500);
  // The wait is longer than the second autoplay lets pass after a start, so a repeated attempt
  // would have shown up by now.
  QCOMPARE(int(f.dialogs().asked(DialogKind::error).size()), 1);
  QCOMPARE(*starts, 2);
}

void TestPlaybackController::autoplay_on_keeps_the_playing_track() {
  PlaybackFixture f(test::standard_rows(audio));
  auto& app = f.app();
  f.player();
  f.select("D thirty");
  app.run_command(CommandId::play_selected);
  // Another row is selected on purpose: with a track playing, autoplay must neither start this row
  // nor leave the selection on it.
  f.select("A two");
  app.run_command(CommandId::toggle_autoplay);
  QCOMPARE(f.playing_title(), QString("D thirty"));
  QCOMPARE(f.commands->size(), 1);
  QCOMPARE(app.table().selected_record(), f.row("D thirty"));
  // Pausing during autoplay is never taken for the end of the track.
  app.run_command(CommandId::pause_resume_audio);
  f.start_ticks();
  // Longer than the one second autoplay waits after a start, so a pause mistaken for an end would
  // have moved on to the next track.
  QTest::qWait(1600);
  QCOMPARE(f.playing_title(), QString("D thirty"));
  QVERIFY(!app.playback().autoplay_advance_pending());
  app.run_command(CommandId::toggle_autoplay);
  QVERIFY(!app.playback().autoplay_enabled());
  QCOMPARE(app.widgets().autoplay_button->text(), QString("Autoplay"));
  // This text belongs to switching off by hand; ending autoplay through Stop does not give it.
  QCOMPARE(app.status_text(), QString("Autoplay stopped."));
}

void TestPlaybackController::pause_seek_resume_and_volume_restart_at_the_position() {
  PlaybackFixture f(test::standard_rows(audio));
  auto& app = f.app();
  FfplayAudioPlayer& player = f.player();
  f.select("D thirty");
  app.run_command(CommandId::play_selected);
  QTest::qWait(600);

  app.run_command(CommandId::pause_resume_audio);
  QVERIFY(app.playback().is_paused());
  QCOMPARE(app.widgets().pause_button->text(), QString("Resume"));
  QCOMPARE(app.status_text(), QString("Playback paused"));
  QVERIFY(!player.is_running());
  const double paused_at = player.current_position();
  // Some time is lost or gained around the 600 ms wait, so a range is checked instead of one
  // value.
  QVERIFY2(paused_at >= 0.5 && paused_at < 2.0, qPrintable(QString::number(paused_at)));

  // While paused, seeking and the volume only change what the next start uses.
  f.playback().seek_audio(12.3456);
  // The display cuts to whole seconds, while the player keeps the exact 12.3456 for the next
  // start.
  QCOMPARE(app.status_text(), QString("Position set: 00:12"));
  app.widgets().volume_slider->setValue(55);
  // Writes the pending change to the file now, so that the next line does not read an older state.
  QVERIFY(app.session().settings().flush());
  QCOMPARE(load_settings(paths()->SETTINGS_PATH)["volume"].GetInt(), 55);
  QCOMPARE(f.commands->size(), 1);
  QVERIFY(!player.is_running());
  QVERIFY(app.playback().is_paused());

  app.run_command(CommandId::pause_resume_audio);
  QVERIFY(!app.playback().is_paused());
  QCOMPARE(app.widgets().pause_button->text(), QString("Pause"));
  QCOMPARE(f.commands->size(), 2);
  QCOMPARE(test::argument_after(f.commands->last(), "-volume"), QString("55"));
  // Both changes made during the pause arrive in this single start, with the position rounded to
  // 12.346.
  QCOMPARE(test::argument_after(f.commands->last(), "-ss"), QString("12.346"));
  QVERIFY(player.is_running());

  // While playing, a volume change restarts at the current position with the new volume.
  QTest::qWait(300);
  app.widgets().volume_slider->setValue(40);
  QCOMPARE(f.commands->size(), 3);
  QCOMPARE(test::argument_after(f.commands->last(), "-volume"), QString("40"));
  // Expected is about 12.35 plus the 300 ms waited; the upper bound leaves room for a slow
  // machine.
  const double restarted_at = test::argument_after(f.commands->last(), "-ss").toDouble();
  QVERIFY2(restarted_at > 12.5 && restarted_at < 14.5, qPrintable(QString::number(restarted_at)));

  // A seek while playing restarts there at once.
  f.playback().seek_audio(20.0);
  // Four starts in all: play, resume, volume change and seek.
  QCOMPARE(f.commands->size(), 4);
  QCOMPARE(test::argument_after(f.commands->last(), "-ss"), QString("20.000"));
  QVERIFY(player.is_running());
  // Every restart has ended its predecessor, so two tracks are not heard at the same time.
  QCOMPARE(running_ffplay_process_ids().size(), 1);
}

void TestPlaybackController::stop_ends_ffplay_and_autoplay() {
  PlaybackFixture f(test::standard_rows(audio));
  auto& app = f.app();
  FfplayAudioPlayer& player = f.player();
  // Nothing was playing, so this also starts the first track and gives Stop both a process and
  // autoplay to end.
  app.run_command(CommandId::toggle_autoplay);
  QVERIFY(player.is_running());
  app.run_command(CommandId::stop_audio);
  // No waiting here: the process must be gone when the command returns.
  QVERIFY(no_own_ffplay_left());
  QVERIFY(!app.playback().autoplay_enabled());
  QCOMPARE(app.widgets().autoplay_button->text(), QString("Autoplay"));
  QVERIFY(!app.playback().playing_record());
  // 0.0 is the value for no running start; after a start it is above 0.
  QCOMPARE(app.playback().play_started_at(), 0.0);
  QCOMPARE(app.widgets().position_slider->value(), 0);
  QCOMPARE(app.windowTitle(), QString("Sonvale"));
  QCOMPARE(app.widgets().current_file_label->text(), QString("-"));
  QCOMPARE(app.status_text(), QString("Playback stopped"));
  // Stopping is not autoplay being switched off by hand.
  QVERIFY(!f.dialogs().texts(DialogKind::status).contains("Autoplay stopped."));

  // The file stays open: a seek after the stop plays it again from there.
  f.playback().seek_audio(1.0);
  // The playing record was cleared, but the player itself kept the file and can start it.
  QVERIFY(player.is_running());
  QCOMPARE(test::argument_after(f.commands->last(), "-ss"), QString("1.000"));
}

void TestPlaybackController::closing_the_window_ends_ffplay() {
  PlaybackFixture f(test::standard_rows(audio));
  f.player();
  f.select("D thirty");
  f.app().run_command(CommandId::play_selected);
  // value(0) gives 0 for an empty list instead of failing, and the next line turns that into a
  // clear test failure.
  const qint64 pid = running_ffplay_process_ids().value(0);
  QVERIFY(pid > 0);
  // Changed right before closing and not flushed by the test, so the value reaches the file only
  // if closing writes it.
  f.app().widgets().volume_slider->setValue(33);
  f.app().close_app();
  // Closing does not return before the process has ended.
  QVERIFY(!test::process_alive(pid));
  QCOMPARE(load_settings(paths()->SETTINGS_PATH)["volume"].GetInt(), 33);
  f.fixture.app.release();  // close_app hands the window to the event loop for deletion
  // Gives the event loop a turn, so the window is deleted while the fixture still exists.
  QTest::qWait(0);
}

void TestPlaybackController::catalog_reload_during_playback() {
  PlaybackFixture f(test::standard_rows(audio));
  auto& app = f.app();
  f.player();
  f.select("C three");
  app.run_command(CommandId::play_selected);
  app.load_records();
  // The playing record is the reloaded catalog's entry, not the freed one.
  QVERIFY(std::find(app.session().records().begin(), app.session().records().end(),
                    app.playback().playing_record()) != app.session().records().end());
  // The record was found again in the new catalog, so playback was not interrupted by the reload.
  QCOMPARE(f.playing_title(), QString("C three"));
  app.run_command(CommandId::_player_tick);
  // The next row is looked up from the reloaded record: after C three comes D thirty.
  app.run_command(CommandId::play_next_track);
  QCOMPARE(f.playing_title(), QString("D thirty"));

  // A track that left the catalog stays known by its copy until the next start.
  std::vector<TrackRow> rows = test::standard_rows(audio);
  // Index 3 is D thirty, the track playing at this moment.
  rows.erase(rows.begin() + 3);
  test::write_file(paths()->JSON_PATH, test::catalog_of(rows));
  app.load_records();
  QVERIFY(app.playback().playing_record());
  // Reaching end() means that the record is not in the catalog and must be the controller's own
  // copy.
  QVERIFY(std::find(app.session().records().begin(), app.session().records().end(),
                    app.playback().playing_record()) == app.session().records().end());
  QCOMPARE(f.playing_title(), QString("D thirty"));
  app.run_command(CommandId::_player_tick);
  app.widgets().tone_canvas->grab();  // paints the synthetic levels of the copy
  app.run_command(CommandId::play_next_track);
  // The playing track has no row any more, so there is no place to continue from and the first
  // playable row is taken.
  QCOMPARE(f.playing_title(), QString("A two"));
}

void TestPlaybackController::open_selected_file_data() {
  QTest::addColumn<QString>("selected");
  QTest::addColumn<bool>("opener_succeeds");
  QTest::addColumn<QString>("kind");  // the box shown, or "status"
  QTest::addColumn<QString>("text");
  // An empty title means that the test selects no row at all.
  QTest::newRow("nothing") << "" << true << "info"
                           << "Select or play a track first.";
  QTest::newRow("missing file") << "B gone" << true << "error"
                                << "Local file not found:\n" + audio.missing();
  QTest::newRow("opened") << "C three" << true << "status"
                          << "Opened local file: " + audio.three_seconds;
  QTest::newRow("no application") << "C three" << false << "error"
                                  << "No application opened the file: " + audio.three_seconds;
}

void TestPlaybackController::open_selected_file() {
  QFETCH(QString, selected);
  QFETCH(bool, opener_succeeds);
  QFETCH(QString, kind);
  QFETCH(QString, text);
  PlaybackFixture f(test::standard_rows(audio));
  QStringList opened;
  // The opener is global and holds local variables by reference, so it must not stay in place
  // after this function returns.
  platform::set_url_opener([&](const QString& url) {
    opened << url;
    return opener_succeeds;
  });
  if (!selected.isEmpty()) f.select(selected);
  f.app().run_command(CommandId::open_selected_file);
  // Taken out before the first check, because a failing QCOMPARE leaves the function at once.
  platform::set_url_opener(nullptr);
  if (kind == "status") {
    QCOMPARE(f.app().status_text(), text);
    // The opener receives a file URL and not a plain path, and it is called exactly once.
    QCOMPARE(opened, QStringList{QUrl::fromLocalFile(audio.three_seconds).toString()});
    return;
  }
  const auto boxes = f.dialogs().asked(kind == "info" ? DialogKind::info : DialogKind::error);
  QCOMPARE(boxes.size(), std::size_t(1));
  QCOMPARE(boxes[0].title, QString("Open local file"));
  QCOMPARE(boxes[0].text, text);
}

QTEST_MAIN(TestPlaybackController)
#include "test_playback_controller.moc"
