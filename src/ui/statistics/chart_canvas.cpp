#include "ui/statistics/chart_canvas.h"

#include "foundation/texts.h"
#include "statistics/chart_colors.h"
#include "statistics/chart_drawing.h"

#include <QPainter>

namespace sonvale {

namespace {

// The chart's items as a screen reader reads them: the legend lines one after the other.
QString items_description(const ChartSpec& spec) {
  qint64 total = 0;
  for (const auto& item : spec.items) total += item.count;
  QStringList lines;
  for (const auto& item : spec.items) lines << legend_line(item.label, item.count, total);
  return lines.join(QStringLiteral("; "));
}

}  // namespace

ChartCanvas::ChartCanvas(const ChartSpec& spec, const QString& lang, QWidget* parent)
    : QWidget(parent), spec_(spec) {
  setFixedHeight(230);
  setMinimumWidth(200);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(text_filled(lang, "chart_canvas_name", {{"title", spec_.title}}));
  setAccessibleDescription(items_description(spec_));
}

void ChartCanvas::paintEvent(QPaintEvent*) {
  ++paint_count_;
  QPainter painter(this);
  if (spec_.numeric)
    _draw_histogram(painter, size(), spec_.title, spec_.items);
  else
    _draw_pie(painter, size(), spec_.key, spec_.title, spec_.items);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(chart_color::border);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace sonvale
