// The playback controller without a window: a plain session on a catalog of real ffmpeg-made
// tracks, scripted dialogs, a list standing in for the table and plain fields standing in for
// the player bar; real ffplay plays (dummy audio driver). Next, back and middle over the
// playable rows, autoplay stepping along them, the pause and autoplay labels, the tick's
// position text, seeking from the slider's value, a reload keeping what plays, and the real
// player bar's labels in both languages.
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <memory>

#include "audio_fixtures.h"
#include "controller_parts.h"
#include "core/catalog/catalog_store.h"
#include "core/foundation/paths.h"
#include "core/foundation/settings_store.h"
#include "core/foundation/texts.h"
#include "core/playback/ffplay_player.h"
#include "playback_fixture.h"
#include "test_support.h"
#include "ui/playback/playback_controller.h"
#include "ui/playback/player_bar.h"

using namespace sonvale;
using test::TrackRow;

namespace {

test::AudioFiles audio;

constexpr int kWaitMs = 20000;  // a busy machine

QString title_of(const Record* record) {
  return record ? QString::fromStdString(record_value(*record, "title")) : QString();
}

// The player bar as fields.
struct FieldsView : PlayerView {
  int volume_value = 80;
  int position_value = 0;
  int position_end = 100;
  QString position_text;
  QString pause_label;
  QString autoplay_label;
  int repaints = 0;
  QString current_file;  // the title shown, "-" for nothing
  int loading_shown = 0;
  bool loading_open = false;
  int volume() const override { return volume_value; }
  int position() const override { return position_value; }
  void show_position(int seconds) override { position_value = seconds; }
  void set_position_end(int seconds) override { position_end = seconds; }
  void show_position_text(const QString& text) override { position_text = text; }
  void set_pause_label(const QString& text) override { pause_label = text; }
  void set_autoplay_label(const QString& text) override { autoplay_label = text; }
  void repaint_levels() override { ++repaints; }
  void show_current_file(const Record* record, const QString&) override {
    current_file = record ? title_of(record) : QString("-");
  }
  void show_loading() override {
    ++loading_shown;
    loading_open = true;
  }
  void close_loading() override { loading_open = false; }
  void show_progress(const QString&) override {}
  void close_progress() override {}
};

struct Fixture : test::ControllerParts {
  test::WorkingFolder folder;
  FieldsView bar;
  std::unique_ptr<PlaybackController> playback;
  std::shared_ptr<QList<QStringList>> starts = std::make_shared<QList<QStringList>>();
  QTimer ticks;

  explicit Fixture(const std::vector<TrackRow>& rows) {
    folder.write_catalog(test::catalog_of(rows));
    configure_paths(folder.root());
    session.set_language_choice("en");
    adopt_catalog();
    playback = std::make_unique<PlaybackController>(context(), bar);
    ticks.setInterval(250);
    QObject::connect(&ticks, &QTimer::timeout, [this] { commands.run(CommandId::_player_tick); });
  }
  ~Fixture() {
    ticks.stop();
    playback->stop_audio();
  }
  // Reads the catalog file again, as a reload does; the list shows the new records.
  void adopt_catalog() {
    CatalogLoad load = load_catalog(paths()->JSON_PATH);
    view.selected.clear();
    view.visible.clear();
    session.adopt_catalog(std::move(load.catalog), CurationStore{});
    session.record_keys().prepare(session.records());
    view.visible = session.records();
  }
  // The player, with every command line it starts recorded (and run).
  FfplayAudioPlayer& player() {
    FfplayAudioPlayer* p = playback->ensure_player();
    p->set_process_starter(
        [list = starts](QProcess& process, const QString& program, const QStringList& args) {
          list->append(args);
          process.start(program, args);
        });
    return *p;
  }
  Record* row(const QString& title) const {
    for (Record* r : view.visible)
      if (title_of(r) == title) return r;
    qFatal("no row %s", qPrintable(title));
  }
  void select(const QString& title) { view.selected = {row(title)}; }
  QString playing_title() const { return title_of(playback->playing_record()); }
  QString selected_title() const {
    return view.selected.empty() ? QString() : title_of(view.selected.front());
  }
};

}  // namespace

