// Selecting rows by identity and by record in the window's table, and what a change of marks
// refreshes: the selection holds exactly the rows asked for, in whole-width ranges that join
// neighbouring rows; a mark refreshes the changed rows (and those sharing an alias) and the
// curation filter, and moves rows only when the table is sorted by the curation column.
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include "app_fixture.h"
#include "core/table/columns.h"
#include "ui/catalog/curation_controller.h"
#include "ui/table/catalog_table_model.h"

using namespace sonvale;
using test::AppFixture;

namespace {

const QByteArray kEnglish = R"({"ui_schema_version": 4, "language": "en"})";

// `count` records t0, t1, ... whose titles sort like their numbers; t1 and t2 share title and
// creator (so they share an identity alias), and so do t5 and t6.
QByteArray catalog_with_twins(int count) {
  QByteArray records;
  for (int i = 0; i < count; ++i) {
    const int title = i == 2 ? 1 : i == 6 ? 5 : i;
    records += (i ? ",\n" : "") + QByteArray(R"({"track_id": "t)") + QByteArray::number(i) +
               R"(", "title": "Song )" + QByteArray::number(1000 + title) +
               R"(", "creator": "C", "license": "CC0 1.0"})";
  }
  return R"({"records": [)" + records + R"(], "tracks": )" + QByteArray::number(count) + "}";
}

QList<int> selected_rows(MusicLibraryApp& app) {
  QList<int> rows;
  for (const QModelIndex& i : app.widgets().tree->selectionModel()->selectedRows()) rows << i.row();
  std::sort(rows.begin(), rows.end());
  return rows;
}

QString id_at(MusicLibraryApp& app, int row) {
  const Record* r = app.widgets().table_model->record_at(row);
  return r ? QString::fromStdString(app.session().record_keys().identity(r)) : QString();
}

QString status_cell(MusicLibraryApp& app, const char* id) {
  const int row = app.widgets().table_model->row_of(app.record_by_identity(id));
  const int column = int(*column_index("curation_status"));
  return app.widgets().table_model->index(row, column).data().toString();
}

// The keys as given; "@t1" stands for the title and creator alias of t1.
std::vector<std::string> keys_of(MusicLibraryApp& app, const QStringList& list) {
  std::vector<std::string> out;
  for (const QString& key : list) {
    if (!key.startsWith('@')) {
      out.push_back(key.toStdString());
      continue;
    }
    const Record* r = app.record_by_identity(key.mid(1).toStdString());
    for (const std::string& alias : app.session().record_keys().aliases(r))
      if (alias.starts_with("title_creator:")) out.push_back(alias);
  }
  return out;
}

}  // namespace

class TestTableSelection : public QObject {
  Q_OBJECT
 private slots:
  void selecting_by_identity_data();
  void selecting_by_identity();
  void selecting_records_data();
  void selecting_records();
  void a_mark_refreshes_its_rows_and_the_filter();
  void a_mark_moves_rows_only_when_sorted_by_curation();
};

void TestTableSelection::selecting_by_identity_data() {
  QTest::addColumn<QStringList>("keys");
  QTest::addColumn<QString>("focus");
  QTest::addColumn<QList<int>>("rows");
  QTest::addColumn<int>("ranges");  // neighbouring rows share one range
  QTest::addColumn<int>("cursor");
  // Sorted by title: t0 row 0, t1/t2 rows 1/2, t3 row 3, ... (t5/t6 at rows 5/6).
  QTest::newRow("rows apart") << QStringList{"t0", "t3", "t7", "t9"} << "t7"
                              << QList<int>{0, 3, 7, 9} << 4 << 7;
  QTest::newRow("neighbours join")
      << QStringList{"t3", "t4", "t8", "t9"} << "t9" << QList<int>{3, 4, 8, 9} << 2 << 9;
  QTest::newRow("focus not among the keys: the first row")
      << QStringList{"t4", "t8"} << "t0" << QList<int>{4, 8} << 2 << 4;
  QTest::newRow("unknown keys are left out")
      << QStringList{"nothing", "t3"} << "" << QList<int>{3} << 1 << 3;
  QTest::newRow("a shared alias selects both records")
      << QStringList{"@t1"} << "" << QList<int>{1, 2} << 1 << 1;
}

void TestTableSelection::selecting_by_identity() {
  QFETCH(QStringList, keys);
  QFETCH(QString, focus);
  QFETCH(QList<int>, rows);
  QFETCH(int, ranges);
  QFETCH(int, cursor);
  AppFixture f(catalog_with_twins(10), kEnglish);
  MusicLibraryApp& app = *f.app;
  app.table().select_records_by_keys({"t5"}, "t5");  // replaced, not added to
  app.table().select_records_by_keys(keys_of(app, keys), focus.toStdString());
  QCOMPARE(selected_rows(app), rows);
  const QItemSelection selection = app.widgets().tree->selectionModel()->selection();
  QCOMPARE(int(selection.size()), ranges);
  for (const QItemSelectionRange& range : selection) {
    QCOMPARE(range.left(), 0);
    QCOMPARE(range.right(), int(COLUMNS.size()) - 1);
  }
  QCOMPARE(app.widgets().tree->currentIndex().row(), cursor);
  QCOMPARE(int(app.table().selected_records().size()), int(rows.size()));
}

