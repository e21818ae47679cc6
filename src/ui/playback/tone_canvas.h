#pragma once
// The 220 x 54 level display of the player bar; what it draws comes from the playback controller.

#include <QWidget>
#include <functional>

namespace sonvale {

class ToneCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit ToneCanvas(QWidget* parent = nullptr);
  // The playback code installs its painter; without one the canvas stays empty.
  using Painter = std::function<void(QPainter&, const QRect&)>;
  void set_painter(Painter painter);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Painter painter_;
};

}  // namespace sonvale
