// The pointer on the main table: hover cursor and texts, the curation cell, link clicks and the
// row menu, driven by real mouse events on a shown window. Opening an address goes to a
// recorder in place of the system's handler.
#include <QAction>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTableView>
#include <QtTest>

#include "app_fixture.h"
#include "core/foundation/paths.h"
#include "core/scoring/license_risk.h"
#include "core/table/columns.h"
#include "platform/platform.h"
#include "test_generator.h"
#include "ui/table/catalog_table_model.h"
#include "ui/ui_shell/tooltip.h"

using namespace sonvale;
using test::AppFixture;

namespace {

const QByteArray kEnglish = R"({"ui_schema_version": 4, "language": "en"})";

// Written with single quotes: the meta-object compiler misreads addresses inside raw strings.
QByteArray catalog() {
  // Every single quote becomes a double quote, so no value here may contain an apostrophe. The
  // records differ on purpose: t1 has a local path and an address with spaces around it, t2 has
  // neither but has a date, t3 has only a path, t4 has neither, and t5 has only an address. Their
  // order counts too, since tests read the saved catalog by position, 0 for t1 and 3 for t4.
  return QByteArray(
             "{'records': ["
             "{'track_id': 't1', 'title': 'Alpha', 'creator': 'Ann', 'license': 'CC0 1.0',"
             " 'local_path': 'assets/music_cache/tracks/a.ogg', 'page_url': ' "
             "https://example.org/a '},"
             "{'track_id': 't2', 'title': 'Beta', 'creator': 'Bob', 'license': 'GPL', 'added_at': "
             "'2026-05-01T10:20:30Z'},"
             "{'track_id': 't3', 'title': 'Gamma', 'creator': 'Cid', 'license': 'CC BY 4.0',"
             " 'local_path': 'assets/music_cache/tracks/c.ogg'},"
             "{'track_id': 't4', 'title': 'Delta', 'creator': 'Dee', 'license': 'CC0 1.0'},"
             "{'track_id': 't5', 'title': 'Epsilon', 'creator': 'Eve', 'license': 'CC0 1.0',"
             " 'page_url': 'https://example.org/e'}"
             "], 'tracks': 5}")
      .replace('\'', '"');
}

// Each test builds its own instance, so marks, selections and recorded addresses do not carry over
// from one test to the next.
struct LinkFixture : AppFixture {
  QStringList opened;
  LinkFixture() : AppFixture(catalog(), kEnglish) {
    test::install_test_generator(folder);
    // The recorder captures this object, so it must not outlive it; the destructor puts an empty
    // opener in its place. Returning true reports the address as opened.
    platform::set_url_opener([this](const QString& url) {
      opened << url;
      return true;
    });
    // The tests aim at cells in many columns, and a hidden column would give no usable rectangle
    // to click.
    app->table().show_all_columns();
    app->show();
    if (!QTest::qWaitForWindowExposed(app.get())) qFatal("window not shown");
  }
  ~LinkFixture() {
    // Running work is waited for first, while the app and the recorder still exist. The base class
    // and the opened list are destroyed only after this body ends.
    test::wait_for_runs(*app);
    platform::set_url_opener({});
  }
  QWidget* viewport() { return app->widgets().tree->viewport(); }
  Record* record(const char* id) { return app->record_by_identity(id); }
  // The status comes from the session's curation data and the record's aliases, not from the text
  // in the cell, so tests check the state behind the table. The id must exist, as the record is
  // dereferenced.
  QString status(const char* id) {
    Record* r = record(id);
    return QString::fromUtf8(
        curation_status(app->session().curation(), *r, app->session().record_keys().aliases(r))
            .data());
  }
  // The centre of a cell, scrolled into view, in viewport coordinates.
  QPoint cell(const char* id, std::string_view column) {
    // Both the record and the column lookup are dereferenced unchecked, so callers must pass an id
    // from the catalog above and a known column name.
    const QModelIndex index = app->widgets().table_model->index(
        app->table().visible_index_for_record(*record(id)), *column_index(column));
    // Scrolling comes first because visualRect depends on the current scroll position. For the
    // same reason a point should be fetched anew before each use, not kept across another call.
    app->widgets().tree->scrollTo(index);
    return app->widgets().tree->visualRect(index).center();
  }
  // Four pixels above the lower edge is empty space only while the rows do not fill the viewport,
  // which holds for a catalog as short as this one.
  QPoint below_rows() { return {20, viewport()->height() - 4}; }
  void move_to(QPoint p) {
    // The event is sent directly to the viewport and handled before sendEvent returns, so the
    // cursor and tooltip can be read right after, wherever the real pointer is.
    QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(viewport()->mapToGlobal(p)), Qt::NoButton,
                  Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &e);
  }
  void click(QPoint p, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(viewport(), button, {}, p);
    QTest::qWait(30);  // the click's own work runs 10 ms later
  }
  QString tooltip() {
    ToolTip* t = app->widgets().tree_tooltip;
    // No tooltip object, no popup and a hidden popup all give an empty string, so a test can
    // compare with QString() for "nothing shown".
    return t && t->popup() && t->popup()->isVisible() ? t->popup()->text() : QString();
  }
  bool hand() { return viewport()->cursor().shape() == Qt::PointingHandCursor; }
  QStringList selected_ids() {
    QStringList out;
    for (Record* r : app->table().selected_records())
      out << QString::fromStdString(app->session().record_keys().identity(r));
    return out;
  }
};

