// The statistics commands in the real main window: the toolbar button and the three menu
// scopes, the status line for an empty selection, and windows that follow a catalog reload.
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include "app_fixture.h"
#include "core/statistics/stats_report.h"
#include "ui/statistics/stats_window.h"

using namespace sonvale;

namespace {

// Only visible windows count, so one that is closed but not yet deleted is left out. The order is
// that of topLevelWidgets(), which Qt does not promise, so a test with two windows has to tell
// them apart by what they show.
std::vector<StatsWindow*> stats_windows() {
  std::vector<StatsWindow*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* s = qobject_cast<StatsWindow*>(w); s && s->isVisible()) out.push_back(s);
  return out;
}

// close() may only schedule a deletion. Naming the DeferredDelete event type delivers such
// deletions at once instead of waiting for an event loop to get to them.
void close_stats_windows() {
  for (StatsWindow* w : stats_windows()) w->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Compares the text as displayed, decimals included. Row 0 is the number of tracks and row 6 the
// longest duration; a row that does not exist would be a null item here.
QString overview_value(const StatsWindow* w, int row) {
  return w->table(0)->topLevelItem(row)->text(1);
}

// Calling the table's handler directly applies the filter before the next statement, whatever the
// entry's own signals do.
void filter(MusicLibraryApp& app, const QString& text) {
  app.widgets().filter_entry->setText(text);
  app.table().on_search_filter_changed();
}

}  // namespace

class TestStatisticsCommands : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test runs this after each test function and each data row, also after a failed check, so a
  // window left open cannot be counted by the next one.
  void cleanup() { close_stats_windows(); }
  void toolbar_and_menu_open_the_window();
  void scopes_data();
  void scopes();
  void windows_follow_a_reload();
};

void TestStatisticsCommands::toolbar_and_menu_open_the_window() {
  test::AppFixture f;
  // All four are enabled before anything is selected, the selection command too, since it falls
  // back to the visible tracks.
  for (CommandId id : {CommandId::show_stats, CommandId::show_stats_all,
                       CommandId::show_stats_visible, CommandId::show_stats_selected})
    QVERIFY(f.app->command_registry().action(id)->isEnabled());
  QVERIFY(f.app->widgets().stats_button->isEnabled());
  f.app->widgets().stats_button->click();
  const auto windows = stats_windows();
  QCOMPARE(windows.size(), std::size_t(1));
  // The main window is the Qt parent, so a statistics window cannot outlive it.
  QCOMPARE(windows[0]->parentWidget(), f.app.get());
  QCOMPARE(overview_value(windows[0], 0), QString("5"));
  QCOMPARE(windows[0]->windowTitle(), "Sonvale - " + f.app->t("stats"));
  // A second window opens beside the first.
  f.app->command_registry().action(CommandId::show_stats_all)->trigger();
  QCOMPARE(stats_windows().size(), std::size_t(2));
}

void TestStatisticsCommands::scopes_data() {
  QTest::addColumn<QString>("filter_text");
  QTest::addColumn<QStringList>("selected");
  // The command travels as a plain int, which needs no metatype registration; scopes() casts it
  // back to CommandId.
  QTest::addColumn<int>("command");
  QTest::addColumn<QString>("tracks");  // empty: no window
  QTest::addColumn<bool>("says_selection_empty");
  QTest::newRow("visible after a filter")
      << "alpha" << QStringList{} << int(CommandId::show_stats_visible) << "1" << false;
  QTest::newRow("visible, filter leaves nothing")
      << "nothing at all" << QStringList{} << int(CommandId::show_stats_visible) << "" << false;
  QTest::newRow("selected") << "" << QStringList{"t2", "t4"} << int(CommandId::show_stats_selected)
                            << "2" << false;
  // The filter leaves one of the five tracks and nothing is selected, so the count is 1 and not 0
  // or 5, and the status line has to say so.
  QTest::newRow("selected, none: the visible ones")
      << "alpha" << QStringList{} << int(CommandId::show_stats_selected) << "1" << true;
  QTest::newRow("all ignores the filter")
      << "alpha" << QStringList{} << int(CommandId::show_stats_all) << "5" << false;
}

