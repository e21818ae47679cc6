#pragma once
// Drawing one chart with QPainter: on a canvas of the statistics window (its size changes
// with the window) and into a 1100 x 330 image for the PNG export. The two differ on purpose:
// the canvas pie starts at 12 o'clock and its histogram uses its own palette, the image pie
// starts at 3 o'clock and its histogram uses the default palette.

#include <QImage>
#include <QSize>
#include <QString>
#include <string_view>
#include <vector>

#include "core/statistics/stats_counter.h"

class QPainter;

namespace sonvale {

inline constexpr QSize CHART_IMAGE_SIZE{1100, 330};

// On a canvas of the given size (a size of 0 reads as the default width of 760).
void _draw_pie(QPainter& painter, QSize canvas, std::string_view key, const QString& title,
               const std::vector<ChartItem>& items);
void _draw_histogram(QPainter& painter, QSize canvas, const QString& title,
                     const std::vector<ChartItem>& items);

// Into a new white image of CHART_IMAGE_SIZE.
QImage _chart_image(std::string_view key, const QString& title, bool numeric,
                    const std::vector<ChartItem>& items);
void _draw_pie_image(QPainter& painter, std::string_view key, const QString& title,
                     const std::vector<ChartItem>& items);
void _draw_histogram_image(QPainter& painter, const QString& title,
                           const std::vector<ChartItem>& items);

// The label cut to `keep` characters and "..." when it is longer than `limit`.
QString cut_label(const QString& label, int limit, int keep);
// "{label}: {count} ({percent:.1f}%)", the legend line of a pie slice.
QString legend_line(const QString& shown, qint64 count, qint64 total);

}  // namespace sonvale
