// The main table as a person sees it in the window: the details pane and the selection across
// refreshes and reloads, the sort order after curation and file changes, the sort indicator,
// column profiles, the curation cell under quick clicks, and columns that fill the width.
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>

#include "app_fixture.h"
#include "core/foundation/paths.h"
#include "core/table/columns.h"
#include "ui/catalog/curation_controller.h"
#include "ui/table/catalog_table_model.h"

using namespace sonvale;
using test::AppFixture;

namespace {

QByteArray settings(const QByteArray& language = "en") {
  return R"({"ui_schema_version": 4, "language": ")" + language + "\"}";
}

// `count` records t0, t1, ... with titles that sort like their numbers.
QByteArray numbered_catalog(int count) {
  // Counting from 1000 keeps the numbers at four digits for the counts used here, so text order is
  // number order and, sorted by title, record tN stands in row N.
  QByteArray records;
  for (int i = 0; i < count; ++i)
    records += (i ? ",\n" : "") + QByteArray("{\"track_id\": \"t") + QByteArray::number(i) +
               "\", \"title\": \"Song " + QByteArray::number(1000 + i) +
               "\", \"creator\": \"C\", \"license\": \"CC0 1.0\"}";
  return "{\"records\": [" + records + "], \"tracks\": " + QByteArray::number(count) + "}";
}

// Column 0 holds the field name, column 1 its text. An empty result means that the field is
// missing, has no text, or that no details are shown.
QString details_value(MusicLibraryApp& app, const char* field) {
  for (int i = 0; i < app.widgets().details->topLevelItemCount(); ++i)
    if (app.widgets().details->topLevelItem(i)->text(0) == field)
      return app.widgets().details->topLevelItem(i)->text(1);
  return {};
}

QStringList selected_ids(MusicLibraryApp& app) {
  QStringList out;
  for (Record* r : app.table().selected_records())
    out << QString::fromStdString(app.session().record_keys().identity(r));
  return out;
}

QStringList visible_ids(MusicLibraryApp& app) {
  QStringList out;
  for (Record* r : app.table().state().visible_records)
    out << QString::fromStdString(app.session().record_keys().identity(r));
  return out;
}

// Waits until the window is exposed, because the tests that click, scroll or measure widths need a
// laid-out table.
void show(MusicLibraryApp& app, QSize size = {1320, 780}) {
  app.resize(size);
  app.show();
  QVERIFY(QTest::qWaitForWindowExposed(&app));
}

int shown_width(MusicLibraryApp& app) {
  int total = 0;
  for (int i = 0; i < int(COLUMNS.size()); ++i)
    if (!app.widgets().tree->isColumnHidden(i)) total += app.widgets().tree->columnWidth(i);
  return total;
}

}  // namespace

// Each test builds its own AppFixture from a catalog and a settings text. Tests that mark records
// wait for the jobs to go idle before the fixture goes away.
class TestTableWindow : public QObject {
  Q_OBJECT
 private slots:
  void selected_records_follow_every_kind_of_selection_data();
  void selected_records_follow_every_kind_of_selection();
  void details_follow_the_selection_data();
  void details_follow_the_selection();
  void selection_and_scroll_survive_a_reload_data();
  void selection_and_scroll_survive_a_reload();
  void sort_follows_curation_through_a_shared_alias();
  void quality_signal_sort_follows_the_files();
  void sort_indicator_data();
  void sort_indicator();
  void profile_saved_with_every_column_unchecked_holds_title();
  void two_quick_clicks_on_the_curation_cell_advance_two_steps();
  void columns_fill_the_width_data();
  void columns_fill_the_width();
};

void TestTableWindow::selected_records_follow_every_kind_of_selection_data() {
  QTest::addColumn<QString>("steps");  // "+a-b": select rows a..b, "-a-b": deselect, "^a-b": toggle
  QTest::addColumn<QStringList>("expected");
  QTest::newRow("one range") << "+1-3" << QStringList{"t1", "t2", "t3"};
  // The ranges are made in the order 6-7, then 1; the records still have to come in row order.
  QTest::newRow("ranges apart, given bottom first") << "+6-7 +1-1" << QStringList{"t1", "t6", "t7"};
  QTest::newRow("overlapping ranges count once")
      << "+1-4 +3-6" << QStringList{"t1", "t2", "t3", "t4", "t5", "t6"};
  QTest::newRow("a row taken out of a range") << "+0-4 -2-2" << QStringList{"t0", "t1", "t3", "t4"};
  // Rows 1 and 2 were selected and go out, row 3 was not and comes in, which leaves 0 and 3.
  QTest::newRow("toggled") << "+0-2 ^1-3" << QStringList{"t0", "t3"};
  QTest::newRow("everything taken out") << "+0-9 -0-9" << QStringList{};
}

