// Playing without ffplay: the question, declining it, and an installation through a fake
// package manager after which the track asked for starts; the Tools menu check.
#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include "audio_fixtures.h"
#include "core/foundation/paths.h"
#include "core/foundation/texts.h"
#include "core/playback/audio_dependency.h"
#include "playback_fixture.h"
#include "ui/ui_shell/popups.h"

using namespace sonvale;
using test::PlaybackFixture;

namespace {

test::AudioFiles audio;

}  // namespace

// Each test swaps the search path for a folder of small scripts, scripts the dialog answers, runs
// a command through the window and then checks the questions asked, the installer and the player.
class TestPlaybackInstall : public QObject {
  Q_OBJECT

  QByteArray saved_path_;
  QString ffplay_;
  QTemporaryDir bin_;

  // Only the fakes remain on the search path: ffplay (and ffmpeg) cannot be found.
  void hide_ffmpeg(const QString& manager_body) {
    test::write_script(bin_.filePath("pkexec"), "exec \"$@\"");
    test::write_script(bin_.filePath("apt-get"), manager_body);
    // The path is replaced, not extended, so the script bodies can use only shell built-ins and
    // absolute paths such as /bin/ln.
    qputenv("PATH", bin_.path().toUtf8());
  }

 private slots:
  void initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    audio.make();
    // Looked up while the real search path still holds, because the installation test links to
    // this absolute path after the path is replaced.
    ffplay_ = QStandardPaths::findExecutable("ffplay");
    QVERIFY(!ffplay_.isEmpty());
    saved_path_ = qgetenv("PATH");
  }
  // Qt Test runs this after each test function, even a failed one, so a fake search path never
  // reaches the next test.
  void cleanup() { qputenv("PATH", saved_path_); }

  void declining_plays_nothing() {
    PlaybackFixture f({{"c", "C three", audio.three_seconds, 3.1}});
    hide_ffmpeg("echo never >&2; exit 1");
    f.dialogs().answer_no();
    f.app().run_command(CommandId::play_selected);
    const auto questions = f.dialogs().asked(DialogKind::yes_no);
    QCOMPARE(questions.size(), std::size_t(1));
    QCOMPARE(questions[0].title, text("en", "ffplay_missing_title"));
    QCOMPARE(questions[0].text, text("en", "ffplay_missing"));
    QVERIFY(!f.app().playback().playing_record());
    QVERIFY(!f.playback().player());
    QVERIFY(!f.playback().installer().is_installing());
  }

  void installing_then_plays_the_track_asked_for() {
    PlaybackFixture f({{"c", "C three", audio.three_seconds, 3.1},
                       {"d", "D thirty", audio.thirty_seconds, 30.0}});
    // The manager "installs" ffplay into the working folder, where it is looked for first.
    hide_ffmpeg("echo Setting up ffmpeg; /bin/ln -s '" + ffplay_ + "' ./ffplay");
    f.dialogs().answer_yes();
    f.select("D thirty");
    // The spy has to exist before the command runs, or it could miss the signal.
    QSignalSpy finished(&f.playback().installer(), &AudioDependencyInstaller::install_finished);
    f.app().run_command(CommandId::play_middle_track);
    QVERIFY(!f.app().playback().playing_record());  // nothing starts before the installation
    QVERIFY(finished.wait(10000));
    // First emission, first argument: the success flag.
    QCOMPARE(finished.value(0).value(0).toBool(), true);
    QCOMPARE(f.dialogs().texts(DialogKind::info), QStringList{text("en", "ffmpeg_installed")});
    // The same request again: the same track, from its middle.
    QCOMPARE(f.playing_title(), QString("D thirty"));
    QVERIFY(f.playback().player()->is_running());
    // Half of 30.0 seconds is 15.0, and playing can only move the position on from there.
    QVERIFY(f.playback().player()->current_position() >= 15.0);
    QVERIFY(f.app().findChildren<ProgressPopup*>().isEmpty());

    // With ffplay now in place the check only informs; the count of one below is the question from
    // before the installation.
    f.app().run_command(CommandId::check_audio_dependency);
    QCOMPARE(f.dialogs().asked(DialogKind::info).back().title, QString("Sonvale"));
    QCOMPARE(f.dialogs().asked(DialogKind::yes_no).size(), std::size_t(1));
  }

  void failing_installation_reports_the_output() {
    PlaybackFixture f({{"c", "C three", audio.three_seconds, 3.1}});
    // The non-zero exit code makes the installation fail, and the echoed line must turn up in the
    // error dialog.
    hide_ffmpeg("echo 'E: Unable to locate package ffmpeg'; exit 100");
    f.dialogs().answer_yes();
    QSignalSpy finished(&f.playback().installer(), &AudioDependencyInstaller::install_finished);
    f.app().run_command(CommandId::check_audio_dependency);
    QVERIFY(finished.wait(10000));
    const auto errors = f.dialogs().asked(DialogKind::error);
    QCOMPARE(errors.size(), std::size_t(1));
    QCOMPARE(errors[0].title, QString("Sonvale"));
    QVERIFY(errors[0].text.contains("E: Unable to locate package ffmpeg"));
    QVERIFY(!f.app().playback().playing_record());
  }
};

QTEST_MAIN(TestPlaybackInstall)
#include "test_playback_install.moc"
