/*
 * Shows a finished statistics report as four tables and a scrolling list of charts, and exports
 * the charts as PNG files in the background. build_tabs makes all pages from report_; the
 * constructor calls it once, and refresh calls it again after replacing the report. An export
 * outlives both a refresh and the closing of the window: it works on copied data and reaches the
 * window only through a guarded pointer. export_running_ carries the state of an export across
 * rebuilt pages.
 */
#include "ui/statistics/stats_window.h"

#include <QDateTime>
#include <QDir>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <string_view>

#include "core/foundation/build_constants.h"
#include "core/foundation/texts.h"
#include "core/statistics/chart_export.h"
#include "ui/statistics/chart_canvas.h"

namespace sonvale {

namespace {

// One heading of a table. The columns are matched to the cells of a row by position, so their
// order must be the order in which the report fills its rows.
struct TableColumn {
  std::string_view label_key;
  int width;
  // Right-aligns the heading and the cells below it, as used here for counts and measured values.
  bool right;
};

const std::vector<TableColumn> kOverviewColumns{{text_key("metric"), 280, false},
                                                {text_key("value"), 220, true}};
const std::vector<TableColumn> kNumericColumns{
    {text_key("stats_column"), 180, false}, {text_key("stats_values"), 80, true},
    {text_key("stats_min"), 100, true},     {text_key("stats_median"), 100, true},
    {text_key("stats_mean"), 100, true},    {text_key("stats_max"), 100, true},
    {text_key("stats_sum"), 120, true}};
const std::vector<TableColumn> kFrequencyColumns{{text_key("group"), 150, false},
                                                 {text_key("subgroup"), 170, false},
                                                 {text_key("value"), 360, false},
                                                 {text_key("count"), 90, true},
                                                 {text_key("percent"), 90, true}};
const std::vector<TableColumn> kCompletenessColumns{{text_key("stats_column"), 240, false},
                                                    {text_key("stats_filled"), 90, true},
                                                    {text_key("stats_empty"), 90, true},
                                                    {text_key("percent"), 90, true}};

// A table of rows with headings only, scrolling both ways.
QTreeWidget* make_table(const QString& lang, const QString& name,
                        const std::vector<TableColumn>& columns,
                        const std::vector<QStringList>& rows) {
  // Created without a parent; the tab widget takes ownership when build_tabs adds it as a page.
  auto* table = new QTreeWidget;
  table->setRootIsDecorated(false);
  // Lets the view take the height of one row for all rows instead of measuring each, which matters
  // for long tables.
  table->setUniformRowHeights(true);
  table->setAlternatingRowColors(true);
  table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table->setAccessibleName(text_filled(lang, "stats_table_name", {{"name", name}}));
  QStringList headings;
  for (const auto& column : columns) headings << text(lang, column.label_key);
  table->setHeaderLabels(headings);
  QHeaderView* header = table->header();
  header->setMinimumSectionSize(50);
  // The last column grows to fill the table, so the width given for it is only a starting value.
  header->setStretchLastSection(true);
  for (int c = 0; c < int(columns.size()); ++c) {
    table->setColumnWidth(c, columns[std::size_t(c)].width);
    if (columns[std::size_t(c)].right)
      table->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
  }
  QList<QTreeWidgetItem*> items;
  items.reserve(qsizetype(rows.size()));
  for (const auto& row : rows) {
    auto* item = new QTreeWidgetItem(row);
    for (int c = 0; c < int(columns.size()); ++c)
      if (columns[std::size_t(c)].right)
        item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    items << item;
  }
  // Added in one call, so the view handles one insertion instead of one for each row.
  table->addTopLevelItems(items);
  return table;
}

}  // namespace

// The window has its own title bar even with a parent, because of Qt::Window. dialogs is kept as a
// reference and must outlive the window. An empty source is allowed and makes refresh do nothing.
StatsWindow::StatsWindow(QWidget* parent, StatsReport report, Dialogs& dialogs, ReportSource source)
    : QWidget(parent, Qt::Window),
      report_(std::move(report)),
      dialogs_(dialogs),
      source_(std::move(source)) {
  // Closing destroys the window, so holders need a QPointer to notice that it has gone.
  setAttribute(Qt::WA_DeleteOnClose);
  if (parent) setWindowIcon(parent->windowIcon());
  setWindowTitle(APP_NAME + QStringLiteral(" - ") + text(lang(), "stats"));
  setAccessibleName(windowTitle());
  resize(1040, 700);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  tabs_ = new QTabWidget(this);
  tabs_->setAccessibleName(text(lang(), "stats_tabs_name"));
  layout->addWidget(tabs_);
  build_tabs();
}

void StatsWindow::build_tabs() {
  // Both values are read before the old pages go, since removing tabs changes the current index.
  // On the first build there is no page yet: the index is -1 and the scroll position 0, so no tab
  // is restored.
  const int open_tab = tabs_->currentIndex();
  const int scrolled = chart_area_ ? chart_area_->verticalScrollBar()->value() : 0;
  while (tabs_->count() > 0) {
    // removeTab only takes the page out of the tab widget and does not delete it. Deletion waits
    // for the event loop; until build_charts_tab runs below, chart_area_ and the export widgets
    // still point into the old page.
    QWidget* page = tabs_->widget(0);
    tabs_->removeTab(0);
    page->deleteLater();
  }
  // These pointers belong to the pages just removed and must not be handed out by table() any
  // more.
  tables_.clear();
  const QString& l = report_.lang;
  // The order here sets the tab indexes 0 to 3 and, through tables_, what table() returns for
  // them. The entries point at the column lists and into report_, so no rows are copied.
  const std::pair<std::string_view,
                  std::pair<const std::vector<TableColumn>*, const std::vector<QStringList>*>>
      pages[] = {
          {text_key("overview"), {&kOverviewColumns, &report_.overview}},
          {text_key("numeric"), {&kNumericColumns, &report_.numeric}},
          {text_key("frequencies"), {&kFrequencyColumns, &report_.frequencies}},
          {text_key("completeness"), {&kCompletenessColumns, &report_.completeness}},
      };
  for (const auto& [tab_key, content] : pages) {
    QTreeWidget* table = make_table(l, text(l, tab_key), *content.first, *content.second);
    tables_.push_back(table);
    tabs_->addTab(table, text(l, tab_key));
  }
  // The charts come last, at index 4, so an index in tables_ equals its tab index.
  tabs_->addTab(build_charts_tab(), text(l, "charts"));
  if (open_tab >= 0) tabs_->setCurrentIndex(open_tab);
  chart_area_->verticalScrollBar()->setValue(scrolled);
}

QWidget* StatsWindow::build_charts_tab() {
  const QString& l = report_.lang;
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* toolbar = new QHBoxLayout;
  toolbar->setContentsMargins(8, 8, 8, 0);
  export_button_ = new QPushButton(text(l, "charts_export"), page);
  export_button_->setAccessibleName(text(l, "charts_export"));
  // A refresh can rebuild this page while an export runs. The new button then has to start
  // disabled, and the finish handler enables it through the same member.
  export_button_->setEnabled(!export_running_);
  connect(export_button_, &QPushButton::clicked, this, &StatsWindow::export_charts_png);
  export_progress_ = new QLabel(page);
  toolbar->addWidget(export_button_);
  toolbar->addWidget(export_progress_, 1);
  layout->addLayout(toolbar);

  chart_area_ = new QScrollArea(page);
  chart_area_->setFrameShape(QFrame::NoFrame);
  // The inner widget follows the width of the viewport, so the charts are fitted to it and no
  // horizontal bar is needed. The vertical bar is always shown, so its appearance never changes
  // that width.
  chart_area_->setWidgetResizable(true);
  chart_area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chart_area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  chart_area_->setAccessibleName(text(l, "charts_list_name"));
  auto* inner = new QWidget;
  auto* charts = new QVBoxLayout(inner);
  charts->setContentsMargins(0, 0, 0, 0);
  charts->setSpacing(0);
  QFont title_font = font();
  title_font.setPointSize(10);
  title_font.setBold(true);
  for (const ChartData& chart : report_.chart_data) {
    auto* panel = new QWidget(inner);
    auto* panel_layout = new QVBoxLayout(panel);
    panel_layout->setContentsMargins(8, 8, 8, 8);
    panel_layout->setSpacing(4);
    auto* title = new QLabel(chart.title, panel);
    title->setFont(title_font);
    panel_layout->addWidget(title);
    // The canvas gets the chart and the language as its own arguments.
    auto* canvas = new ChartCanvas(chart, l, panel);
    title->setBuddy(canvas);
    panel_layout->addWidget(canvas);
    charts->addWidget(panel);
  }
  // Takes up spare height below the last chart, so that a few charts stay at the top.
  charts->addStretch(1);
  chart_area_->setWidget(inner);
  layout->addWidget(chart_area_, 1);
  return page;
}

QTreeWidget* StatsWindow::table(int tab) const {
  // The charts tab (4), negative numbers and anything past the end give null.
  return tab >= 0 && tab < int(tables_.size()) ? tables_[std::size_t(tab)] : nullptr;
}

std::vector<ChartCanvas*> StatsWindow::canvases() const {
  std::vector<ChartCanvas*> out;
  // The search goes through all levels, as each canvas sits inside a panel of the inner widget.
  if (chart_area_ && chart_area_->widget())
    for (ChartCanvas* c : chart_area_->widget()->findChildren<ChartCanvas*>()) out.push_back(c);
  return out;
}

void StatsWindow::refresh() {
  // Without a source the first report stays on show.
  if (!source_) return;
  // The report is replaced before the tabs are rebuilt, because build_tabs reads nothing else. A
  // running export is not affected.
  report_ = source_();
  build_tabs();
}

void StatsWindow::show_export_progress(int done, int total) {
  // Goes through the member, so after a refresh the next progress call writes to the new label.
  export_progress_->setText(
      text_filled(lang(), "charts_export_running", {{"done", done}, {"total", total}}));
}

void StatsWindow::export_charts_png() {
  const QString& l = report_.lang;
  // Only one export at a time for a window; a second call returns silently.
  if (export_running_) return;
  if (!png_export_available()) {
    dialogs_.show_error(text(l, "charts"), text(l, "charts_export_missing"), this);
    return;
  }
  const QString parent = dialogs_.choose_folder(text(l, "charts_export"), QDir::homePath(), this);
  if (parent.isEmpty()) return;
  // Set only after a folder was chosen, so a cancelled folder dialog leaves the button usable.
  export_running_ = true;
  export_button_->setEnabled(false);
  show_export_progress(0, int(report_.chart_data.size()));
  // The worker draws from its own copy of the charts; progress comes back as queued calls.
  QPointer<StatsWindow> self(this);
  const auto progress = [self](int done, int total) {
    // Runs on the event loop with qApp as its context. self is tested there, when the call
    // arrives, since the window may have closed after the worker sent it.
    QMetaObject::invokeMethod(
        qApp,
        [self, done, total] {
          if (self) self->show_export_progress(done, total);
        },
        Qt::QueuedConnection);
  };
  // The watcher belongs to the parent widget if there is one, so it survives the closing of this
  // window and the result is still reported. Without a parent it goes with the window.
  auto* watcher = new QFutureWatcher<ChartExport>(
      parentWidget() ? static_cast<QObject*>(parentWidget()) : this);
  // Copied out because dialogs_ cannot be reached through self once the window is gone.
  Dialogs* dialogs = &dialogs_;
  // The watcher is the context, not this window; otherwise closing the window would cut the
  // connection. It is connected before setFuture so that even a very quick export is noticed.
  connect(watcher, &QFutureWatcher<ChartExport>::finished, watcher, [self, watcher, dialogs, l] {
    const ChartExport result = watcher->result();
    watcher->deleteLater();
    // Null after the window was closed; the message then has no owner window.
    QWidget* owner = self.data();
    if (self) {
      // Reset before the message opens, so the window is already usable while it is shown.
      self->export_running_ = false;
      self->export_button_->setEnabled(true);
      self->export_progress_->clear();
    }
    // An empty failed_path stands for success. A failure still reports how many images were
    // written before it.
    if (result.failed_path.isEmpty())
      dialogs->show_info(text(l, "charts"),
                         text_filled(l, "charts_export_done",
                                     {{"count", result.written}, {"path", result.folder}}),
                         owner);
    else
      dialogs->show_error(
          text(l, "charts"),
          text_filled(
              l, "charts_export_failed",
              {{"path", result.failed_path}, {"error", result.error}, {"count", result.written}}),
          owner);
    // Tested again, since the window can be closed while the message is open.
    if (self) emit self->export_finished();
  });
  // The time is taken here, at the start of the export, and not when a pool thread picks up the
  // work.
  watcher->setFuture(QtConcurrent::run(
      [charts_shown = report_.chart_data, parent, now = QDateTime::currentDateTime(), progress] {
        return export_chart_images(charts_shown, parent, now, progress);
      }));
}

}  // namespace sonvale