// The rows are read from the selection's ranges; whatever way they came about, the records
// are those of the selected rows, top to bottom.
void TestTableWindow::selected_records_follow_every_kind_of_selection() {
  QFETCH(QString, steps);
  QFETCH(QStringList, expected);
  AppFixture f(numbered_catalog(10), settings());
  MusicLibraryApp& app = *f.app;
  QItemSelectionModel* model = app.widgets().tree->selectionModel();
  for (const QString& step : steps.split(' ')) {
    // The sign is cut off before splitting, since a deselect step begins with the separator:
    // "-2-2" leaves "2-2", rows 2 to 2.
    const QStringList rows = step.mid(1).split('-');
    const QItemSelection range(app.widgets().table_model->index(rows[0].toInt(), 0),
                               app.widgets().table_model->index(rows[1].toInt(), 0));
    const auto how = step[0] == '+'   ? QItemSelectionModel::Select
                     : step[0] == '-' ? QItemSelectionModel::Deselect
                                      : QItemSelectionModel::Toggle;
    // The range spans column 0 alone; the Rows flag widens it to whole rows, the way a person
    // selects them.
    model->select(range, how | QItemSelectionModel::Rows);
  }
  QCOMPARE(selected_ids(app), expected);
  QCOMPARE(app.widgets().details->topLevelItemCount(), expected.isEmpty() ? 0 : 27);
}

void TestTableWindow::details_follow_the_selection_data() {
  QTest::addColumn<QString>("change");
  QTest::addColumn<QStringList>("selected");  // afterwards
  QTest::addColumn<QString>("quality");       // the details' quality label, empty: no details
  QTest::newRow("reload") << "reload" << QStringList{"t4"} << "Red";
  QTest::newRow("reload without the record") << "reload without t4" << QStringList{} << "";
  QTest::newRow("filter change") << "filter" << QStringList{} << "";
  QTest::newRow("curation filter") << "curation filter" << QStringList{} << "";
  QTest::newRow("language switch") << "german" << QStringList{"t4"} << "Rot";
  QTest::newRow("selection cleared") << "clear" << QStringList{} << "";
}

void TestTableWindow::details_follow_the_selection() {
  QFETCH(QString, change);
  QFETCH(QStringList, selected);
  QFETCH(QString, quality);
  AppFixture f(test::sample_catalog(), settings());
  MusicLibraryApp& app = *f.app;
  app.table().select_records_by_keys({"t4"}, "t4");
  QCOMPARE(details_value(app, "title"), QString("delta"));
  if (change.startsWith("reload")) {
    if (change.endsWith("t4")) {
      QByteArray without = test::sample_catalog();
      // The record stays in the catalog with its title but under another id, so a selection
      // matched by title would wrongly survive. The replacement needs the id written with exactly
      // this spacing in the sample.
      without.replace(R"("track_id": "t4")", R"("track_id": "t9")");
      f.folder.write_catalog(without);
    }
    app.reload_records();
    QVERIFY(app.jobs().wait_idle(60000));
  } else if (change == "filter") {
    // The handler is called directly, so the filter has run before the checks below. The text
    // gamma hides t4, titled delta.
    app.widgets().filter_entry->setText("gamma");
    app.table().on_search_filter_changed();
  } else if (change == "curation filter") {
    // The choice with index 1 hides t4, and a hidden record may not stay selected.
    app.table().on_curation_filter_changed(1);
  } else if (change == "german") {
    app.set_language("de");
  } else {
    app.widgets().tree->clearSelection();
  }
  QCOMPARE(selected_ids(app), selected);
  QCOMPARE(details_value(app, "quality_signal"), quality);
  QCOMPARE(details_value(app, "title"), selected.isEmpty() ? QString() : QString("delta"));
  QCOMPARE(app.widgets().details->topLevelItemCount(), selected.isEmpty() ? 0 : 27);
}

