#pragma once
// The player bar of the main window: the position text and slider, the volume and the level
// display, together with the toolbar's pause and autoplay buttons whose labels change while a
// track plays. It is the playback controller's PlayerView, and turns what the person does with
// its sliders into the controller's calls: the pointer's place on the position slider becomes a
// seek in seconds, a key on it a seek once released, a volume move the new volume.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/playback/player_view.h"

class QDialog;
class QLabel;
class QMouseEvent;
class QPushButton;
class QSlider;

namespace sonvale {

class PlaybackController;
class Session;
class ToneCanvas;
struct ControllerContext;

class PlayerBar : public QWidget, public PlayerView {
  Q_OBJECT

 public:
  // What the bar shows through the window it sits in.
  struct Window {
    std::function<void(const Record*, const QString&)> show_current_file;
    std::function<QDialog*()> show_loading;
    std::function<QDialog*(const QString&)> show_progress;
  };
  // The toolbar's buttons whose labels follow the player.
  struct Buttons {
    QPushButton* pause = nullptr;
    QPushButton* autoplay = nullptr;
  };

  PlayerBar(Session& session, Buttons buttons, Window window, QWidget* parent = nullptr);

  // Hands the sliders' moves to `controller` and lets it say what the level display draws.
  void connect_controller(PlaybackController& controller);

  // The place of a pointer event on the position slider in seconds of the slider's range.
  std::optional<double> scale_position_from_event(const QMouseEvent* event) const;

  QLabel* position_label() const { return position_label_; }
  QSlider* position_slider() const { return position_slider_; }
  QLabel* volume_label() const { return volume_label_; }
  QSlider* volume_slider() const { return volume_slider_; }
  ToneCanvas* tone_canvas() const { return tone_canvas_; }

  // ---- PlayerView ----
  int volume() const override;
  int position() const override;
  void show_position(int seconds) override;
  void set_position_end(int seconds) override;
  void show_position_text(const QString& text) override;
  void set_pause_label(const QString& text) override;
  void set_autoplay_label(const QString& text) override;
  void repaint_levels() override;
  void show_current_file(const Record* record, const QString& path) override;
  void show_loading() override;
  void close_loading() override;
  void show_progress(const QString& message) override;
  void close_progress() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The sliders' accessible names in the present language.
  void name_controls();

  Session& session_;
  Buttons buttons_;
  Window window_;
  QLabel* position_label_ = nullptr;
  QSlider* position_slider_ = nullptr;
  QLabel* volume_label_ = nullptr;
  QSlider* volume_slider_ = nullptr;
  ToneCanvas* tone_canvas_ = nullptr;
  QPointer<PlaybackController> controller_;
  QPointer<QDialog> loading_;
  QPointer<QDialog> progress_;
};

// Makes the playback controller over the window's player bar and connects the two (called once
// from install_subsystems); the window owns the controller.
PlaybackController* install_playback(const ControllerContext& context, PlayerBar& bar);

}  // namespace sonvale
