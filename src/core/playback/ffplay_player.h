#pragma once
// The player engine: one local file at a time, played whole by an ffplay process. ffplay is
// driven only by its command line, so position and end of track come from the engine's own
// clock, and every pause, seek and volume change ends the process and starts a new one.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "core/playback/ffplay_processes.h"

class QProcess;

namespace sonvale {

class FfplayAudioPlayer;

// Control facade: play, pause, stop and the read-write current position.
class FfplayControls {
 public:
  explicit FfplayControls(FfplayAudioPlayer& player) : player_(player) {}
  void play();
  void pause();
  void stop();
  double currentPosition() const;
  void setCurrentPosition(double seconds);  // seeks

 private:
  FfplayAudioPlayer& player_;
};

// Media facade: the open file's length (0 when unknown).
class FfplayMedia {
 public:
  explicit FfplayMedia(const FfplayAudioPlayer& player) : player_(player) {}
  double duration() const;

 private:
  const FfplayAudioPlayer& player_;
};

// Settings facade: the volume 0..100, heard at once while a track plays.
class FfplaySettings {
 public:
  explicit FfplaySettings(FfplayAudioPlayer& player) : player_(player) {}
  int volume() const { return volume_; }
  // Cut to a whole number and limited to 0..100; a value that is not a finite number is ignored.
  // While playing (not paused) the process restarts at the current position.
  void setVolume(double value);

 private:
  FfplayAudioPlayer& player_;
  int volume_ = 80;
};

enum class PlayerState { Empty, Stopped, Playing, Paused, Ended };

// Starts a prepared process (working folder and null-device streams already set). Tests
// replace it to record command lines or to run a stand-in program.
using ProcessStarter =
    std::function<void(QProcess& process, const QString& program, const QStringList& arguments)>;

class FfplayAudioPlayer : public QObject {
  Q_OBJECT

 public:
  explicit FfplayAudioPlayer(QObject* parent = nullptr);
  ~FfplayAudioPlayer() override;

  FfplayControls controls{*this};
  FfplayMedia currentMedia{*this};
  FfplaySettings settings{*this};
  // The track length the caller knows, written before opening a file.
  double duration_hint = 0.0;

  QString URL() const { return url_; }
  void setURL(const QString& path) { open(path); }
  void open(const QString& path);
  void close();
  void play();
  void pause();
  void stop();
  void seek(double seconds);
  void restart_at_current_position();
  double current_position() const;
  bool is_running() const;
  bool is_paused() const { return is_paused_; }
  double duration() const { return duration_; }
  PlayerState state() const;
  double base_position() const { return base_position_; }
  // The position limited to 0..duration (no upper limit while the duration is 0); NaN gives 0.
  double bounded(double seconds) const;

  // Test seams: how processes start, how ffplay is found, the monotonic clock in seconds.
  void set_process_starter(ProcessStarter starter);
  void set_ffplay_locator(std::function<QString()> locator);
  void set_clock(std::function<double()> clock);

 signals:
  // The process ended by itself: the file played to its end, or ffplay could not play it.
  void ended();
  // A process was started with this command line (program first).
  void process_started(const QStringList& command);

 private:
  void start_process(double position);
  void end_process();
  double now() const;

  QString url_;
  QString path_;
  bool has_path_ = false;
  bool is_paused_ = false;
  double duration_ = 0.0;
  double base_position_ = 0.0;
  double start_time_ = 0.0;
  QProcess* process_ = nullptr;
  ProcessStarter starter_;
  std::function<QString()> locate_ffplay_;
  std::function<double()> clock_;
};

}  // namespace sonvale
