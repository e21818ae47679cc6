#pragma once
// The waveform preview window: the track's title over a canvas with the amplitude envelope of
// its first 10 to 90 seconds (or the substitute pattern), drawn once when the values arrive.

#include <QSize>
#include <QString>
#include <QWidget>
#include <vector>

class QLabel;

namespace sonvale {

class WaveformCanvas : public QWidget {
  Q_OBJECT
 public:
  WaveformCanvas(const QString& lang, QWidget* parent = nullptr);
  // Draws the values at the canvas's present size; an empty list draws the loading state.
  // Resizing later does not redraw them larger.
  void draw(const std::vector<double>& values);
  const std::vector<double>& values() const { return values_; }
  QSize drawn_size() const { return drawn_size_; }

 signals:
  void drawn();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString lang_;
  std::vector<double> values_;
  QSize drawn_size_;
};

class WaveformWindow : public QWidget {
  Q_OBJECT
 public:
  WaveformWindow(QWidget* main_window, const QString& window_title, const QString& track_title,
                 const QString& lang);
  WaveformCanvas* canvas() const { return canvas_; }
  QString track_title() const;

 private:
  QLabel* title_ = nullptr;
  WaveformCanvas* canvas_ = nullptr;
};

}  // namespace sonvale
