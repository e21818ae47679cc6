#pragma once
// The main window on a catalog of real ffmpeg-made tracks, for the playback controller tests:
// rows in a known table order, the commands the player starts, and a 250 ms tick like the
// window's own timer.

#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "app_fixture.h"
#include "core/playback/ffplay_player.h"
#include "ui/playback/playback_controller.h"

namespace sonvale::test {

struct TrackRow {
  QString id;
  QString title;
  QString path;  // absolute; a path that does not exist makes a row without a file
  std::optional<double> duration;
};

QByteArray catalog_of(const std::vector<TrackRow>& rows);
QByteArray english_settings();

// Real audio made once per test executable.
struct AudioFiles {
  QTemporaryDir dir;
  QString two_seconds;     // 2 s tone
  QString three_seconds;   // 3.1 s tone
  QString thirty_seconds;  // 30 s tone
  QString silence;         // 3 s of silence
  QString unplayable;      // bytes no decoder accepts
  QString long_track;      // 1000 s, beyond the band analysis limit
  QString missing() const { return dir.filePath("missing/nothing.ogg"); }
  void make(bool with_long_track = false);
};

// Rows in table (title) order: A, B (no file), C, D, E (no duration), F (no file).
std::vector<TrackRow> standard_rows(const AudioFiles& audio);

struct PlaybackFixture {
  explicit PlaybackFixture(const std::vector<TrackRow>& rows);
  ~PlaybackFixture();

  MusicLibraryApp& app() { return *fixture.app; }
  PlaybackController& playback() { return fixture.app->playback(); }
  ScriptedDialogs& dialogs() { return *fixture.dialogs; }
  // The player, made now if needed, with every command line it starts recorded (and run).
  FfplayAudioPlayer& player();
  Record* row(const QString& title) const;
  void select(const QString& title);
  QString playing_title() const;
  void start_ticks();

  AppFixture fixture;
  std::shared_ptr<QList<QStringList>> commands = std::make_shared<QList<QStringList>>();
  QTimer ticks;
};

// The value after `flag` in an ffplay argument list, empty when the flag is absent.
QString argument_after(const QStringList& arguments, const QString& flag);

}  // namespace sonvale::test
