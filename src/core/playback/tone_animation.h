#pragma once
// The three level bars of the player bar: which levels to show for a position (from the band
// analysis, else a synthetic movement from the track's stored analysis values), and the bars'
// geometry, colours and labels. The widget only paints what this computes.

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <array>
#include <string_view>

#include "core/catalog/record.h"
#include "core/playback/band_analysis.h"

class QPainter;

namespace sonvale {

inline constexpr int TONE_CANVAS_WIDTH = 220;
inline constexpr int TONE_CANVAS_HEIGHT = 54;
inline constexpr double TONE_LEFT_MARGIN = 10.0;
inline constexpr double TONE_BAR_GAP = 6.0;
inline constexpr double TONE_HORIZONTAL_RESERVE = 32.0;  // margins and gaps together
inline constexpr double TONE_BOTTOM_MARGIN = 8.0;
inline constexpr double TONE_VERTICAL_RESERVE = 22.0;
inline constexpr double TONE_MIN_BAR_HEIGHT = 4.0;
inline constexpr double TONE_LABEL_Y = 8.0;
inline constexpr int TONE_LABEL_POINT_SIZE = 7;
inline const QColor TONE_BACKGROUND{0x11, 0x18, 0x20};
inline const QColor TONE_LABEL_COLOUR{0xe8, 0xee, 0xf5};
inline const std::array<QColor, 3> TONE_BAR_COLOURS = {
    QColor(0x4f, 0xb3, 0xff), QColor(0x68, 0xd3, 0x91), QColor(0xff, 0xd1, 0x66)};

// The analysed frame at `position` (the whole part of position / frame length, wrapping past
// the analysed span). `frames` must not be empty.
BandLevels band_levels_at(const BandFrames& frames, double position,
                          double frame_seconds = BAND_FRAME_SECONDS);

// The gentle movement shown while no analysis is available; `record` may be null (nothing
// plays), `phase` is the wall-clock time in seconds times 3.
BandLevels synthetic_levels(const Record* record, double phase);
double synthetic_phase_now();

// What the bars show for `position`: the analysed frame when there are frames, else the
// synthetic levels of the playing record.
BandLevels tone_levels(const BandFrames& frames, double position, const Record* playing,
                       double phase, double frame_seconds = BAND_FRAME_SECONDS);

struct ToneBar {
  QRectF rect;  // filled, no outline
  QColor colour;
  std::string_view label_key;  // "low", "mid", "high"
  QPointF label_centre;        // the label is centred here
};

// The bars for a canvas of `size` (220 x 54 when it reads as empty).
std::array<ToneBar, 3> tone_bars(QSize size, const BandLevels& levels);

// Clears the canvas to its background and paints the bars and their labels in `lang`.
void paint_tone_levels(QPainter& painter, QSize size, const BandLevels& levels,
                       const QString& lang);

}  // namespace sonvale
