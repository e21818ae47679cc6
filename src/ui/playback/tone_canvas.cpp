/*
 * Paints the display from back to front: background, installed painter, then border.
 */
#include "ui/playback/tone_canvas.h"

#include <QPainter>

namespace sonvale {

ToneCanvas::ToneCanvas(QWidget* parent) : QWidget(parent) {
  setFixedSize(220, 54);
  setAutoFillBackground(false);
}

void ToneCanvas::set_painter(Painter painter) {
  painter_ = std::move(painter);
  update();
}

void ToneCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(QStringLiteral("#111820")));
  // The painter gets the area inside the one-pixel border, 218 by 52.
  if (painter_) painter_(p, rect().adjusted(1, 1, -1, -1));
  p.setPen(QColor(QStringLiteral("#7f8b98")));
  p.setBrush(Qt::NoBrush);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace sonvale
