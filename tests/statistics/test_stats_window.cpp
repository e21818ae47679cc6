// The statistics window itself: its tabs and tables in both languages, accessible names, charts
// drawn only when they scroll into view, refresh after a reload and the PNG export through
// the dialogs.
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include "core/statistics/stats_report.h"
#include "test_support.h"
#include "ui/statistics/chart_canvas.h"
#include "ui/statistics/stats_window.h"
#include "ui/ui_shell/scripted_dialogs.h"

using namespace sonvale;

namespace {

// The three records hold eight different keys between them. Gamma has neither duration nor
// license, so the durations are 10 and 20 and one license counts as empty.
const QByteArray kRecords = R"([
  {"title": "Alpha", "creator": "A", "duration": 10, "source": "Archive", "license": "CC0", "keywords": ["calm"]},
  {"title": "Beta", "creator": "B", "duration": 20, "source": "Commons", "license": "CC BY 4.0", "extra": 1},
  {"title": "Gamma", "creator": "A", "source": "Archive", "quality_signal": "x"}
])";

// The pointers in list lead into doc, so a Records must outlive each use of report(), including
// one inside a rebuild callback.
struct Records {
  json::Document doc;
  std::vector<Record*> list;
  explicit Records(const QByteArray& text) : doc(test::parse_json(text)) {
    for (auto& r : doc.GetArray()) list.push_back(&r);
  }
  StatsReport report(const QString& lang) const {
    // The counter is given no table and lives only for this call; the window then works on the
    // finished report.
    return build_stats_report(StatsCounter(list, lang));
  }
};

QStringList tab_texts(const QTabWidget* tabs) {
  QStringList out;
  for (int i = 0; i < tabs->count(); ++i) out << tabs->tabText(i);
  return out;
}

QStringList headings(const QTreeWidget* table) {
  QStringList out;
  for (int c = 0; c < table->columnCount(); ++c) out << table->headerItem()->text(c);
  return out;
}

// The index must name an existing row, since topLevelItem() gives null past the end.
QStringList row(const QTreeWidget* table, int index) {
  QStringList out;
  const QTreeWidgetItem* item = table->topLevelItem(index);
  for (int c = 0; c < table->columnCount(); ++c) out << item->text(c);
  return out;
}

}  // namespace

class TestStatsWindow : public QObject {
  Q_OBJECT
 private slots:
  void tabs_and_tables_data();
  void tabs_and_tables();
  void every_control_has_a_name_in_both_languages();
  void charts_draw_when_they_scroll_into_view();
  void refresh_builds_again_and_keeps_the_tab();
  void export_writes_the_charts_and_says_so();
  void export_cancelled_or_failed();
};

void TestStatsWindow::tabs_and_tables_data() {
  QTest::addColumn<QString>("lang");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QStringList>("tabs");
  QTest::addColumn<QStringList>("numeric_headings");
  QTest::addColumn<QString>("first_metric");
  QTest::newRow("de") << "de"
                      << "Sonvale - Statistik"
                      << QStringList{"Übersicht", "Numerisch", "Häufigkeiten", "Vollständigkeit",
                                     "Grafiken"}
                      << QStringList{"Spalte", "Werte", "Min", "Median", "Mittel", "Max", "Summe"}
                      << "Titel gesamt";
  QTest::newRow("en") << "en"
                      << "Sonvale - Statistics"
                      << QStringList{"Overview", "Numeric", "Frequencies", "Completeness", "Charts"}
                      << QStringList{"Column", "Values", "Min", "Median", "Mean", "Max", "Sum"}
                      << "Tracks total";
}

