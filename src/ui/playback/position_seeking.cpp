// Seeking with the position slider: a press seeks at once and holds the slider, the drag shows
// the position it would seek to, the release seeks there; a key holds it until its release.
// The player bar turns the pointer's place into seconds.
#include <algorithm>
#include <cmath>

#include "core/foundation/texts.h"
#include "core/playback/ffplay_player.h"
#include "core/session/session.h"
#include "ui/playback/playback_controller.h"

namespace sonvale {

void PlaybackController::_start_seek(double seconds) {
  seeking_ = true;
  position_var_ = seconds;
  view_.show_position(int(std::lround(seconds)));
  seek_audio(seconds, true);
}

void PlaybackController::_end_seek(double seconds) {
  position_var_ = seconds;
  view_.show_position(int(std::lround(seconds)));
  seek_audio(seconds);
}

void PlaybackController::_hold_seek() { seeking_ = true; }

void PlaybackController::_position_dragged(int value) {
  if (!seeking_) return;
  // A value set from a pointer position keeps its fraction of a second.
  if (value != int(std::lround(position_var_))) position_var_ = value;
  if (!player_) return;
  const double duration = player_->currentMedia.duration();
  if (duration > 0.0) view_.show_position_text(position_text(t("position"), value, duration));
}

void PlaybackController::seek_audio(std::optional<double> target, bool keep_seeking) {
  const double seconds = target ? *target : double(view_.position());
  if (player_) {
    try {
      player_->controls.setCurrentPosition(seconds);
      // After the end of a track or a stop no process runs: start the open file at the target.
      if (!is_paused_) player_->controls.play();
      c_.session.set_status(
          text_filled(c_.session.lang(), "seeked", {{"position", _fmt_time(seconds)}}));
    } catch (const std::exception& error) {
      c_.session.set_status(QString::fromUtf8(error.what()));
    }
  }
  seeking_ = keep_seeking;
}

QString PlaybackController::_fmt_time(double seconds) {
  // Far beyond any track; keeps the conversion to a whole number defined.
  constexpr double LIMIT = 1e12;
  const long long whole =
      std::isfinite(seconds) && seconds > 0.0 ? (long long)std::min(seconds, LIMIT) : 0;
  return QStringLiteral("%1:%2")
      .arg(whole / 60, 2, 10, QLatin1Char('0'))
      .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString PlaybackController::position_text(const QString& position, double seconds,
                                          double duration) {
  return position + QStringLiteral(": ") + _fmt_time(seconds) + QStringLiteral(" / ") +
         _fmt_time(duration);
}

}  // namespace sonvale