// "text" per entry, "-" for separators, "(off)" appended when disabled.
QStringList entries(QMenu* menu) {
  QStringList out;
  for (QAction* a : menu->actions())
    out << (a->isSeparator() ? QString("-") : a->text() + (a->isEnabled() ? "" : "(off)"));
  return out;
}

// The text must match exactly, symbols and dots included. Without a match the result is null, and
// the tests call trigger() on it directly.
QAction* entry(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

}  // namespace

class TestTreeLinks : public QObject {
  Q_OBJECT
 private slots:
  void hover_data();
  void hover();
  void curation_cell_cycles();
  void link_clicks();
  void compressed_variant_is_opened_and_adopted();
  void row_menu_keeps_a_multiple_selection();
  void row_menu_of_one_row();
};

void TestTreeLinks::hover_data() {
  QTest::addColumn<QString>("id");
  QTest::addColumn<QString>("column");
  QTest::addColumn<bool>("hand");
  QTest::addColumn<QString>("tooltip");  // "@local" / "@risk" are filled in by the test
  // Paths below the root are known only once the fixture exists, so this row carries a marker that
  // the test replaces. The file does not exist, yet a hand and the address are still expected.
  QTest::newRow("local file, missing") << "t1"
                                       << "local_path" << true << "@local";
  // The catalog stores this address with a space on either side; the expected text has none.
  QTest::newRow("page address, trimmed")
      << "t1"
      << "page_url" << true << "Open source URL:\nhttps://example.org/a";
  QTest::newRow("empty page cell") << "t2"
                                   << "page_url" << false << "";
  QTest::newRow("empty local cell") << "t2"
                                    << "local_path" << false << "";
  QTest::newRow("curation cell") << "t1"
                                 << "curation_status" << true
                                 << "Favorite: prefer this track\nReject: do not use this track\n"
                                    "Neutral: remove favorite/reject status";
  QTest::newRow("licence risk") << "t2"
                                << "license_risk" << false << "@risk";
  QTest::newRow("added") << "t2"
                         << "added_at" << false << "@added";
  QTest::newRow("plain cell") << "t1"
                              << "title" << false << "";
}

void TestTreeLinks::hover() {
  QFETCH(QString, id);
  QFETCH(QString, column);
  QFETCH(bool, hand);
  QFETCH(QString, tooltip);
  LinkFixture f;
  Record* r = f.record(qPrintable(id));
  if (tooltip == "@local")
    tooltip = "Open local file:\n" + file_url(paths()->ROOT + "/assets/music_cache/tracks/a.ogg");
  // The expected reason is computed from the same record, in English to match the language the
  // fixture starts with.
  if (tooltip == "@risk") tooltip = license_risk_info(*r, "en").reason;
  if (tooltip == "@added")
    tooltip = QString::fromStdString(normalize_timestamp(json::member(*r, "added_at")));
  // First the marker must have been replaced. Then, for t2 in the added_at column, the text must
  // start with 2026-05-01, so that an empty result from normalize_timestamp cannot match an empty
  // tooltip. For all other rows the second part is true at once.
  QVERIFY(tooltip != "@added" &&
          (column != "added_at" || id != "t2" || tooltip.startsWith("2026-05-01")));
  f.move_to(f.cell(qPrintable(id), column.toStdString()));
  QCOMPARE(f.hand(), hand);
  QCOMPARE(f.tooltip(), tooltip.trimmed());
  // Below the last row: the normal cursor, no tooltip.
  f.move_to(f.below_rows());
  QVERIFY(!f.hand());
  QCOMPARE(f.tooltip(), QString());
}

