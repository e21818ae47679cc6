/*
 * Draws pies and histograms for two targets with one routine per chart kind. Each entry function
 * fills a layout struct with its positions, fonts and cut limits and hands it to draw_pie or
 * draw_histogram, so the targets differ by these numbers, not by drawing code. The canvas
 * functions first clear their area; the image functions leave the background to _chart_image. The
 * painter's font, pen, brush and render hints are shared state: each step sets what it needs and
 * nothing is restored at the end.
 */
#include "core/statistics/chart_drawing.h"

#include <fmt/format.h>

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/statistics/chart_colors.h"

namespace sonvale {

namespace {

// Where a text stands relative to its point: the point is its left middle, its top-right
// corner, its centre, its top-left corner or the middle of its top edge.
enum class Anchor { west, north_east, centre, north_west, north };

// Uses the painter's current font and pen, so both must be set before the call. The box starts
// with its top-left corner at the point and the anchor then shifts it: a box 40 wide anchored
// north_east at (100, 50) covers x 60 to 100 and hangs down from y 50.
void draw_text(QPainter& p, QPointF at, Anchor anchor, const QString& text) {
  const QFontMetricsF metrics(p.font());
  // Text is clipped to its box here, so 2 units of slack leave room for a glyph that reaches past
  // its advance.
  const double w = metrics.horizontalAdvance(text) + 2;
  const double h = metrics.height();
  QRectF box(at, QSizeF(w, h));
  switch (anchor) {
    case Anchor::west:
      box.moveTop(at.y() - h / 2);
      break;
    case Anchor::north_east:
      box.moveRight(at.x());
      break;
    case Anchor::centre:
      box.moveCenter(at);
      break;
    case Anchor::north_west:
      break;
    case Anchor::north:
      box.moveLeft(at.x() - w / 2);
      break;
  }
  p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

QFont screen_font(double points, bool bold) {
  QFont font;
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

// The image text has one plain size, as a default bitmap font would.
QFont image_font() {
  QFont font;
  // Pixels instead of points: the text keeps its size whatever resolution the image reports.
  font.setPixelSize(12);
  return font;
}

qint64 total_of(const std::vector<ChartItem>& items) {
  qint64 total = 0;
  for (const auto& item : items) total += item.count;
  // A sum of zero becomes 1 because the callers divide by it; every share is then 0.
  return total == 0 ? 1 : total;
}

// Filled by position in _draw_pie and _draw_pie_image, so the order of the fields is part of the
// contract: a field added or moved here must be added or moved in both.
struct PieLayout {
  QRectF square;
  double start_degrees;  // Qt's angles: 0 is 3 o'clock, counter-clockwise positive
  QPointF total_at;
  Anchor total_anchor;
  QFont total_font;
  double legend_x, legend_y, legend_step;
  double swatch_above, swatch_size;  // the swatch starts this far above the line's y
  QPointF text_offset;               // from (legend_x, y)
  Anchor text_anchor;
  int cut_limit, cut_keep;
  QFont legend_font;
  QPointF title_at;
  QFont title_font;
};

// Filled by position too, in _draw_histogram and _draw_histogram_image. `color` is called with the
// bar's index, which is how each target brings its own palette.
struct HistogramLayout {
  double left, top, plot_width, plot_height, gap;
  QColor (*color)(int);
  double count_above;  // the count's point above the bar's top
  Anchor count_anchor;
  QFont count_font;
  double label_below;  // the label's point below the bottom line
  Anchor label_anchor;
  QFont label_font;
  int cut_limit, cut_keep;
  QPointF title_at;
  QFont title_font;
};

void draw_title(QPainter& p, QPointF at, const QFont& font, const QString& title) {
  p.setFont(font);
  p.setPen(chart_color::title);
  draw_text(p, at, Anchor::north_east, title);
}

// Slices come first, then the total on top of them, then one legend row per item. The slice and
// its row compute their colour from the same key, label and index, so they match.
void draw_pie(QPainter& p, const PieLayout& l, std::string_view key, const QString& title,
              const std::vector<ChartItem>& items) {
  const qint64 total = total_of(items);
  p.setRenderHint(QPainter::Antialiasing, true);
  double done = 0;  // degrees already covered, clockwise from the start
  for (std::size_t i = 0; i < items.size(); ++i) {
    const double extent = 360.0 * double(items[i].count) / double(total);
    const QColor color = _semantic_color(key, items[i].label, int(i));
    p.setPen(QPen(chart_color::pie_outline, 1));
    p.setBrush(color);
    // A full circle is drawn as an ellipse, since a pie of 360 degrees would show a radius line.
    // An item with count 0 gets no slice but keeps its legend row.
    if (extent >= 360.0) {
      p.drawEllipse(l.square);
    } else if (extent > 0) {
      // Qt takes sixteenths of a degree, and a negative span runs clockwise. Both edges are
      // rounded from the running sum instead of rounding the extent, so neighbours share an edge
      // without gaps: from 90 degrees, a slice of 120 goes from 1440 to -480, and the next one
      // starts at -480.
      const int from = int(std::lround((l.start_degrees - done) * 16));
      const int to = int(std::lround((l.start_degrees - done - extent) * 16));
      p.drawPie(l.square, from, to - from);
    }
    done += extent;
  }
  p.setFont(l.total_font);
  p.setPen(chart_color::centre_number);
  draw_text(p, l.total_at, l.total_anchor, QString::number(total));
  for (std::size_t i = 0; i < items.size(); ++i) {
    const QColor color = _semantic_color(key, items[i].label, int(i));
    // On the canvas the third row has y = 30 + 22 * 2 = 74; its swatch covers y 67 to 79 and its
    // text is centred on 74.
    const double y = l.legend_y + l.legend_step * double(i);
    p.fillRect(QRectF(l.legend_x, y - l.swatch_above, l.swatch_size, l.swatch_size), color);
    p.setFont(l.legend_font);
    p.setPen(color);
    const QString shown = cut_label(items[i].label, l.cut_limit, l.cut_keep);
    draw_text(p, QPointF(l.legend_x, y) + l.text_offset, l.text_anchor,
              legend_line(shown, items[i].count, total));
  }
  draw_title(p, l.title_at, l.title_font, title);
}

void draw_histogram(QPainter& p, const HistogramLayout& l, const QString& title,
                    const std::vector<ChartItem>& items) {
  const double bottom = l.top + l.plot_height;
  qint64 largest = 0;
  for (const auto& item : items) largest = std::max(largest, item.count);
  // With no items, or only zero counts, this keeps the division below defined and the bars flat.
  if (largest <= 0) largest = 1;
  // Without antialiasing the axes and bar edges stay sharp; draw_pie needs the opposite for its
  // curves.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(chart_color::axis);
  p.drawLine(QPointF(l.left, l.top), QPointF(l.left, bottom));
  p.drawLine(QPointF(l.left, bottom), QPointF(l.left + l.plot_width, bottom));
  const double n = double(std::max<std::size_t>(1, items.size()));
  // n bars share the width left by n - 1 gaps: 10 bars in 700 with gaps of 6 are (700 - 54) / 10 =
  // 64.6 wide. The minimum of 8 takes precedence over fitting into plot_width.
  const double bar_width = std::max(8.0, (l.plot_width - l.gap * (n - 1)) / n);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const QColor color = l.color(int(i));
    const double x = l.left + double(i) * (bar_width + l.gap);
    // The largest count fills the plot height; with a largest of 20 and a height of 150, a count
    // of 5 gives 37.5.
    const double height = double(items[i].count) / double(largest) * l.plot_height;
    const QRectF bar(x, bottom - height, bar_width, height);
    p.setPen(color);
    p.setBrush(color);
    p.drawRect(bar);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(l.count_font);
    draw_text(p, QPointF(bar.center().x(), bar.top() - l.count_above), l.count_anchor,
              QString::number(items[i].count));
    p.setFont(l.label_font);
    draw_text(p, QPointF(bar.center().x(), bottom + l.label_below), l.label_anchor,
              cut_label(items[i].label, l.cut_limit, l.cut_keep));
  }
  draw_title(p, l.title_at, l.title_font, title);
}

// A narrow canvas is laid out as if it were 520 wide, so the content is not squeezed further: 300
// gives 520, 900 stays 900.
double canvas_width(QSize canvas) {
  return canvas.width() == 0 ? 760.0 : std::max(520, canvas.width());
}

void clear(QPainter& p, QSize size) {
  p.fillRect(QRect(QPoint(0, 0), size), chart_color::background);
}

}  // namespace

QString cut_label(const QString& label, int limit, int keep) {
  // Counted in code points, so a cut never splits a surrogate pair.
  const QList<uint> points = label.toUcs4();
  if (points.size() <= limit) return label;
  // `keep` must not exceed the number of points. The layouts use a `keep` 3 below the limit, so
  // the dots fit within it: with 42 and 39, a label of 42 stays whole and one of 43 becomes 39
  // plus "...".
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), keep) +
         QStringLiteral("...");
}

