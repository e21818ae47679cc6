// Seeking with the position slider: a press seeks at once and starts a drag, the drag shows the
// position it would seek to, the release seeks there; the arrow keys seek when released.
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <algorithm>
#include <cmath>

#include "core/foundation/texts.h"
#include "core/playback/ffplay_player.h"
#include "ui/playback/playback_controller.h"
#include "ui/ui_shell/music_library_app.h"

namespace sonvale {

namespace {

// Keys that move the slider; other key releases (Tab, Space) must not seek.
bool moves_slider(int key) {
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool PlaybackController::eventFilter(QObject* watched, QEvent* event) {
  if (watched != app_.widgets().position_slider) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // The handle jumps under the pointer first, so the slider's own press starts a drag.
      if (mouse->button() == Qt::LeftButton) _start_seek(mouse);
      break;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) seek_audio(mouse);
      break;
    }
    case QEvent::KeyPress: {
      // The tick leaves the slider alone until the key is released and the seek is made.
      auto* key = static_cast<QKeyEvent*>(event);
      if (moves_slider(key->key())) seeking_ = true;
      break;
    }
    case QEvent::KeyRelease: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (!key->isAutoRepeat() && moves_slider(key->key())) seek_audio();
      break;
    }
    default:
      break;
  }
  return false;
}

std::optional<double> PlaybackController::scale_position_from_event(
    const QMouseEvent* event) const {
  if (!event) return std::nullopt;
  const QSlider* slider = app_.widgets().position_slider;
  const double width = std::max(1, slider->width());
  const double fraction = std::clamp(event->position().x() / width, 0.0, 1.0);
  return slider->maximum() * fraction;
}

void PlaybackController::_start_seek(const QMouseEvent* event) {
  seeking_ = true;
  const std::optional<double> seconds = scale_position_from_event(event);
  if (!seconds) return;
  position_var = *seconds;
  app_.widgets().position_slider->setValue(int(std::lround(*seconds)));
  seek_audio(nullptr, *seconds, true);
}

void PlaybackController::_position_dragged(int value) {
  if (!seeking_) return;
  // A value set from a pointer position keeps its fraction of a second.
  if (value != int(std::lround(position_var))) position_var = value;
  if (!player_) return;
  const double duration = player_->currentMedia.duration();
  if (duration > 0.0) {
    app_.widgets().position_label->setText(app_.t("position") + QStringLiteral(": ") +
                                           _fmt_time(value) + QStringLiteral(" / ") +
                                           _fmt_time(duration));
  }
}

void PlaybackController::seek_audio(const QMouseEvent* event, std::optional<double> target,
                                    bool keep_seeking) {
  if (!target && event) {
    target = scale_position_from_event(event);
    if (target) {
      position_var = *target;
      app_.widgets().position_slider->setValue(int(std::lround(*target)));
    }
  }
  const double seconds = target ? *target : double(app_.widgets().position_slider->value());
  if (player_) {
    try {
      player_->controls.setCurrentPosition(seconds);
      // After the end of a track or a stop no process runs: start the open file at the target.
      if (!is_paused_) player_->controls.play();
      app_.set_status(
          text_filled(app_.session().lang(), "seeked", {{"position", _fmt_time(seconds)}}));
    } catch (const std::exception& error) {
      app_.set_status(QString::fromUtf8(error.what()));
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

}  // namespace sonvale