void TestTreeLinks::curation_cell_cycles() {
  LinkFixture f;
  // The record starts without a mark, so three clicks walk the whole circle and end where it
  // began.
  for (const char* expected : {"favorite", "reject", "neutral"}) {
    f.click(f.cell("t4", "curation_status"));
    QTRY_COMPARE(f.status("t4"), QString(expected));
    QCOMPARE(f.selected_ids(), QStringList{"t4"});
    // The work started by one click is finished before the next, and the last wait also comes
    // before the catalog is read back from disk.
    QVERIFY(test::wait_for_runs(*f.app));
  }
  QVERIFY(f.opened.isEmpty());
  // Back to neutral: the catalog entry has no mark key at all.
  const QJsonObject t4 = QJsonDocument::fromJson(test::read_file(paths()->JSON_PATH))["records"]
                             .toArray()[3]
                             .toObject();
  // The id is checked first, because a missing key would prove nothing if position 3 held another
  // record.
  QCOMPARE(t4["track_id"].toString(), QString("t4"));
  QVERIFY(!t4.contains("curation_status"));
  // Each of the three clicks leaves its own undo step; going back to neutral adds one as well and
  // does not cancel the earlier ones.
  QCOMPARE(f.app->session().undo_stack().size(), std::size_t(3));
}

void TestTreeLinks::link_clicks() {
  LinkFixture f;
  f.click(f.cell("t1", "page_url"));
  QCOMPARE(f.opened, QStringList{"https://example.org/a"});
  QCOMPARE(f.app->status_text(), QString("https://example.org/a"));
  // An empty page cell only selects its row.
  f.click(f.cell("t2", "page_url"));
  // The count is still 1 from the t1 click, so the empty cell opened nothing.
  QCOMPARE(f.opened.size(), 1);
  QCOMPARE(f.selected_ids(), QStringList{"t2"});
  // A missing file without any variant.
  f.click(f.cell("t3", "local_path"));
  const QString expected = paths()->ROOT + "/assets/music_cache/tracks/c.ogg";
  // The whole list is compared, so this is also the only error so far: the clicks on t1 and t2
  // raised none.
  QCOMPARE(f.dialogs->texts(DialogKind::error), QStringList{"Local file missing:\n" + expected});
  QCOMPARE(f.dialogs->asked(DialogKind::error)[0].title, QString("Audio"));
  QCOMPARE(f.opened.size(), 1);
  // Once the file is there, it opens.
  test::write_file(expected, "ogg");
  f.click(f.cell("t3", "local_path"));
  // value(1) gives an empty string when there is no second entry, so a click that opens nothing
  // ends as a failed comparison, not as an out of range access.
  QCOMPARE(f.opened.value(1), file_url(expected));
}

void TestTreeLinks::compressed_variant_is_opened_and_adopted() {
  LinkFixture f;
  const QString variant = paths()->ROOT + "/assets/music_cache/tracks/a_sonvale_opus.opus";
  // Only the variant is written; the a.ogg named in the record stays missing. It must be there
  // before the pointer moves, as the tooltip is already expected to name it.
  test::write_file(variant, "opus");
  f.move_to(f.cell("t1", "local_path"));
  QCOMPARE(f.tooltip(), "Open local file:\n" + file_url(variant));
  f.click(f.cell("t1", "local_path"));
  QCOMPARE(f.opened, QStringList{file_url(variant)});
  // The click changes the record as well: its path moves from a.ogg to the variant and stays
  // relative to the root, while the opened address is built from the full path.
  QCOMPARE(QString::fromStdString(record_value(*f.record("t1"), "local_path")),
           QString("assets/music_cache/tracks/a_sonvale_opus.opus"));
  // The saved catalog is read again to show that the new path reached the disk and not just the
  // record in memory.
  const QJsonObject t1 = QJsonDocument::fromJson(test::read_file(paths()->JSON_PATH))["records"]
                             .toArray()[0]
                             .toObject();
  QCOMPARE(t1["local_path"].toString(), QString("assets/music_cache/tracks/a_sonvale_opus.opus"));
}