void TestStatsWindow::tabs_and_tables() {
  QFETCH(QString, lang);
  QFETCH(QString, title);
  QFETCH(QStringList, tabs);
  QFETCH(QStringList, numeric_headings);
  QFETCH(QString, first_metric);
  Records records(kRecords);
  ScriptedDialogs dialogs;
  // Records and dialogs are declared before the window. Locals are destroyed in reverse order, so
  // both are still there while the window is torn down.
  StatsWindow window(nullptr, records.report(lang), dialogs);
  QCOMPARE(window.windowTitle(), title);
  QCOMPARE(window.size(), QSize(1040, 700));
  QCOMPARE(tab_texts(window.tabs()), tabs);
  QCOMPARE(headings(window.table(1)), numeric_headings);
  QCOMPARE(row(window.table(0), 0), (QStringList{first_metric, "3"}));
  // The label is taken from the table itself, so only the value is checked: 10 + 20 seconds are
  // 0.5 minutes.
  QCOMPARE(row(window.table(0), 1),
           (QStringList{window.table(0)->topLevelItem(1)->text(0), "0.5"}));
  // The flags are masked because textAlignment() may also hold a vertical part. Values are aligned
  // to the right, names in column 0 are not.
  QCOMPARE(window.table(0)->topLevelItem(0)->textAlignment(1) & Qt::AlignRight,
           int(Qt::AlignRight));
  QCOMPARE(window.table(0)->topLevelItem(0)->textAlignment(0) & Qt::AlignRight, 0);
  // With two values, median and mean are both (10 + 20) / 2 = 15.0.
  QCOMPARE(row(window.table(1), 0),
           (QStringList{"duration", "2", "10.0", "15.0", "15.0", "20.0", "30.000"}));
  QCOMPARE(window.table(1)->header()->minimumSectionSize(), 50);
  QCOMPARE(window.table(1)->columnWidth(0), 180);
  // Frequencies: the first rows are the sources, "(leer)" in both languages for a missing licence.
  QCOMPARE(row(window.table(2), 0).mid(1), (QStringList{"source", "Archive", "2", "66.7%"}));
  bool empty_licence = false;
  for (int i = 0; i < window.table(2)->topLevelItemCount(); ++i)
    empty_licence |= row(window.table(2), i).mid(1, 2) == QStringList{"license", "(leer)"};
  QVERIFY(empty_licence);
  QCOMPARE(window.table(3)->topLevelItemCount(), 8);  // every key of the records
  // Each chart has its canvas from the start; what waits for scrolling is the drawing.
  QCOMPARE(int(window.canvases().size()), int(window.chart_data().size()));
}

void TestStatsWindow::every_control_has_a_name_in_both_languages() {
  Records records(kRecords);
  ScriptedDialogs dialogs;
  // Index 0 collects the German names and index 1 the English ones, in the same order, so equal
  // positions belong to the same control.
  QStringList names[2];
  int n = 0;
  for (const QString lang : {"de", "en"}) {
    StatsWindow window(nullptr, records.report(lang), dialogs);
    QStringList& list = names[n++];
    list << window.tabs()->accessibleName() << window.export_button()->accessibleName()
         << window.chart_area()->accessibleName();
    // The first four tabs hold tables; the fifth holds the charts and is covered by the chart area
    // and its canvases.
    for (int t = 0; t < 4; ++t) list << window.table(t)->accessibleName();
    for (ChartCanvas* canvas : window.canvases()) {
      QVERIFY(!canvas->accessibleName().isEmpty());
      QVERIFY(!canvas->accessibleDescription().isEmpty());
    }
    // Of the canvases only the first joins the comparison between languages; for the others it is
    // enough that name and description are not empty.
    list << window.canvases().front()->accessibleName();
    for (const QString& name : list) QVERIFY2(!name.isEmpty(), qPrintable(list.join(" | ")));
  }
  // The names follow the language; chart names carry the chart's title.
  for (int i = 0; i < names[0].size(); ++i)
    QVERIFY2(names[0][i] != names[1][i], qPrintable(names[0][i]));
  QCOMPARE(names[1].last(), QString("Chart Curate"));
}

void TestStatsWindow::charts_draw_when_they_scroll_into_view() {
  Records records(kRecords);
  ScriptedDialogs dialogs;
  StatsWindow window(nullptr, records.report("en"), dialogs);
  // The charts tab is chosen before the window is shown, because widgets on a hidden page get no
  // paint events.
  window.tabs()->setCurrentIndex(4);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const auto canvases = window.canvases();
  // With more than ten charts the last one lies outside the visible part, which the check for zero
  // paints below depends on.
  QVERIFY(canvases.size() > 10);
  // Painting happens in the event loop, so the check is repeated until it holds or times out.
  QTRY_VERIFY(canvases.front()->paint_count() > 0);
  QCOMPARE(canvases.back()->paint_count(), 0);  // far below the visible part
  QScrollBar* bar = window.chart_area()->verticalScrollBar();
  bar->setValue(bar->maximum());
  QTRY_VERIFY(canvases.back()->paint_count() > 0);
  // The canvases follow the window's width.
  const int before = canvases.back()->width();
  window.resize(1300, 700);
  QTRY_VERIFY(canvases.back()->width() > before);
}

