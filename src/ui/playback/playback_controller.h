#pragma once
// The playback controller of the main window: play the selection or a record, next, back and
// middle over the table's playable rows, autoplay along the table, pause and resume, stop, the
// volume, seeking with the position slider, the 250 ms tick with the position text and the tone
// animation, opening the file with the system's application, the FFmpeg check and the waveform
// preview. Everything runs on the event loop; the band analysis and the waveform decode run on
// workers of the playback core.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/catalog/record.h"
#include "core/playback/band_analysis.h"

class QMouseEvent;

namespace sonvale {

class AudioDependencyInstaller;
class FfplayAudioPlayer;
class MusicLibraryApp;
class PlaybackController;
class ProgressPopup;

// Makes the playback controller and registers its commands with the window (called once from
// install_subsystems); the window owns it.
PlaybackController* install_playback(MusicLibraryApp& app);

class PlaybackController : public QObject {
  Q_OBJECT

 public:
  explicit PlaybackController(MusicLibraryApp& app);
  ~PlaybackController() override;

  // ---- playing ----
  FfplayAudioPlayer* ensure_player();
  FfplayAudioPlayer* player() const { return player_; }
  void play_selected();
  // True when a process was started for the record.
  bool play_record(const Record& record, double start = 0.0);
  void toggle_autoplay();
  void stop_autoplay(bool status = true);
  void play_next_autoplay();
  bool play_relative_track(int direction, std::string_view status_key);
  void play_next_track();
  void play_previous_track();
  void play_middle_track();
  void pause_resume_audio();
  void stop_audio();
  void set_volume();
  void open_selected_file();

  // ---- the position slider ----
  std::optional<double> scale_position_from_event(const QMouseEvent* event) const;
  void _start_seek(const QMouseEvent* event);
  void _position_dragged(int value);
  void seek_audio(const QMouseEvent* event = nullptr, std::optional<double> target = {},
                  bool keep_seeking = false);
  double position_var = 0.0;  // the slider's value in seconds, finer than its whole steps

  // ---- the tick and the tone animation ----
  void _player_tick();
  void _draw_tone_animation(double position);
  static QString _fmt_time(double seconds);
  const BandFrames& band_frames() const { return band_frames_; }

  // ---- FFmpeg and the waveform preview ----
  bool ensure_audio_dependency(std::function<void()> after_install = {});
  void check_audio_dependency();
  void install_audio_dependency(std::function<void()> after_install = {});
  void show_waveform_preview();

  // A row is playable when its resolved local file exists.
  bool is_playable(const Record& record) const;

  // ---- what plays ----
  // The record playing or paused: the live catalog record, or a copy of it once a reload no
  // longer holds it; null when nothing plays.
  Record* playing_record() const { return playing_record_; }
  double play_started_at() const { return play_started_at_; }  // monotonic seconds, 0 when stopped
  bool is_paused() const { return is_paused_; }
  bool autoplay_enabled() const { return autoplay_enabled_; }
  bool autoplay_advance_pending() const { return autoplay_advance_pending_; }
  bool seeking() const { return seeking_; }  // the slider is being dragged or stepped

  // Test seams.
  void pretend_playing(Record* record) { playing_record_ = record; }
  void pretend_autoplay(bool on) { autoplay_enabled_ = on; }
  AudioDependencyInstaller& installer() { return *installer_; }
  BandAnalysisRunner& band_runner() { return *band_runner_; }

 signals:
  void ticked();
  void band_frames_arrived();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The live catalog record for `record` (itself when it is one), or null when the catalog no
  // longer holds it.
  Record* live_record(const Record& record) const;
  QString resolved_path(const Record& record);
  void hold_playing_record(const Record& record);
  void release_playing_record();
  void sync_playing_record();
  std::vector<Record*> playable_visible_records() const;
  void on_band_frames(quint64 generation, const BandFrames& frames);
  void connect_widgets();

  MusicLibraryApp& app_;
  FfplayAudioPlayer* player_ = nullptr;
  BandAnalysisRunner* band_runner_ = nullptr;
  AudioDependencyInstaller* installer_ = nullptr;
  QPointer<ProgressPopup> install_popup_;
  BandFrames band_frames_;
  double tone_position_ = 0.0;
  static constexpr double kBandFrameSeconds = 0.2;  // the band analysis's frame length

  Record* playing_record_ = nullptr;
  double play_started_at_ = 0.0;
  bool is_paused_ = false;
  bool autoplay_enabled_ = false;
  bool autoplay_advance_pending_ = false;
  bool seeking_ = false;

  // The record last started, copied so that it outlives a reload of the catalog;
  // `playing_record_` points at the live record while the catalog holds it, else at this copy.
  std::unique_ptr<json::Document> held_record_;
  std::string held_identity_;
  const void* seen_catalog_ = nullptr;
  std::size_t seen_record_count_ = 0;
};

}  // namespace sonvale