void TestTreeLinks::row_menu_keeps_a_multiple_selection() {
  LinkFixture f;
  f.app->table().select_records_by_keys({"t1", "t2", "t3"}, "t1");
  // The clicked row t2 is part of the selection, so all three rows must stay selected.
  f.click(f.cell("t2", "title"), Qt::RightButton);
  QCOMPARE(f.selected_ids(), (QStringList{"t1", "t2", "t3"}));
  QMenu* menu = f.app->widgets().row_menu;
  QVERIFY(menu);
  // Whether these commands are enabled depends on the registry, so the expected suffix is taken
  // from there and the list holds with or without them.
  const auto off = [&](CommandId command) {
    return f.app->command_registry().is_built(command) ? "" : "(off)";
  };
  // The header is a disabled entry that carries the number of selected rows. Two separators meet
  // because "Open Local" and "Open URL", which stand between them for a single row, are left out
  // for several.
  QCOMPARE(
      entries(menu),
      (QStringList{"Row actions (3)(off)", "-", "★ Mark as favorite", "✕ Reject", "○ Set neutral",
                   "-", "-",
                   QString("Delete entry/data...") + off(CommandId::delete_selected_records_prompt),
                   "-", QString("Compress selected") + off(CommandId::compress_selected_records),
                   QString("Download original and recompress...") +
                       off(CommandId::recompress_selected_from_original)}));
  // Triggering the action from code does not close the menu, so it is closed by hand afterwards.
  entry(menu, "★ Mark as favorite")->trigger();
  menu->close();
  QCOMPARE(f.status("t1"), QString("favorite"));
  QCOMPARE(f.status("t2"), QString("favorite"));
  QCOMPARE(f.status("t3"), QString("favorite"));
  // The unselected t4 shows that the mark went to the selection only.
  QCOMPARE(f.status("t4"), QString("neutral"));
  QVERIFY(test::wait_for_runs(*f.app));
  // With nothing selected, a right click below the rows opens no menu.
  f.app->widgets().tree->clearSelection();
  QApplication::processEvents();
  f.click(f.below_rows(), Qt::RightButton);
  // A closed menu may be gone or merely hidden, and both count as no menu.
  QVERIFY(f.app->widgets().row_menu.isNull() || !f.app->widgets().row_menu->isVisible());
}

void TestTreeLinks::row_menu_of_one_row() {
  LinkFixture f;
  f.app->table().select_records_by_keys({"t1", "t2"}, "t1");
  // A row outside the selection becomes the only one.
  f.click(f.cell("t5", "title"), Qt::RightButton);
  QCOMPARE(f.selected_ids(), QStringList{"t5"});
  QMenu* menu = f.app->widgets().row_menu;
  QVERIFY(menu);
  const QStringList got = entries(menu);
  // Only the first eight entries are compared, up to the two that open something; the commands
  // after them are covered by the test for several rows.
  QCOMPARE(got.mid(0, 8),
           (QStringList{"Row actions (1)(off)", "-", "★ Mark as favorite", "✕ Reject",
                        "○ Set neutral", "-", "Open Local", "Open URL"}));
  entry(menu, "Open URL")->trigger();
  QCOMPARE(f.opened, QStringList{"https://example.org/e"});
  entry(menu, "Open Local")->trigger();  // t5 has no file
  // The earlier "Open URL" raised no error, so the one dialog belongs to the missing file.
  QCOMPARE(f.dialogs->texts(DialogKind::error).size(), qsizetype(1));
  QVERIFY(f.dialogs->texts(DialogKind::error)[0].startsWith("Local file missing:\n"));
  entry(menu, "✕ Reject")->trigger();
  menu->close();
  QCOMPARE(f.status("t5"), QString("reject"));
  // t1 was selected before the right click. That it stays neutral shows the menu acted on the new
  // selection, not the old one.
  QCOMPARE(f.status("t1"), QString("neutral"));
}

QTEST_MAIN(TestTreeLinks)
#include "test_tree_links.moc"