class TestPlaybackWithoutWindow : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void play_shows_the_track_in_the_view();
  void relative_track_wraps_over_playable_rows_data();
  void relative_track_wraps_over_playable_rows();
  void middle_starts_at_half_the_duration_data();
  void middle_starts_at_half_the_duration();
  void autoplay_steps_over_the_playable_rows();
  void pause_labels_and_the_tick_position_text();
  void a_held_slider_seeks_to_its_value_on_release();
  void reload_keeps_what_plays();
  void player_bar_relabels_in_the_other_language_data();
  void player_bar_relabels_in_the_other_language();
};

void TestPlaybackWithoutWindow::initTestCase() {
  QStandardPaths::setTestModeEnabled(true);
  audio.make();
}

void TestPlaybackWithoutWindow::play_shows_the_track_in_the_view() {
  Fixture f(test::standard_rows(audio));
  f.player();
  QVERIFY(f.commands.is_built(CommandId::play_selected));
  f.commands.run(CommandId::play_selected);
  QCOMPARE(f.playing_title(), QString("A two"));
  QCOMPARE(f.selected_title(), QString("A two"));
  QCOMPARE(f.bar.current_file, QString("A two"));
  QCOMPARE(f.bar.pause_label, QString("Pause"));
  QCOMPARE(f.bar.loading_shown, 1);
  QVERIFY(!f.bar.loading_open);
  QCOMPARE(f.statuses.last(), QString("Playing full file: A two"));
  QCOMPARE(test::argument_after(f.starts->last(), "-volume"), QString("80"));

  // The volume comes from the view and is kept in the settings.
  f.bar.volume_value = 35;
  f.playback->set_volume();
  QCOMPARE(test::argument_after(f.starts->last(), "-volume"), QString("35"));
  QCOMPARE(f.session.settings().number(settings_keys::volume), std::optional<double>(35));

  f.commands.run(CommandId::stop_audio);
  QVERIFY(!f.playback->playing_record());
  QCOMPARE(f.bar.current_file, QString("-"));
  QCOMPARE(f.bar.position_value, 0);
  QCOMPARE(f.statuses.last(), QString("Playback stopped"));
}

void TestPlaybackWithoutWindow::relative_track_wraps_over_playable_rows_data() {
  QTest::addColumn<QString>("playing");   // played first (empty: nothing)
  QTest::addColumn<QString>("selected");  // selected afterwards (empty: nothing)
  QTest::addColumn<int>("direction");
  QTest::addColumn<QString>("expected");
  QTest::newRow("nothing: next is the first row") << ""
                                                  << "" << 1 << "A two";
  // The start index -1 makes back begin at the second-last row.
  QTest::newRow("nothing: back starts before the end") << ""
                                                       << "" << -1 << "E unknown";
  QTest::newRow("next skips a row without a file") << ""
                                                   << "A two" << 1 << "C three";
  QTest::newRow("next wraps past the end") << ""
                                           << "E unknown" << 1 << "A two";
  QTest::newRow("back wraps past the start") << ""
                                             << "A two" << -1 << "E unknown";
  QTest::newRow("the playing row wins over the selection") << "C three"
                                                           << "A two" << 1 << "D thirty";
  QTest::newRow("back from the playing row") << "D thirty"
                                             << "" << -1 << "C three";
}

void TestPlaybackWithoutWindow::relative_track_wraps_over_playable_rows() {
  QFETCH(QString, playing);
  QFETCH(QString, selected);
  QFETCH(int, direction);
  QFETCH(QString, expected);
  Fixture f(test::standard_rows(audio));
  f.player();
  if (!playing.isEmpty()) {
    f.select(playing);
    f.commands.run(CommandId::play_selected);
  }
  f.view.selected.clear();
  if (!selected.isEmpty()) f.select(selected);
  f.commands.run(direction > 0 ? CommandId::play_next_track : CommandId::play_previous_track);
  QCOMPARE(f.playing_title(), expected);
  QCOMPARE(f.statuses.last(), (direction > 0 ? "Next track: " : "Previous track: ") + expected);
  QCOMPARE(f.selected_title(), expected);
}

void TestPlaybackWithoutWindow::middle_starts_at_half_the_duration_data() {
  QTest::addColumn<QString>("selected");
  QTest::addColumn<QString>("start");  // the -ss value, empty for none
  QTest::newRow("3.1 seconds") << "C three"
                               << "1.550";
  QTest::newRow("thirty seconds") << "D thirty"
                                  << "15.000";
  QTest::newRow("no duration starts at 0") << "E unknown"
                                           << "";
  QTest::newRow("nothing selected: the first row") << ""
                                                   << "1.000";
}