void TestStatsWindow::refresh_builds_again_and_keeps_the_tab() {
  Records first(kRecords);
  Records second(R"([{"title": "Only", "duration": 42}])");
  ScriptedDialogs dialogs;
  int builds = 0;
  // The callback captures second and builds by reference; both are declared earlier and so outlive
  // the window. The initial report is passed in ready-made, which is why one refresh has to bring
  // the count to exactly 1.
  StatsWindow window(nullptr, first.report("de"), dialogs, [&] {
    ++builds;
    return second.report("de");
  });
  // A tab other than the first is chosen, so that falling back to index 0 during the rebuild would
  // be noticed.
  window.tabs()->setCurrentIndex(2);
  window.refresh();
  QCOMPARE(builds, 1);
  QCOMPARE(window.tabs()->currentIndex(), 2);
  QCOMPARE(window.report().record_count, qsizetype(1));
  QCOMPARE(row(window.table(0), 0).last(), QString("1"));
  // With a single value, minimum, median, mean, maximum and sum are all 42.
  QCOMPARE(row(window.table(1), 0),
           (QStringList{"duration", "1", "42.0", "42.0", "42.0", "42.0", "42.000"}));
  // Still five: a refresh must not append a second set of tabs.
  QCOMPARE(tab_texts(window.tabs()).size(), 5);
}

void TestStatsWindow::export_writes_the_charts_and_says_so() {
  Records records(kRecords);
  QTemporaryDir dir;
  ScriptedDialogs dialogs;
  // The answer has to be in place before the click, since the folder chooser is asked during the
  // export.
  dialogs.answer_path(dir.path());
  StatsWindow window(nullptr, records.report("en"), dialogs);
  // The spy must exist before the click, or it could miss the signal.
  QSignalSpy finished(&window, &StatsWindow::export_finished);
  window.export_button()->click();
  // wait() runs the event loop for up to 20 seconds and succeeds only on a signal sent during the
  // wait, so the export has to finish after click() has returned.
  QVERIFY(finished.wait(20000));
  QVERIFY(!window.export_running());
  QVERIFY(window.export_button()->isEnabled());
  const auto choosers = dialogs.asked(DialogKind::folder);
  QCOMPARE(choosers.size(), std::size_t(1));
  QCOMPARE(choosers[0].title, QString("Export charts as PNG..."));
  QCOMPARE(choosers[0].owner, &window);
  const QStringList folders = QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  QCOMPARE(folders.size(), 1);
  QVERIFY(folders[0].startsWith("sonvale_charts_"));
  const QString folder = dir.filePath(folders[0]);
  const int files = int(QDir(folder).entryList(QDir::Files).size());
  // One file for each chart also proves that no two charts got the same file name, because the
  // second would have overwritten the first.
  QCOMPARE(files, int(window.chart_data().size()));
  QCOMPARE(dialogs.texts(DialogKind::info),
           (QStringList{QString("Charts exported: %1 files in %2").arg(files).arg(folder)}));
  // The name joins the key and the title, with the space in "Duration s" turned into an
  // underscore. A missing or unreadable file gives a null image of size 0 by 0, so this checks
  // that it exists as well.
  QCOMPARE(QImage(folder + "/duration_Duration_s.png").size(), QSize(1100, 330));
}

void TestStatsWindow::export_cancelled_or_failed() {
  Records records(kRecords);
  ScriptedDialogs dialogs;
  dialogs.answer_cancel();
  StatsWindow window(nullptr, records.report("de"), dialogs);
  // After a cancel the call returns with no export running, so there is nothing to wait for.
  window.export_charts_png();
  QVERIFY(!window.export_running());
  QCOMPARE(dialogs.asked().size(), std::size_t(1));  // only the chooser
  // A parent folder that is a file: the folder cannot be made, and the message says where.
  QTemporaryDir dir;
  test::write_file(dir.filePath("plain"), "x");
  // No folder can be made below a regular file, so the export fails before it writes its first
  // chart.
  dialogs.answer_path(dir.filePath("plain"));
  QSignalSpy finished(&window, &StatsWindow::export_finished);
  window.export_charts_png();
  // The finished signal comes after a failure too, so a listener need not handle that case
  // separately.
  QVERIFY(finished.wait(20000));
  const QStringList errors = dialogs.texts(DialogKind::error);
  QCOMPARE(errors.size(), 1);
  // Only the start of the path is compared, up to the fixed prefix of the export folder's name.
  QVERIFY2(errors[0].startsWith("Grafik-Export abgebrochen bei " +
                                dir.filePath("plain/sonvale_charts_")),
           qPrintable(errors[0]));
  QVERIFY(errors[0].endsWith("0 Dateien wurden geschrieben."));
}

QTEST_MAIN(TestStatsWindow)
#include "test_stats_window.moc"