void TestTableSelection::selecting_records_data() {
  QTest::addColumn<QStringList>("records");
  QTest::addColumn<QString>("focus");
  QTest::addColumn<QList<int>>("rows");
  QTest::addColumn<int>("cursor");
  QTest::newRow("in any order, repeated")
      << QStringList{"t9", "t2", "t9", "t4"} << "t4" << QList<int>{2, 4, 9} << 4;
  QTest::newRow("only the record, not its twin") << QStringList{"t6"} << "t6" << QList<int>{6} << 6;
  QTest::newRow("focus not selected: the first row")
      << QStringList{"t8", "t7"} << "t0" << QList<int>{7, 8} << 7;
}

void TestTableSelection::selecting_records() {
  QFETCH(QStringList, records);
  QFETCH(QString, focus);
  QFETCH(QList<int>, rows);
  QFETCH(int, cursor);
  AppFixture f(catalog_with_twins(10), kEnglish);
  MusicLibraryApp& app = *f.app;
  std::vector<Record*> list;
  for (const QString& id : records) list.push_back(app.record_by_identity(id.toStdString()));
  app.table().select_records(list, app.record_by_identity(focus.toStdString()));
  QCOMPARE(selected_rows(app), rows);
  QCOMPARE(app.widgets().tree->currentIndex().row(), cursor);
  // Records that are not shown are left out.
  app.widgets().filter_entry->setText("Song 1009");
  app.table().on_search_filter_changed();
  app.table().select_records({app.record_by_identity("t2"), app.record_by_identity("t9")});
  QCOMPARE(selected_rows(app), QList<int>{0});
  QCOMPARE(id_at(app, 0), QString("t9"));
}

void TestTableSelection::a_mark_refreshes_its_rows_and_the_filter() {
  AppFixture f(catalog_with_twins(10), kEnglish);
  MusicLibraryApp& app = *f.app;
  app.table().on_curation_filter_changed(2);  // rejected only: nothing yet
  QCOMPARE(app.table().state().visible_records.size(), std::size_t(0));
  app.table().on_curation_filter_changed(0);
  QSignalSpy refreshed(app.widgets().table_model, &QAbstractItemModel::dataChanged);
  app.curation_controller().set_curation_records({app.record_by_identity("t5")}, kReject);
  // The twin sharing t5's title and creator shows the mark too, and both are selected.
  QCOMPARE(status_cell(app, "t5"), QString::fromUtf8("\u2715"));
  QCOMPARE(status_cell(app, "t6"), QString::fromUtf8("\u2715"));
  QCOMPARE(status_cell(app, "t4"), QString::fromUtf8("\u25cb"));
  QCOMPARE(selected_rows(app), (QList<int>{5, 6}));
  QCOMPARE(app.widgets().tree->currentIndex().row(), 5);
  bool rows_refreshed = false;
  for (const QList<QVariant>& args : refreshed)
    rows_refreshed |= args[0].toModelIndex().row() <= 5 && args[1].toModelIndex().row() >= 6;
  QVERIFY(rows_refreshed);
  // The filter follows the mark at once, before the save has run.
  app.table().on_curation_filter_changed(2);
  QCOMPARE(app.table().state().visible_records.size(), std::size_t(2));
  app.curation_controller().undo_curation();
  QCOMPARE(app.table().state().visible_records.size(), std::size_t(0));
  QVERIFY(app.jobs().wait_idle(30000));
}

void TestTableSelection::a_mark_moves_rows_only_when_sorted_by_curation() {
  AppFixture f(catalog_with_twins(10), kEnglish);
  MusicLibraryApp& app = *f.app;
  app.table().sort_by("title");  // the second click on the sort column: descending
  QCOMPARE(id_at(app, 0), QString("t9"));
  app.curation_controller().set_curation_records({app.record_by_identity("t3")}, kFavorite);
  QCOMPARE(id_at(app, 0), QString("t9"));
  QCOMPARE(id_at(app, 6), QString("t3"));
  // Sorted by the curation column, the marked record moves with its mark.
  app.table().sort_by("curation_status");
  const int before = app.widgets().table_model->row_of(app.record_by_identity("t8"));
  app.curation_controller().set_curation_records({app.record_by_identity("t8")}, kFavorite);
  const int favourite = app.widgets().table_model->row_of(app.record_by_identity("t3"));
  const int after = app.widgets().table_model->row_of(app.record_by_identity("t8"));
  QVERIFY(after != before);
  QCOMPARE(std::abs(after - favourite), 1);  // the two favourites side by side
  QVERIFY(app.jobs().wait_idle(30000));
}

QTEST_MAIN(TestTableSelection)
#include "test_table_selection.moc"