void TestPlaybackWithoutWindow::middle_starts_at_half_the_duration() {
  QFETCH(QString, selected);
  QFETCH(QString, start);
  Fixture f(test::standard_rows(audio));
  f.player();
  if (!selected.isEmpty()) f.select(selected);
  f.commands.run(CommandId::play_middle_track);
  QCOMPARE(f.starts->size(), 1);
  QCOMPARE(test::argument_after(f.starts->last(), "-ss"), start);
  const QString title = selected.isEmpty() ? QString("A two") : selected;
  QCOMPARE(f.statuses.last(), "Started from the middle: " + title);
}

// Two short tracks with a row without a file between them: autoplay plays one after the other,
// skips the row and wraps to the first again.
void TestPlaybackWithoutWindow::autoplay_steps_over_the_playable_rows() {
  Fixture f({{"a", "A two", audio.two_seconds, 2.0},
             {"b", "B gone", audio.missing(), 5.0},
             {"c", "C two", audio.two_seconds, 2.0}});
  f.player();
  f.ticks.start();
  f.commands.run(CommandId::toggle_autoplay);
  QVERIFY(f.playback->autoplay_enabled());
  QCOMPARE(f.bar.autoplay_label, QString("Autoplay off"));
  QVERIFY(f.statuses.contains("Autoplay follows the table: 2 tracks."));
  QCOMPARE(f.playing_title(), QString("A two"));
  QTRY_COMPARE_WITH_TIMEOUT(f.playing_title(), QString("C two"), kWaitMs);
  QCOMPARE(f.selected_title(), QString("C two"));
  QCOMPARE(f.statuses.last(), QString("Next track: C two"));
  QTRY_COMPARE_WITH_TIMEOUT(f.starts->size(), 3, kWaitMs);
  QCOMPARE(f.playing_title(), QString("A two"));
  QCOMPARE(f.starts->at(1).last(), audio.two_seconds);

  f.commands.run(CommandId::toggle_autoplay);
  QVERIFY(!f.playback->autoplay_enabled());
  QCOMPARE(f.bar.autoplay_label, QString("Autoplay"));
  QCOMPARE(f.statuses.last(), QString("Autoplay stopped."));
}

void TestPlaybackWithoutWindow::pause_labels_and_the_tick_position_text() {
  Fixture f(test::standard_rows(audio));
  f.commands.run(CommandId::_player_tick);
  QCOMPARE(f.bar.position_text, QString("Position: 00:00 / 00:00"));  // nothing played yet

  FfplayAudioPlayer& player = f.player();
  f.select("D thirty");
  f.commands.run(CommandId::play_selected);
  f.commands.run(CommandId::pause_resume_audio);
  QVERIFY(f.playback->is_paused());
  QCOMPARE(f.bar.pause_label, QString("Resume"));
  QCOMPARE(f.statuses.last(), QString("Playback paused"));
  // Paused, the position is where the seek put it, whatever the clock does.
  f.playback->seek_audio(12.3456);
  QVERIFY(!player.is_running());
  const int repaints = f.bar.repaints;
  f.commands.run(CommandId::_player_tick);
  QCOMPARE(f.bar.position_text, QString("Position: 00:12 / 00:30"));
  QCOMPARE(f.bar.position_value, 12);
  QCOMPARE(f.bar.position_end, 30);
  QCOMPARE(f.bar.repaints, repaints + 1);

  f.commands.run(CommandId::pause_resume_audio);
  QVERIFY(!f.playback->is_paused());
  QCOMPARE(f.bar.pause_label, QString("Pause"));
  QCOMPARE(test::argument_after(f.starts->last(), "-ss"), QString("12.346"));
}

// A key held on the slider: the tick leaves the slider and its text alone, and the release seeks
// to the value the slider shows.
void TestPlaybackWithoutWindow::a_held_slider_seeks_to_its_value_on_release() {
  Fixture f({{"d", "D thirty", audio.thirty_seconds, 30.0}});
  f.player();
  f.commands.run(CommandId::play_selected);
  f.commands.run(CommandId::_player_tick);
  f.playback->_hold_seek();
  QVERIFY(f.playback->seeking());
  f.bar.position_value = 20;
  f.bar.position_text = "held";
  f.commands.run(CommandId::_player_tick);
  QCOMPARE(f.bar.position_value, 20);
  QCOMPARE(f.bar.position_text, QString("held"));
  f.playback->seek_audio();
  QVERIFY(!f.playback->seeking());
  QCOMPARE(test::argument_after(f.starts->last(), "-ss"), QString("20.000"));
  QCOMPARE(f.statuses.last(), QString("Position set: 00:20"));
}

