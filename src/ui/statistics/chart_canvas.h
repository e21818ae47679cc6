#pragma once
// One chart of the Charts tab: a white canvas with a thin border that draws its pie or
// histogram at its current size. Qt paints only what is exposed, so charts below the
// visible part of the list are drawn when they scroll into view, not before.

#include <QWidget>

#include "core/statistics/stats_report.h"

namespace sonvale {

class ChartCanvas : public QWidget {
  Q_OBJECT
 public:
  ChartCanvas(const ChartData& chart, const QString& lang, QWidget* parent = nullptr);
  const ChartData& chart() const { return chart_; }
  int paint_count() const { return paint_count_; }  // how often it was drawn

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ChartData chart_;
  int paint_count_ = 0;
};

}  // namespace sonvale