void TestTableWindow::selection_and_scroll_survive_a_reload_data() {
  QTest::addColumn<bool>("with_selection");
  QTest::addColumn<bool>("from_worker");
  QTest::newRow("selected, read on the worker") << true << true;
  QTest::newRow("nothing selected, read on the worker") << false << true;
  QTest::newRow("selected, read at once") << true << false;
  QTest::newRow("nothing selected, read at once") << false << false;
}

// The catalog is read again 0.3 s after every curation click: the person's place stays.
void TestTableWindow::selection_and_scroll_survive_a_reload() {
  QFETCH(bool, with_selection);
  QFETCH(bool, from_worker);
  AppFixture f(numbered_catalog(400), settings());
  MusicLibraryApp& app = *f.app;
  show(app);
  QScrollBar* bar = app.widgets().tree->verticalScrollBar();
  // The scroll range is only there once the 400 rows are laid out; above 300 it leaves room for
  // the position 150.
  QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 300, 20000);
  if (with_selection) app.table().select_records_by_keys({"t200", "t202"}, "t202");
  // Set after the selection, so that any scrolling caused by selecting t202 does not replace the
  // position under test.
  bar->setValue(150);
  QCoreApplication::processEvents();
  // Read back from the bar, which may hold another value than the one asked for. The check for
  // more than 100 makes sure that a jump to the top would be noticed.
  const int scroll = bar->value();
  QVERIFY(scroll > 100);
  if (from_worker) {
    app.reload_records();
    QVERIFY(app.jobs().wait_idle(60000));
  } else {
    app.load_records();
  }
  QCoreApplication::processEvents();
  // The position may be restored a little later through the event loop, so this is tried until it
  // fits.
  QTRY_COMPARE_WITH_TIMEOUT(bar->value(), scroll, 20000);
  QCOMPARE(selected_ids(app), with_selection ? QStringList({"t200", "t202"}) : QStringList());
  // t202 is looked up anew, since a pointer to the record from before the reload may no longer be
  // valid.
  if (with_selection)
    QCOMPARE(app.widgets().table_model->record_at(app.widgets().tree->currentIndex().row()),
             app.record_by_identity("t202"));
  app.hide();
}

// Two tracks of the same title and creator share an alias: a mark on one is the other's too,
// and the sort by the curation column must see both.
void TestTableWindow::sort_follows_curation_through_a_shared_alias() {
  AppFixture f(R"({"records": [
    {"track_id": "a", "title": "Same", "creator": "Cid"},
    {"track_id": "b", "title": "Same", "creator": "Cid"},
    {"track_id": "c", "title": "Other", "creator": "Dee"}], "tracks": 3})",
               settings());
  MusicLibraryApp& app = *f.app;
  app.table().sort_by("curation_status");
  QCOMPARE(visible_ids(app), QStringList({"a", "b", "c"}));
  app.curation_controller().set_curation_records({app.record_by_identity("a")}, kFavorite);
  QCOMPARE(visible_ids(app), QStringList({"c", "a", "b"}));  // neutral, then both favourites
  // Row 2 is record b, which was never marked itself: it shows the star through the alias it
  // shares with a.
  QCOMPARE(app.widgets()
               .table_model->data(app.widgets().table_model->index(2, 0), Qt::DisplayRole)
               .toString(),
           QString::fromUtf8("\u2605"));
  // Taking the mark off a has to clear b as well, or the order would be a, c, b.
  app.curation_controller().set_curation_records({app.record_by_identity("a")}, kNeutral);
  QCOMPARE(visible_ids(app), QStringList({"a", "b", "c"}));
  // Undo takes back one step, the change to neutral, and so both favourites return.
  app.curation_controller().undo_curation();
  QCOMPARE(visible_ids(app), QStringList({"c", "a", "b"}));
  QVERIFY(app.jobs().wait_idle(60000));
}

// Without a stored score a missing file makes the signal red; every refresh sorts by the
// files as they are now.
void TestTableWindow::quality_signal_sort_follows_the_files() {
  AppFixture f(R"({"records": [
    {"track_id": "one", "title": "one", "license": "CC0 1.0", "local_path": "assets/music_cache/tracks/one.ogg"},
    {"track_id": "two", "title": "two", "license": "CC0 1.0", "local_path": "assets/music_cache/tracks/two.ogg"}],
    "tracks": 2})",
               settings());
  MusicLibraryApp& app = *f.app;
  // cache() is the assets/music_cache folder of the working folder, so this creates the file that
  // the second record's local_path names.
  test::write_file(f.folder.cache() + "/tracks/two.ogg", "x");
  app.table().sort_by("quality_signal");
  QCOMPARE(visible_ids(app), QStringList({"two", "one"}));
  test::write_file(f.folder.cache() + "/tracks/one.ogg", "x");
  QVERIFY(QFile::remove(f.folder.cache() + "/tracks/two.ogg"));
  // A lone blank is trimmed and hides nothing, but it serves as a changed search text for the
  // refresh that follows.
  app.widgets().filter_entry->setText(" ");
  app.table().on_search_filter_changed();
  QCOMPARE(visible_ids(app), QStringList({"one", "two"}));
}