void TestStatisticsCommands::scopes() {
  QFETCH(QString, filter_text);
  QFETCH(QStringList, selected);
  QFETCH(int, command);
  QFETCH(QString, tracks);
  QFETCH(bool, says_selection_empty);
  test::AppFixture f;
  filter(*f.app, filter_text);
  std::vector<std::string> ids;
  for (const QString& s : selected) ids.push_back(s.toStdString());
  // front() on an empty vector is undefined, so rows without a selection skip the call.
  if (!ids.empty()) f.app->table().select_records_by_keys(ids, ids.front());
  // Taken after filtering and selecting, so that a status text set by those steps is not blamed on
  // the command.
  const QString status_before = f.app->status_text();
  f.app->command_registry().run(CommandId(command));
  const auto windows = stats_windows();
  // With no visible track the command does nothing at all: no window opens and the status line
  // stays as it was.
  if (tracks.isEmpty()) {
    QVERIFY(windows.empty());
    QCOMPARE(f.app->status_text(), status_before);
    return;
  }
  QCOMPARE(windows.size(), std::size_t(1));
  QCOMPARE(overview_value(windows[0], 0), tracks);
  if (says_selection_empty)
    QCOMPARE(f.app->status_text(), QString("No rows selected; using visible tracks."));
}

void TestStatisticsCommands::windows_follow_a_reload() {
  test::AppFixture f;
  f.app->table().select_records_by_keys({"t1", "t4"}, "t1");
  f.app->command_registry().run(CommandId::show_stats_selected);
  f.app->command_registry().run(CommandId::show_stats_all);
  auto windows = stats_windows();
  QCOMPARE(windows.size(), std::size_t(2));
  // The window over t1 and t4 shows 2 and the other shows 5, so the count identifies them whatever
  // order they were listed in.
  StatsWindow* selected = overview_value(windows[0], 0) == "2" ? windows[0] : windows[1];
  StatsWindow* all = selected == windows[0] ? windows[1] : windows[0];
  QCOMPARE(overview_value(selected, 6), QString("30.0"));  // the longest of 30 and 12.5
  // The catalog changes on disk: t1 becomes longer and gets a new local path, a track is added.
  QByteArray catalog = test::sample_catalog();
  // The search text must match the sample catalog to the byte, spaces included. If it does not,
  // replace() changes nothing and the 90.0 check below fails.
  catalog.replace("\"duration\": 30.0, \"local_path\": \"assets/music_cache/tracks/a.ogg\"",
                  "\"duration\": 90.0, \"local_path\": \"assets/music_cache/tracks/a.opus\"");
  catalog.replace("\"tracks\": 5", "\"tracks\": 6");
  // Matches the end of the record list and puts t6 in front of the closing bracket.
  catalog.replace("\n  ],",
                  ",\n    {\"track_id\": \"t6\", \"title\": \"Zeta\", \"duration\": 1}\n  ],");
  f.folder.write_catalog(catalog);
  // The checks follow without running an event loop, so the open windows must be refreshed by the
  // time this call returns.
  f.app->load_records();
  QCOMPARE(f.app->session().records().size(), std::size_t(6));
  // This window stays with t1 and t4: the added t6 does not raise its count, while the longest
  // duration moves from 30.0 to the new 90.0 of t1.
  QCOMPARE(overview_value(selected, 0), QString("2"));
  QCOMPARE(overview_value(selected, 6), QString("90.0"));
  QCOMPARE(overview_value(all, 0), QString("6"));
  // Nothing of the old catalog is kept: the charts show the new values.
  const auto& charts_shown = all->chart_data();
  const auto title = std::find_if(charts_shown.begin(), charts_shown.end(),
                                  [](const ChartData& s) { return s.key == "title"; });
  QVERIFY(title != charts_shown.end());
  // One item for each distinct title. Six stay below the limit of eight, so none is merged into a
  // rest item.
  QCOMPARE(title->items.size(), std::size_t(6));
}

QTEST_MAIN(TestStatisticsCommands)
#include "test_statistics_commands.moc"