QString legend_line(const QString& shown, qint64 count, qint64 total) {
  // Each percentage is rounded on its own, so a legend need not add up to 100: three equal slices
  // show 33.3% each.
  const double percent = double(count) / double(std::max<qint64>(1, total)) * 100.0;
  return shown + QStringLiteral(": ") + QString::number(count) +
         QString::fromStdString(fmt::format(" ({:.1f}%)", percent));
}

void _draw_pie(QPainter& painter, QSize canvas, std::string_view key, const QString& title,
               const std::vector<ChartItem>& items) {
  clear(painter, canvas);
  const double width = canvas_width(canvas);
  const QRectF square(24, 28, 164, 164);
  // Only the title follows the canvas width; the pie and the legend have fixed places.
  const PieLayout layout{square,
                         90.0,
                         square.center(),
                         Anchor::centre,
                         screen_font(10, true),
                         222,
                         30,
                         22,
                         7,
                         12,
                         QPointF(20, 0),
                         Anchor::west,
                         42,
                         39,
                         screen_font(8, true),
                         QPointF(width - 12, 12),
                         screen_font(8, false)};
  draw_pie(painter, layout, key, title, items);
}

void _draw_histogram(QPainter& painter, QSize canvas, const QString& title,
                     const std::vector<ChartItem>& items) {
  clear(painter, canvas);
  const double width = canvas_width(canvas);
  const double height = canvas.height() == 0 ? 230.0 : std::max(210, canvas.height());
  // A canvas of 760 x 230 gives a plot of 700 x 150 with its bottom line at y 172, and labels
  // centred at y 190 in the strip below.
  const HistogramLayout layout{42,
                               22,
                               std::max(120.0, width - 60),
                               std::max(80.0, height - 80),
                               6,
                               &screen_histogram_color,
                               8,
                               Anchor::centre,
                               screen_font(8, true),
                               18,
                               Anchor::centre,
                               screen_font(7, false),
                               18,
                               15,
                               QPointF(width - 12, 12),
                               screen_font(8, false)};
  draw_histogram(painter, layout, title, items);
}

