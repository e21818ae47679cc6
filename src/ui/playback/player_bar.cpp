/*
 * Lays out the position slider, the volume and the level display in one row and carries input
 * between them and the playback controller. Presses and keys on the position slider reach the
 * controller through an event filter, while value changes travel by signal. The controller answers
 * through the PlayerView overrides, so a value it shows can come back to it as a change, which it
 * ignores unless a seek is held. Before connect_controller has run, the sliders move without any
 * effect on playback.
 */
#include "ui/playback/player_bar.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <algorithm>

#include "core/foundation/settings_store.h"
#include "core/playback/tone_animation.h"
#include "core/session/session.h"
#include "ui/playback/playback_controller.h"
#include "ui/playback/tone_canvas.h"
#include "ui/ui_shell/controller_context.h"

namespace sonvale {

namespace {

constexpr int kDefaultVolume = 80;
constexpr int kPositionLabelCharacters = 28;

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

PlayerBar::PlayerBar(Session& session, Buttons buttons, Window window, QWidget* parent)
    : QWidget(parent), session_(session), buttons_(buttons), window_(std::move(window)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 0, 8, 6);
  row->setSpacing(0);
  position_label_ = new QLabel(PlaybackController::position_text(session_.t("position"), 0.0, 0.0));
  // A fixed width keeps the slider from shifting as the digits change: with an average character
  // width of 7 pixels the label takes 28 * 7 + 12 = 208.
  position_label_->setFixedWidth(
      position_label_->fontMetrics().averageCharWidth() * kPositionLabelCharacters + 12);
  row->addWidget(position_label_);
  position_slider_ = new QSlider(Qt::Horizontal);
  position_slider_->setRange(0, 100);
  row->addSpacing(8);
  row->addWidget(position_slider_, 1);
  row->addSpacing(8);
  // Built in the language of the start, as the window's other fixed labels.
  volume_label_ = new QLabel(session_.t("volume"));
  row->addSpacing(8);
  row->addWidget(volume_label_);
  row->addSpacing(4);
  volume_slider_ = new QSlider(Qt::Horizontal);
  volume_slider_->setRange(0, 100);
  volume_slider_->setFixedWidth(120);
  const auto stored = session_.settings().number(settings_keys::volume);
  // A stored 140 becomes 100 and a stored -5 becomes 0; with nothing stored the slider starts at
  // 80. No controller is connected yet, so this does not call set_volume.
  volume_slider_->setValue(stored ? std::clamp(int(*stored), 0, 100) : kDefaultVolume);
  row->addWidget(volume_slider_);
  row->addSpacing(10);
  tone_canvas_ = new ToneCanvas;
  row->addWidget(tone_canvas_);
  name_controls();
  connect(&session_, &Session::language_changed, this, [this] { name_controls(); });
}

void PlayerBar::name_controls() {
  position_slider_->setAccessibleName(session_.t("position"));
  volume_slider_->setAccessibleName(session_.t("volume"));
}

void PlayerBar::connect_controller(PlaybackController& controller) {
  controller_ = &controller;
  // With the controller as context object, the connection ends when it is destroyed, so the
  // captured pointer is not used after that.
  connect(volume_slider_, &QSlider::valueChanged, &controller,
          [c = &controller] { c->set_volume(); });
  connect(position_slider_, &QSlider::valueChanged, &controller,
          &PlaybackController::_position_dragged);
  position_slider_->installEventFilter(this);
  // The level painter receives only a size, so the origin is moved to the area's corner first;
  // save and restore keep that shift away from the border the canvas draws afterwards.
  tone_canvas_->set_painter([this](QPainter& painter, const QRect& area) {
    if (!controller_) return;
    const BandLevels levels = controller_->tone_levels();
    painter.save();
    painter.translate(area.topLeft());
    paint_tone_levels(painter, area.size(), levels, session_.lang());
    painter.restore();
  });
}

// Runs before the slider's own handling and returns false, so the slider still gets each event. A
// key press therefore holds the seek before the value changes, and the resulting change is already
// treated as a drag.
bool PlayerBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched != position_slider_ || !controller_) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // The handle jumps under the pointer first, so the slider's own press starts a drag.
      if (mouse->button() == Qt::LeftButton)
        controller_->_start_seek(*scale_position_from_event(mouse));
      break;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // The optional is empty only for a null event, so it can be dereferenced here.
      if (mouse->button() == Qt::LeftButton)
        controller_->_end_seek(*scale_position_from_event(mouse));
      break;
    }
    case QEvent::KeyPress: {
      // The tick leaves the slider alone until the key is released and the seek is made.
      if (moves_slider(static_cast<QKeyEvent*>(event)->key())) controller_->_hold_seek();
      break;
    }
    case QEvent::KeyRelease: {
      auto* key = static_cast<QKeyEvent*>(event);
      // A held key sends auto-repeated releases; skipping them leaves one seek at the real
      // release. Without a target, seek_audio takes the value the key presses have left on the
      // slider.
      if (!key->isAutoRepeat() && moves_slider(key->key())) controller_->seek_audio();
      break;
    }
    default:
      break;
  }
  return false;
}

// On a slider 400 pixels wide with a maximum of 200, x = 100 gives 50.0 seconds; x = -20, possible
// while dragging outside, gives 0. The width is at least 1 to avoid a division by zero.
std::optional<double> PlayerBar::scale_position_from_event(const QMouseEvent* event) const {
  if (!event) return std::nullopt;
  const double width = std::max(1, position_slider_->width());
  const double fraction = std::clamp(event->position().x() / width, 0.0, 1.0);
  return position_slider_->maximum() * fraction;
}

// ---- PlayerView ----

int PlayerBar::volume() const { return volume_slider_->value(); }
int PlayerBar::position() const { return position_slider_->value(); }
void PlayerBar::show_position(int seconds) { position_slider_->setValue(seconds); }
void PlayerBar::set_position_end(int seconds) { position_slider_->setMaximum(seconds); }
void PlayerBar::show_position_text(const QString& text) { position_label_->setText(text); }

void PlayerBar::set_pause_label(const QString& text) {
  if (buttons_.pause) buttons_.pause->setText(text);
}

void PlayerBar::set_autoplay_label(const QString& text) {
  if (buttons_.autoplay) buttons_.autoplay->setText(text);
}

void PlayerBar::repaint_levels() { tone_canvas_->update(); }

void PlayerBar::show_current_file(const Record* record, const QString& path) {
  if (window_.show_current_file) window_.show_current_file(record, path);
}

// Deleting through the QPointer also clears it, and a popup that has already been destroyed reads
// as null, so repeated calls do no harm.
void PlayerBar::show_loading() {
  delete loading_.data();
  if (window_.show_loading) loading_ = window_.show_loading();
}

void PlayerBar::close_loading() { delete loading_.data(); }

void PlayerBar::show_progress(const QString& message) {
  delete progress_.data();
  if (window_.show_progress) progress_ = window_.show_progress(message);
}

void PlayerBar::close_progress() { delete progress_.data(); }

PlaybackController* install_playback(const ControllerContext& context, PlayerBar& bar) {
  auto* controller = new PlaybackController(context, bar);
  bar.connect_controller(*controller);
  return controller;
}

}  // namespace sonvale