void TestPlaybackWithoutWindow::reload_keeps_what_plays() {
  Fixture f(test::standard_rows(audio));
  f.player();
  f.select("C three");
  f.commands.run(CommandId::play_selected);
  f.adopt_catalog();
  // The playing record is the new catalog's entry, not the freed one.
  const auto& records = f.session.records();
  QVERIFY(std::find(records.begin(), records.end(), f.playback->playing_record()) != records.end());
  QCOMPARE(f.playing_title(), QString("C three"));
  f.commands.run(CommandId::play_next_track);
  QCOMPARE(f.playing_title(), QString("D thirty"));

  // A track that left the catalog stays known by its copy; next starts from the top.
  std::vector<TrackRow> rows = test::standard_rows(audio);
  rows.erase(rows.begin() + 3);
  test::write_file(paths()->JSON_PATH, test::catalog_of(rows));
  f.adopt_catalog();
  QCOMPARE(f.playing_title(), QString("D thirty"));
  QVERIFY(std::find(f.session.records().begin(), f.session.records().end(),
                    f.playback->playing_record()) == f.session.records().end());
  f.commands.run(CommandId::_player_tick);
  f.commands.run(CommandId::play_next_track);
  QCOMPARE(f.playing_title(), QString("A two"));
}

void TestPlaybackWithoutWindow::player_bar_relabels_in_the_other_language_data() {
  QTest::addColumn<QString>("first");
  QTest::addColumn<QString>("other");
  QTest::newRow("en to de") << "en"
                            << "de";
  QTest::newRow("de to en") << "de"
                            << "en";
}

// The real bar over the controller: the sliders' names, the position text and the toolbar
// buttons it labels follow a switch of the language; a move of its volume slider reaches the
// settings.
void TestPlaybackWithoutWindow::player_bar_relabels_in_the_other_language() {
  QFETCH(QString, first);
  QFETCH(QString, other);
  test::WorkingFolder folder;
  folder.write_catalog(test::catalog_of({}));
  configure_paths(folder.root());
  Session session;
  session.set_language_choice(first);
  ScriptedDialogs dialogs;
  CommandRegistry commands;
  JobQueue jobs;
  test::ListView view;
  QPushButton pause, autoplay;
  QStringList current;
  PlayerBar bar(
      session, {&pause, &autoplay},
      {[&](const Record* r, const QString&) { current << (r ? title_of(r) : "-"); }, {}, {}});
  std::unique_ptr<PlaybackController> playback(
      install_playback({session, dialogs, commands, jobs, view, nullptr}, bar));
  QCOMPARE(bar.volume_label()->text(), text(first, "volume"));
  QCOMPARE(bar.volume_slider()->accessibleName(), text(first, "volume"));
  QCOMPARE(bar.position_slider()->accessibleName(), text(first, "position"));
  QCOMPARE(bar.position_label()->text(), text(first, "position") + ": 00:00 / 00:00");
  QCOMPARE(bar.volume_slider()->value(), 80);

  session.set_language_choice(other);
  QCOMPARE(bar.volume_label()->text(), text(first, "volume"));  // built once, as the window was
  QCOMPARE(bar.volume_slider()->accessibleName(), text(other, "volume"));
  QCOMPARE(bar.position_slider()->accessibleName(), text(other, "position"));
  QCOMPARE(bar.position_label()->text(), text(other, "position") + ": 00:00 / 00:00");
  QCOMPARE(pause.text(), text(other, "pause"));
  QCOMPARE(autoplay.text(), text(other, "autoplay"));

  bar.volume_slider()->setValue(42);
  QCOMPARE(session.settings().number(settings_keys::volume), std::optional<double>(42));
  playback->stop_audio();
  QCOMPARE(current, QStringList{"-"});
}

QTEST_MAIN(TestPlaybackWithoutWindow)
#include "test_playback_without_window.moc"