void _draw_pie_image(QPainter& painter, std::string_view key, const QString& title,
                     const std::vector<ChartItem>& items) {
  const QRectF square(32, 42, 210, 210);
  const PieLayout layout{square,
                         0.0,
                         QPointF(121, 139),
                         Anchor::north_west,
                         image_font(),
                         284,
                         48,
                         28,
                         9,
                         16,
                         QPointF(26, -10),
                         Anchor::north_west,
                         70,
                         67,
                         image_font(),
                         QPointF(CHART_IMAGE_SIZE.width() - 18, 14),
                         image_font()};
  draw_pie(painter, layout, key, title, items);
}

void _draw_histogram_image(QPainter& painter, const QString& title,
                           const std::vector<ChartItem>& items) {
  // The plot is fixed to the image size: it ends at x 1076 of 1100 and y 258 of 330, which leaves
  // the rest for the labels.
  const HistogramLayout layout{52,
                               38,
                               1024,
                               220,
                               8,
                               &_default_chart_color,
                               18,
                               Anchor::north,
                               image_font(),
                               16,
                               Anchor::north,
                               image_font(),
                               24,
                               21,
                               QPointF(CHART_IMAGE_SIZE.width() - 18, 14),
                               image_font()};
  draw_histogram(painter, layout, title, items);
}

QImage _chart_image(std::string_view key, const QString& title, bool numeric,
                    const std::vector<ChartItem>& items) {
  // A QImage can be painted outside the GUI thread, unlike a QPixmap, which matters when the
  // export runs on a worker. Its pixels start uninitialised, hence the fill before drawing.
  QImage image(CHART_IMAGE_SIZE, QImage::Format_RGB32);
  image.fill(chart_color::background);
  QPainter painter(&image);
  if (numeric)
    _draw_histogram_image(painter, title, items);
  else
    _draw_pie_image(painter, key, title, items);
  return image;
}

}  // namespace sonvale
