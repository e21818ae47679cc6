#pragma once
// The playback controller: play the selection or a record, next, back and middle over the
// table's playable rows, autoplay along the table, pause and resume, stop, the volume, seeking
// to a position, the 250 ms tick with the position text and the tone animation, opening the file
// with the system's application, the FFmpeg check and the waveform preview. It sees the table
// as a RecordView and the player bar as a PlayerView, and holds no widget. Everything runs on
// the event loop; the band analysis and the waveform decode run on workers of the playback core.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/catalog/record.h"
#include "core/playback/band_analysis.h"
#include "core/playback/tone_animation.h"
#include "ui/playback/player_view.h"
#include "ui/ui_shell/controller_context.h"

namespace sonvale {

class AudioDependencyInstaller;
class FfplayAudioPlayer;

class PlaybackController : public QObject {
  Q_OBJECT

 public:
  // Defines the playback commands; `view` is the player bar and outlives the controller.
  PlaybackController(const ControllerContext& context, PlayerView& view);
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

  // ---- the position slider (the player bar turns the pointer's place into seconds) ----
  // Pressed at `seconds`: seeks there at once, and the slider stays held until the release.
  void _start_seek(double seconds);
  // Released at `seconds`.
  void _end_seek(double seconds);
  // A key moves the slider: the tick leaves it alone until the key's release seeks.
  void _hold_seek();
  void _position_dragged(int value);
  // Seeks to `target`, else to the slider's value; the slider stays held when `keep_seeking`.
  void seek_audio(std::optional<double> target = {}, bool keep_seeking = false);

  // ---- the tick and the tone animation ----
  void _player_tick();
  void _draw_tone_animation(double position);
  // The levels the level display shows now.
  BandLevels tone_levels();
  static QString _fmt_time(double seconds);
  // "Position: 00:12 / 00:30" with the label `position` of the present language.
  static QString position_text(const QString& position, double seconds, double duration);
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

 private:
  QString t(std::string_view key) const;
  void define_commands();  // playback_commands.cpp
  // The first selected record, else null.
  Record* selected_record() const;
  // The row of `record` among the rows shown (compared by identity), or -1.
  int visible_index(const Record& record) const;
  // The labels and the position text again, in the present language.
  void relabel();
  // The live catalog record for `record` (itself when it is one), or null when the catalog no
  // longer holds it.
  Record* live_record(const Record& record) const;
  QString resolved_path(const Record& record);
  void hold_playing_record(const Record& record);
  void release_playing_record();
  void sync_playing_record();
  std::vector<Record*> playable_visible_records() const;
  void on_band_frames(quint64 generation, const BandFrames& frames);

  ControllerContext c_;
  PlayerView& view_;
  FfplayAudioPlayer* player_ = nullptr;
  BandAnalysisRunner* band_runner_ = nullptr;
  AudioDependencyInstaller* installer_ = nullptr;
  BandFrames band_frames_;
  double tone_position_ = 0.0;
  double position_var_ = 0.0;  // the slider's value in seconds, finer than its whole steps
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