void TestTableWindow::sort_indicator_data() {
  QTest::addColumn<QStringList>("clicks");
  QTest::addColumn<QString>("column");
  QTest::addColumn<bool>("descending");
  QTest::newRow("at start") << QStringList{} << "title" << false;
  QTest::newRow("one click") << QStringList{"duration"} << "duration" << false;
  QTest::newRow("two clicks") << QStringList{"duration", "duration"} << "duration" << true;
  QTest::newRow("another column") << QStringList{"duration", "duration", "creator"} << "creator"
                                  << false;
}

void TestTableWindow::sort_indicator() {
  QFETCH(QStringList, clicks);
  QFETCH(QString, column);
  QFETCH(bool, descending);
  AppFixture f(test::sample_catalog(), settings());
  MusicLibraryApp& app = *f.app;
  show(app);
  QHeaderView* header = app.widgets().tree->horizontalHeader();
  for (const QString& key : clicks) {
    const int section = *column_index(key.toStdString());
    // The point is given in the viewport's coordinates, which take scrolling into account, and
    // lies 10 pixels inside the section, away from the border where a press would resize the
    // column.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(section) + 10, header->height() / 2));
  }
  QVERIFY(header->isSortIndicatorShown());
  QCOMPARE(header->sortIndicatorSection(), *column_index(column.toStdString()));
  QCOMPARE(header->sortIndicatorOrder(), descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  QCOMPARE(QString::fromStdString(app.table().state().sort_key), column);
  QCOMPARE(app.table().state().sort_reverse, descending);
  app.hide();
}

void TestTableWindow::profile_saved_with_every_column_unchecked_holds_title() {
  AppFixture f(test::sample_catalog(), settings());
  MusicLibraryApp& app = *f.app;
  for (auto& [key, flag] : app.table().state().column_vars) flag = false;
  app.table().apply_column_visibility();
  // The answer has to be ready before the save, which asks for the profile's name.
  f.dialogs->answer_text("Bare");
  app.table().save_current_column_profile();
  // With all columns back, applying the profile has a visible effect; otherwise the single column
  // could be left over from before.
  app.table().show_all_columns();
  app.table().apply_column_profile("Bare");
  QCOMPARE(app.status_text(), QString("Column profile applied: Bare"));
  QCOMPARE(app.table().visible_column_keys(), std::vector<std::string>{"title"});
  QVERIFY(app.session().settings().flush());
  const SettingsMap saved = load_settings(paths()->SETTINGS_PATH);
  // The title column is in the stored profile itself, not just added when the profile is applied.
  QCOMPARE(saved["custom_column_profiles"]["Bare"].Size(), 1u);
  QCOMPARE(QString(saved["custom_column_profiles"]["Bare"][0].GetString()), QString("title"));
}

// The window system delivers the second of two quick presses as a double click.
void TestTableWindow::two_quick_clicks_on_the_curation_cell_advance_two_steps() {
  AppFixture f(test::sample_catalog(), settings());
  MusicLibraryApp& app = *f.app;
  int plays = 0;
  // The command is bound to a counter, so a double click taken for "play" would show up in the
  // count.
  app.register_command(CommandId::play_selected, [&] { ++plays; });
  show(app);
  const int row =
      int(std::find(app.table().state().visible_records.begin(),
                    app.table().state().visible_records.end(), app.record_by_identity("t2")) -
          app.table().state().visible_records.begin());
  // visualRect gives the cell in viewport coordinates, which is why the events go to the viewport
  // and not to the table.
  const QRect cell = app.widgets().tree->visualRect(
      app.widgets().table_model->index(row, *column_index("curation_status")));
  const QPoint at = cell.center();
  QWidget* viewport = app.widgets().tree->viewport();
  const auto send = [&](QEvent::Type type) {
    QMouseEvent e(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(viewport, &e);
  };
  // Press, release, double click, release: the sequence a quick pair of clicks produces, with no
  // second press event.
  send(QEvent::MouseButtonPress);
  send(QEvent::MouseButtonRelease);
  send(QEvent::MouseButtonDblClick);
  send(QEvent::MouseButtonRelease);
  // Asks the session by record and aliases, so the mark itself is tested and not the cell's text.
  // The record is looked up on every call because a reload may replace it.
  const auto status = [&] {
    Record* r = app.record_by_identity("t2");
    return QString::fromUtf8(
        curation_status(app.session().curation(), *r, app.session().record_keys().aliases(r))
            .data());
  };
  QTRY_COMPARE_WITH_TIMEOUT(status(), QString("reject"), 20000);  // neutral, favourite, reject
  QCOMPARE(plays, 0);  // a double click on the curation cell is two clicks, not "play"
  QVERIFY(app.jobs().wait_idle(60000));
  QCOMPARE(status(), QString("reject"));
  app.hide();
}

void TestTableWindow::columns_fill_the_width_data() {
  QTest::addColumn<QString>("profile");
  QTest::addColumn<bool>("wider_than_window");
  QTest::newRow("compact") << "compact" << false;
  QTest::newRow("license") << "license" << true;
  QTest::newRow("all columns") << "" << true;
}

// Columns stretch with the window and leave no empty strip; their own widths (stored, dragged,
// fitted) stay what the settings keep, so a smaller window gives them back.
void TestTableWindow::columns_fill_the_width() {
  QFETCH(QString, profile);
  QFETCH(bool, wider_than_window);
  AppFixture f(test::sample_catalog(), settings());
  MusicLibraryApp& app = *f.app;
  show(app, {1320, 780});
  if (profile.isEmpty())
    app.table().show_all_columns();
  else
    app.table().apply_column_profile(profile);
  // Adds up the widths from the column table, not those on screen, for the columns now visible.
  const auto own_widths = [&] {
    int total = 0;
    for (const std::string& key : app.table().visible_column_keys())
      total += COLUMNS[std::size_t(*column_index(key))].width;
    return total;
  };
  // Makes sure that the case is the one it claims to be: columns that fit the window, or columns
  // that need scrolling.
  QCOMPARE(own_widths() > app.widgets().tree->viewport()->width(), wider_than_window);
  QTRY_VERIFY_WITH_TIMEOUT(shown_width(app) >= app.widgets().tree->viewport()->width(), 20000);
  // Columns that already overflow are not stretched, so the total is that of their own widths.
  if (wider_than_window) QCOMPARE(shown_width(app), own_widths());
  app.resize(1800, 780);
  QTRY_VERIFY_WITH_TIMEOUT(shown_width(app) >= app.widgets().tree->viewport()->width(), 20000);
  // With room to spare, the columns must end exactly at the edge: no gap and no scrolling.
  if (own_widths() < app.widgets().tree->viewport()->width())
    QCOMPARE(shown_width(app), app.widgets().tree->viewport()->width());
  // The check below multiplies crosswise instead of dividing: for widths 345 and 240, 345 * 160
  // and 240 * 230 both give 55200. The tolerance of 460 leaves two pixels of rounding in the
  // creator width, and unstretched columns pass too.
  const int title = *column_index("title");
  const int creator = *column_index("creator");
  // Stretched in proportion to their own widths (230 and 160).
  QVERIFY(qAbs(app.widgets().tree->columnWidth(title) * 160 -
               app.widgets().tree->columnWidth(creator) * 230) <= 2 * 230);
  app.resize(960, 780);
  QTRY_VERIFY_WITH_TIMEOUT(shown_width(app) >= app.widgets().tree->viewport()->width(), 20000);
  // In the narrower window the title column still gets at least its own width, even if the table
  // then has to scroll.
  QTRY_VERIFY_WITH_TIMEOUT(app.widgets().tree->columnWidth(title) >= 230, 20000);
  app.table().save_column_state();
  QVERIFY(app.session().settings().flush());
  const SettingsMap saved = load_settings(paths()->SETTINGS_PATH);
  // The title may be wider than 230 on screen at this point, yet what is saved is the width before
  // stretching.
  QCOMPARE(saved["column_widths"]["title"].GetInt(), 230);
  QCOMPARE(saved["column_widths"]["creator"].GetInt(), 160);
  app.hide();
}

QTEST_MAIN(TestTableWindow)
#include "test_table_window.moc"
