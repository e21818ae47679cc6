#pragma once
// StatsWindow: the statistics of a set of records in five tabs (Overview, Numeric,
// Frequencies, Completeness, Charts) and the PNG export of its charts. It shows a report
// copied out of the records, so a catalog reload cannot leave it reading freed records; when
// the records change, refresh() builds the report again from its source.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "core/statistics/stats_report.h"
#include "ui/ui_shell/dialogs.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTreeWidget;

namespace sonvale {

class ChartCanvas;

class StatsWindow : public QWidget {
  Q_OBJECT
 public:
  // Builds the report afresh for this window's records and language.
  using ReportSource = std::function<StatsReport()>;

  StatsWindow(QWidget* parent, StatsReport report, Dialogs& dialogs, ReportSource source = {});

  const StatsReport& report() const { return report_; }
  const std::vector<ChartData>& chart_data() const { return report_.chart_data; }
  QString lang() const { return report_.lang; }

  // The records changed: the report is built again, the open tab and the scroll position stay.
  void refresh();
  // Asks for a folder and writes every chart as a PNG file there, off the event loop.
  void export_charts_png();
  bool export_running() const { return export_running_; }

  // Widgets, for tests.
  QTabWidget* tabs() const { return tabs_; }
  QTreeWidget* table(int tab) const;  // 0..3: the four table tabs
  std::vector<ChartCanvas*> canvases() const;
  QScrollArea* chart_area() const { return chart_area_; }
  QPushButton* export_button() const { return export_button_; }
  QLabel* export_progress() const { return export_progress_; }

 signals:
  void export_finished();

 private:
  void build_tabs();
  QWidget* build_charts_tab();
  void show_export_progress(int done, int total);

  StatsReport report_;
  Dialogs& dialogs_;
  ReportSource source_;
  QTabWidget* tabs_ = nullptr;
  std::vector<QTreeWidget*> tables_;
  QScrollArea* chart_area_ = nullptr;
  QPushButton* export_button_ = nullptr;
  QLabel* export_progress_ = nullptr;
  bool export_running_ = false;
};

}  // namespace sonvale
