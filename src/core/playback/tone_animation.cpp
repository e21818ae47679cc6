/*
 * Chooses the levels for three bars, lays the bars out and paints them. An analysed frame is used
 * when there is one, otherwise a sine movement built on the record's stored values. The layout
 * step turns levels into rectangles and label points, which the paint step draws as given. Nothing
 * is remembered between calls, so the caller supplies position and phase each time.
 */
#include "core/playback/tone_animation.h"

#include <QDateTime>
#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/foundation/texts.h"

namespace sonvale {

namespace {

// A stored analysis value; missing or 0 gives the fallback.
double value_or(const Record* record, std::string_view field, double fallback) {
  if (record == nullptr || !record->IsObject()) return fallback;
  const std::optional<double> v = numeric_value(*record, field);
  return v && *v != 0.0 ? *v : fallback;
}

double level(double v) { return std::clamp(v, 0.05, 1.0); }

}  // namespace

BandLevels band_levels_at(const BandFrames& frames, double position, double frame_seconds) {
  const double index = std::trunc(position / frame_seconds);
  // A position that is not finite, or a frame length of 0, cannot be turned into an index and
  // shows the first frame.
  if (!std::isfinite(index)) return frames.front();
  const double n = double(frames.size());
  double wrapped = std::fmod(index, n);
  // fmod keeps the sign of its first operand. With 5 frames of 0.2 s, 1.3 s gives index 6 and
  // frame 1, while -0.5 s gives -2 and frame 3.
  if (wrapped < 0) wrapped += n;
  return frames[std::size_t(wrapped)];
}

BandLevels synthetic_levels(const Record* record, double phase) {
  const double centroid = value_or(record, "spectral_centroid_hz", 1200.0);
  const double energy = value_or(record, "energy_variation", 0.35);
  const double zcr = value_or(record, "zero_crossing_rate", 0.08);
  // With the fallback values and phase 0 this gives about 0.45, 0.66 and 0.50. The differing sine
  // factors keep the bars from moving in step, and the cap on the centroid keeps the low base from
  // going negative.
  return {
      level((2200.0 - std::min(centroid, 2200.0)) / 2200.0 + 0.2 * std::abs(std::sin(phase))),
      level(0.45 + 0.6 * energy + 0.15 * std::abs(std::sin(1.4 * phase))),
      level(std::min(1.0, centroid / 3500.0 + 2.0 * zcr) + 0.18 * std::abs(std::sin(1.9 * phase))),
  };
}

// The sine's absolute value repeats every pi, so the low bar swings about once in 1.05 seconds.
double synthetic_phase_now() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 * 3.0; }

BandLevels tone_levels(const BandFrames& frames, double position, const Record* playing,
                       double phase, double frame_seconds) {
  if (!frames.empty()) return band_levels_at(frames, position, frame_seconds);
  return synthetic_levels(playing, phase);
}

std::array<ToneBar, 3> tone_bars(QSize size, const BandLevels& levels) {
  const double width = size.width() > 0 ? size.width() : TONE_CANVAS_WIDTH;
  const double height = size.height() > 0 ? size.height() : TONE_CANVAS_HEIGHT;
  // At width 220 each bar is about 62.7 wide, and the last one ends at 210, leaving the same
  // margin as on the left.
  const double bar_width = (width - TONE_HORIZONTAL_RESERVE) / 3.0;
  const double values[3] = {levels.low, levels.mid, levels.high};
  constexpr std::string_view keys[3] = {text_key("low"), text_key("mid"), text_key("high")};
  std::array<ToneBar, 3> bars;
  for (int i = 0; i < 3; ++i) {
    const double left = TONE_LEFT_MARGIN + i * (bar_width + TONE_BAR_GAP);
    // At height 54 the usable height is 32: level 0.5 gives 16, while 0.03 gives 0.96 and is
    // raised to 4.
    const double bar_height =
        std::max(TONE_MIN_BAR_HEIGHT, values[i] * (height - TONE_VERTICAL_RESERVE));
    const double bottom = height - TONE_BOTTOM_MARGIN;
    bars[std::size_t(i)] = {
        QRectF(QPointF(left, bottom - bar_height), QPointF(left + bar_width, bottom)),
        TONE_BAR_COLOURS[std::size_t(i)], keys[i], QPointF(left + bar_width / 2.0, TONE_LABEL_Y)};
  }
  return bars;
}

void paint_tone_levels(QPainter& painter, QSize size, const BandLevels& levels,
                       const QString& lang) {
  // If either side is zero or less, both are replaced, so the background and the bars use the same
  // canvas.
  const QSize canvas = size.isEmpty() ? QSize(TONE_CANVAS_WIDTH, TONE_CANVAS_HEIGHT) : size;
  // Paired with the restore below so that the font and pen set here do not leak into the caller's
  // painting.
  painter.save();
  painter.fillRect(QRect(QPoint(0, 0), canvas), TONE_BACKGROUND);
  QFont font = painter.font();
  font.setPointSize(TONE_LABEL_POINT_SIZE);
  painter.setFont(font);
  for (const ToneBar& bar : tone_bars(canvas, levels)) {
    painter.fillRect(bar.rect, bar.colour);
    const QString label = text(lang, bar.label_key);
    // Centred on the point, like a canvas text item anchored at its centre.
    const QRectF box(bar.label_centre.x() - 50.0, bar.label_centre.y() - 20.0, 100.0, 40.0);
    painter.setPen(TONE_LABEL_COLOUR);
    painter.drawText(box, Qt::AlignCenter, label);
  }
  painter.restore();
}

}  // namespace sonvale
