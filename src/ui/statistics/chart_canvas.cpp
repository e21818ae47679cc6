/*
 * Paints one statistics chart, a histogram for numeric data and a pie otherwise, with a thin frame
 * on top. The constructor also gives screen readers the title and the legend lines, as the painted
 * picture holds no readable text.
 */
#include "ui/statistics/chart_canvas.h"

#include <QPainter>

#include "core/foundation/texts.h"
#include "core/statistics/chart_colors.h"
#include "core/statistics/chart_drawing.h"

namespace sonvale {

namespace {

// The chart's items as a screen reader reads them: the legend lines one after the other.
QString items_description(const ChartData& chart) {
  // Summed first, because every legend line needs the full total.
  qint64 total = 0;
  for (const auto& item : chart.items) total += item.count;
  QStringList lines;
  for (const auto& item : chart.items) lines << legend_line(item.label, item.count, total);
  return lines.join(QStringLiteral("; "));
}

}  // namespace

ChartCanvas::ChartCanvas(const ChartData& chart, const QString& lang, QWidget* parent)
    : QWidget(parent), chart_(chart) {
  setFixedHeight(230);
  setMinimumWidth(200);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Qt no longer clears the background, so each paint must cover the whole area.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(text_filled(lang, "chart_canvas_name", {{"title", chart_.title}}));
  setAccessibleDescription(items_description(chart_));
}

void ChartCanvas::paintEvent(QPaintEvent*) {
  ++paint_count_;
  QPainter painter(this);
  if (chart_.numeric)
    _draw_histogram(painter, size(), chart_.title, chart_.items);
  else
    _draw_pie(painter, size(), chart_.key, chart_.title, chart_.items);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(chart_color::border);
  painter.setBrush(Qt::NoBrush);
  // A one-pixel outline reaches one pixel past the rectangle's size. At 200 by 230 it is drawn as
  // 199 by 229, which keeps the right and bottom edges visible.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace sonvale
