/*
 * Drives the catalog table of a running application and checks what a user gets from it: rows,
 * colours, sorting, filters, columns, menus, keys and stored settings. Each test builds its own
 * AppFixture from a catalog and a settings text, acts through app.table(), the widgets or the
 * menus, and reads the result back from the table state, the model, the status text or the files.
 * Settings are saved with a delay, so a test calls flush before it reads the settings file. Where
 * a test needs to see what is remembered, rebuild starts the application again.
 */
#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>

#include "app_fixture.h"
#include "core/foundation/paths.h"
#include "core/table/columns.h"
#include "ui/catalog/curation_controller.h"
#include "ui/table/catalog_table_model.h"
#include "ui/table/column_stretch.h"

using namespace sonvale;
using test::AppFixture;

namespace {

// Takes further JSON members without braces or a leading comma and adds the comma only when there
// are some. Passing "sort_key": "title" ends the text with "language": "en", "sort_key": "title"}.
QByteArray settings(const QByteArray& extra = {}) {
  return "{\"ui_schema_version\": 4, \"language\": \"en\"" +
         (extra.isEmpty() ? QByteArray() : ", " + extra) + "}";
}

// Looks a top-level menu up by object name, which stays the same in both languages while the title
// does not. Gives null for an unknown name.
QMenu* cascade(MusicLibraryApp& app, const QString& object_name) {
  for (QAction* a : app.menuBar()->actions())
    if (a->menu() && a->menu()->objectName() == object_name) return a->menu();
  return nullptr;
}

// "label" for entries, "-" for separators, "label>" for sub-cascades; a disabled entry gets
// "(off)".
QStringList entries(QMenu* menu) {
  QStringList out;
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) {
      out << "-";
      continue;
    }
    // A menu text can carry its shortcut after a tab. "Reload", a tab and "F5" become "Reload", so
    // the expected lists need no shortcuts.
    QString label = a->text().section('\t', 0, 0);
    if (a->menu()) label += ">";
    if (!a->isEnabled()) label += "(off)";
    out << label;
  }
  return out;
}

// Goes through the columns in the order of COLUMNS, so the result does not depend on the order in
// which they were switched on. The headings come from the model and follow the language.
QStringList shown_headings(MusicLibraryApp& app) {
  QStringList out;
  for (int i = 0; i < int(COLUMNS.size()); ++i)
    if (!app.widgets().tree->isColumnHidden(i))
      out << app.widgets().table_model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
  return out;
}

// Reads the filtered and sorted records from the table state, so the list shows both which rows
// are visible and their order.
QStringList visible_titles(MusicLibraryApp& app) {
  QStringList out;
  for (const Record* r : app.table().state().visible_records)
    out << QString::fromStdString(record_value(*r, "title"));
  return out;
}

}  // namespace

class TestCatalogTable : public QObject {
  Q_OBJECT
 private slots:
  void model_is_consistent();
  void row_styles();
  void filter_entry_and_curation_filter();
  void heading_clicks_sort_and_remember();
  void a_language_switch_sorts_again_only_by_its_columns_data();
  void a_language_switch_sorts_again_only_by_its_columns();
  void marks_show_as_a_full_refilter_would_data();
  void marks_show_as_a_full_refilter_would();
  void unchecking_every_column_leaves_title();
  void profiles_built_in_and_custom();
  void menu_structure_data();
  void menu_structure();
  void column_flags_survive_menu_rebuilds_and_language_switch();
  void shortcuts_respect_the_focus();
  void selection_and_details();
  void stored_settings_with_bad_values();
  void autofit_and_index_rebuild();
  void renamed_file_is_adopted_at_load();
};

void TestCatalogTable::model_is_consistent() {
  AppFixture f(test::sample_catalog(), settings());
  // Attached before the filter and the sort, so that it watches the signals both of them send. In
  // this mode a broken model rule fails the test. It is declared after the fixture and so is
  // destroyed before the model it watches.
  QAbstractItemModelTester tester(f.app->widgets().table_model,
                                  QAbstractItemModelTester::FailureReportingMode::QtTest);
  f.app->table().apply_filter();
  f.app->table().sort_by("duration");
  QCOMPARE(f.app->widgets().tree->verticalHeader()->defaultSectionSize(), 24);
  QCOMPARE(f.app->widgets().tree->selectionMode(), QAbstractItemView::ExtendedSelection);
}

void TestCatalogTable::row_styles() {
  AppFixture f(test::sample_catalog(), settings());
  auto& m = *f.app->widgets().table_model;
  // Rows follow the current sort and not the catalog, so they are looked up by title. An unknown
  // title gives -1.
  const auto row_of = [&](const char* title) {
    for (int r = 0; r < m.rowCount(); ++r)
      if (record_value(*m.record_at(r), "title") == title) return r;
    return -1;
  };
  const auto background = [&](const char* title) {
    return m.data(m.index(row_of(title), 0), Qt::BackgroundRole).value<QBrush>().color().name();
  };
  QCOMPARE(background("Alpha STRASSE"), QString("#eef8ef"));  // CC0
  QCOMPARE(background("beta"), QString("#fff6d8"));           // CC BY
  QCOMPARE(background("delta"), QString("#ffecef"));          // GPL: review
  // Column 3 is the title. A favourite shows there in green and bold, while an unmarked row such
  // as "beta" returns no colour at all, which leaves the choice to the view.
  const QModelIndex favourite = m.index(row_of("Gamma"), 3);
  QCOMPARE(m.data(favourite, Qt::ForegroundRole).value<QBrush>().color().name(),
           QString("#047857"));
  QVERIFY(m.data(favourite, Qt::FontRole).value<QFont>().bold());
  QVERIFY(!m.data(m.index(row_of("beta"), 3), Qt::ForegroundRole).isValid());
  // Masked with AlignRight because the value may also hold a vertical alignment, which is not the
  // point here.
  QCOMPARE(m.data(m.index(0, 8), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
           Qt::AlignRight);
}

void TestCatalogTable::filter_entry_and_curation_filter() {
  AppFixture f(test::sample_catalog(), settings());
  auto& app = *f.app;
  // The text is matched without its outer spaces and without regard to case, so it finds "Alpha
  // STRASSE". It is stored as typed, spaces included, as the file check below shows.
  app.widgets().filter_entry->setText("  strasse ");
  app.table().on_search_filter_changed();
  QCOMPARE(visible_titles(app), QStringList{"Alpha STRASSE"});
  QCOMPARE(app.status_text(), QString("1 of 5 tracks visible"));
  QVERIFY(app.session().settings().has_unsaved());  // saved a moment later, once for many keys
  // Writes the waiting settings now. Without it the file could still hold the earlier filter.
  QVERIFY(app.session().settings().flush());
  QVERIFY(test::read_file(paths()->SETTINGS_PATH).contains("\"search_filter\": \"  strasse \""));
  app.widgets().filter_entry->clear();
  app.table().on_search_filter_changed();
  // The argument is the position in the combo box. What gets stored is the key, "favorite", and
  // the next start turns that key back into position 1.
  app.table().on_curation_filter_changed(1);  // favourites
  QCOMPARE(visible_titles(app), QStringList{"Gamma"});
  QVERIFY(app.session().settings().flush());
  QVERIFY(test::read_file(paths()->SETTINGS_PATH).contains("\"curation_filter\": \"favorite\""));
  // Restored at the next start.
  f.rebuild();
  // Read through f.app and not through app, which was bound to the application from before the
  // rebuild.
  QCOMPARE(f.app->widgets().curation_filter_combo->currentIndex(), 1);
  QCOMPARE(visible_titles(*f.app), QStringList{"Gamma"});
}

void TestCatalogTable::heading_clicks_sort_and_remember() {
  AppFixture f(test::sample_catalog(), settings());
  auto& app = *f.app;
  // The first call on a new column sorts ascending, a second call on the same column turns the
  // order round.
  app.table().sort_by("duration");
  QCOMPARE(app.status_text(), QString("Sorted by Duration s (ascending)"));
  QCOMPARE(visible_titles(app).first(), QString("beta"));
  app.table().sort_by("duration");
  QCOMPARE(app.status_text(), QString("Sorted by Duration s (descending)"));
  QCOMPARE(visible_titles(app).first(), QString("Alpha STRASSE"));
  f.rebuild();
  QCOMPARE(f.app->table().state().sort_key, std::string("duration"));
  QVERIFY(f.app->table().state().sort_reverse);
  // The direction belongs to the current column: after a descending duration, title starts
  // ascending again.
  f.app->table().sort_by("title");
  QVERIFY(!f.app->table().state().sort_reverse);
}

// Duration is a number and a title is the track's own text, so neither changes with the language.
// The licence label is translated, so its sort keys have to be made again.
void TestCatalogTable::a_language_switch_sorts_again_only_by_its_columns_data() {
  QTest::addColumn<QString>("column");
  QTest::addColumn<bool>("sorts_again");
  QTest::newRow("title") << "title" << false;
  QTest::newRow("duration") << "duration" << false;
  QTest::newRow("licence label") << "license_risk" << true;
}

// The labels and in-memory fields follow the language, titles and numbers do not: a switch
// keeps the order and keys of the latter, and the order is always that of a fresh sort.
void TestCatalogTable::a_language_switch_sorts_again_only_by_its_columns() {
  QFETCH(QString, column);
  QFETCH(bool, sorts_again);
  AppFixture f(test::sample_catalog(), settings());
  auto& app = *f.app;
  app.table().sort_by(column.toStdString());
  // A running count of the sort keys made so far. If it has grown after the switch, the column was
  // sorted again; if it is unchanged, the kept keys were used.
  const std::size_t computed = app.table().state().sort_keys.keys_computed();
  app.set_language("de");
  app.table().apply_filter();
  QCOMPARE(app.table().state().sort_keys.keys_computed() > computed, sorts_again);
  const QStringList shown = visible_titles(app);
  // Marks the cells as changed, so the next filter run gives the order of a fresh sort to compare
  // with. A different order would mean that outdated keys had been kept.
  app.table().cells_changed();
  app.table().apply_filter();
  QCOMPARE(visible_titles(app), shown);
}

// The rows cover both ways in which marks can affect the table, through the filter (favourites,
// neutral) and through the sort (curation_status), as well as cases where neither uses them.
void TestCatalogTable::marks_show_as_a_full_refilter_would_data() {
  QTest::addColumn<int>("curation_filter");
  QTest::addColumn<QString>("sort");
  QTest::addColumn<QString>("text");
  QTest::newRow("all, by title") << 0 << "title"
                                 << "";
  QTest::newRow("favourites") << 1 << "title"
                              << "";
  QTest::newRow("neutral") << 3 << "duration"
                           << "";
  QTest::newRow("all, by mark") << 0 << "curation_status"
                                << "";
  QTest::newRow("all, with a filter text") << 0 << "title"
                                           << "a";
}

// A change of marks filters again only where the rows depend on marks: what shows is always
// what a full refilter shows.
void TestCatalogTable::marks_show_as_a_full_refilter_would() {
  QFETCH(int, curation_filter);
  QFETCH(QString, sort);
  QFETCH(QString, text);
  AppFixture f(test::sample_catalog(), settings());
  auto& app = *f.app;
  app.table().on_curation_filter_changed(curation_filter);
  app.widgets().filter_entry->setText(text);
  app.table().on_search_filter_changed();
  app.table().sort_by(sort.toStdString());
  // Filled in catalog order, so marked[0] is "beta" and marked[1] is "Gamma". Gamma starts as a
  // favourite. Under the favourites filter the rows therefore go from Gamma to both and then to
  // beta alone.
  std::vector<Record*> marked;
  for (Record* r : app.session().records())
    if (json::text_member(*r, "title") == "beta" || json::text_member(*r, "title") == "Gamma")
      marked.push_back(r);
  QCOMPARE(marked.size(), std::size_t(2));
  app.curation_controller().set_curation_records({marked[0]}, kFavorite);
  app.curation_controller().set_curation_records({marked[1]}, kNeutral);
  // Taken before apply_filter. Read afterwards, it would compare the full refilter with itself.
  const QStringList shown = visible_titles(app);
  app.table().apply_filter();
  QCOMPARE(shown, visible_titles(app));
  if (curation_filter == 1) QCOMPARE(shown, QStringList{"beta"});
}

void TestCatalogTable::unchecking_every_column_leaves_title() {
  AppFixture f(test::sample_catalog(), settings());
  auto& app = *f.app;
  // Clears the flags directly, without the menu, to reach the state with no column at all.
  // apply_column_visibility then has to bring the title back, as a table without columns could not
  // be used.
  for (auto& [key, flag] : app.table().state().column_vars) flag = false;
  app.table().apply_column_visibility();
  QCOMPARE(shown_headings(app), QStringList{"Title"});
  QVERIFY(app.session().settings().flush());
  // Loaded from the file again, to check what was written and not what is in memory. One visible
  // and 24 hidden keys make up the 25 columns, so each is in exactly one of the lists.
  const SettingsMap saved = load_settings(paths()->SETTINGS_PATH);
  QCOMPARE(saved["visible_columns"].Size(), 1u);
  QCOMPARE(QString(saved["visible_columns"][0].GetString()), QString("title"));
  QCOMPARE(saved["hidden_columns"].Size(), 24u);
  app.table().show_all_columns();
  QCOMPARE(shown_headings(app).size(), 25);
}

void TestCatalogTable::profiles_built_in_and_custom() {
  // "compact" has the name of a built-in profile. "Mine" names an unknown column, which is
  // ignored, and lists video_cli before title, which does not matter: the headings stay in table
  // order, Title and then CLI.
  AppFixture f(
      test::sample_catalog(),
      settings(
          R"("custom_column_profiles": {"compact": ["title"], "Mine": ["video_cli", "title", "bogus"]})"));
  auto& app = *f.app;
  app.table().apply_column_profile("download");
  QCOMPARE(shown_headings(app),
           QStringList({"Curate", "New", "Added", "Title", "Source", "MB", "Local", "URL", "CLI"}));
  QCOMPARE(app.status_text(), QString("Column profile applied: Download"));
  app.table().apply_column_profile(
      "compact");  // the built-in one wins over a custom one of that name
  // Eleven columns prove that the built-in profile was used, since the stored one of that name has
  // only the title.
  QCOMPARE(shown_headings(app).size(), 11);
  app.table().apply_column_profile("Mine");
  QCOMPARE(shown_headings(app), QStringList({"Title", "CLI"}));
  QCOMPARE(app.status_text(), QString("Column profile applied: Mine"));
  app.table().apply_column_profile("nothing such");  // no columns: nothing happens
  QCOMPARE(shown_headings(app), QStringList({"Title", "CLI"}));
  // Saving lists the new profile at once, sorted by character code.
  f.dialogs->answer_text("  alpha ");
  app.table().save_current_column_profile();
  QCOMPARE(app.status_text(), QString("Column profile saved: alpha"));
  QMenu* profiles = nullptr;
  // Fetched after saving, so that the list read is the one with the new profile. The profiles are
  // the sub-menu inside the columns menu.
  for (QAction* a : cascade(app, "columns")->actions())
    if (a->menu()) profiles = a->menu();
  // By character code capitals come before small letters, so "Mine" stands before "alpha" and
  // "compact". The stored "compact" is listed among the user's own profiles as well as the
  // built-in one above.
  QCOMPARE(entries(profiles),
           QStringList({"Compact", "Analysis", "License", "Download", "-", "Mine", "alpha",
                        "compact", "-", "Save current profile..."}));
  f.dialogs->answer_text("   ");
  app.table().save_current_column_profile();  // blank: nothing
  // The status text still names "alpha", which shows that the blank name saved nothing.
  QCOMPARE(app.status_text(), QString("Column profile saved: alpha"));
}

// The rows pick single menus in one of the two languages. The labels must match exactly, and as
// none ends in "(off)", every entry listed has to be enabled.
void TestCatalogTable::menu_structure_data() {
  QTest::addColumn<QByteArray>("language");
  QTest::addColumn<QString>("menu_name");
  QTest::addColumn<QStringList>("expected");
  QTest::newRow("file en") << QByteArray("en") << "file" << QStringList{"Reload",
                                                                        "Regenerate HTML/exports",
                                                                        "Open HTML window",
                                                                        "Set working folder...",
                                                                        "-",
                                                                        "Exit"};
  QTest::newRow("file de") << QByteArray("de") << "file"
                           << QStringList{"Neu laden",
                                          "HTML/Exporte neu erzeugen",
                                          "HTML-Fenster öffnen",
                                          "Arbeitsordner festlegen...",
                                          "-",
                                          "Beenden"};
  QTest::newRow("audio en") << QByteArray("en") << "audio"
                            << QStringList{"Play",   "Autoplay", "Back", "Next",
                                           "Middle", "Pause",    "Stop", "Open local file"};
  QTest::newRow("edit de") << QByteArray("de") << "edit"
                           << QStringList{"Kuratierung rueckgaengig", "Kuratierung wiederholen"};
  QTest::newRow("stats en") << QByteArray("en") << "stats"
                            << QStringList{"Statistics: all tracks", "Statistics: visible tracks",
                                           "Statistics: selected tracks"};
  QTest::newRow("language de") << QByteArray("de") << "language"
                               << QStringList{"Auto nach System", "Deutsch", "English"};
  QTest::newRow("help en") << QByteArray("en") << "help" << QStringList{"Check for updates",
                                                                        "Release health...",
                                                                        "Prepare code signing...",
                                                                        "Open website",
                                                                        "-",
                                                                        "About"};
}

void TestCatalogTable::menu_structure() {
  QFETCH(QByteArray, language);
  QFETCH(QString, menu_name);
  QFETCH(QStringList, expected);
  // Written out here because settings() is fixed to English.
  AppFixture f(test::sample_catalog(),
               "{\"ui_schema_version\": 4, \"language\": \"" + language + "\"}");
  QMenu* menu = cascade(*f.app, menu_name);
  QVERIFY(menu);
  // Every entry's enabled state exactly: an entry enabled by mistake fails as one left off.
  QCOMPARE(entries(menu), expected);
  QCOMPARE(f.app->menuBar()->actions().size(), 9);
  QMenu* tools = cascade(*f.app, "tools");
  QCOMPARE(tools->actions().size(), 37);  // 36 entries and one separator
  // The separator at position 18 splits the entries into two halves, 0 to 17 and 19 to 36, with 18
  // in each. The checks below take the first and the last entry of the upper half.
  QVERIFY(tools->actions()[18]->isSeparator());
  const QStringList tool_entries = entries(tools);
  QVERIFY(!tool_entries[0].endsWith("(off)"));   // log window
  QVERIFY(!tool_entries[17].endsWith("(off)"));  // catalog snapshot
  // entries() cuts shortcuts off, so the one for reloading is checked on the raw text, in the part
  // after the tab.
  QCOMPARE(f.app->menuBar()->actions()[0]->menu()->actions()[0]->text().section('\t', 1),
           QString("F5"));
}

void TestCatalogTable::column_flags_survive_menu_rebuilds_and_language_switch() {
  AppFixture f(test::sample_catalog(), settings(R"("visible_columns": ["title", "creator"])"));
  auto& app = *f.app;
  QCOMPARE(shown_headings(app), QStringList({"Title", "Creator"}));
  QMenu* columns = cascade(app, "columns");
  // The column entries carry the column key as object name, so they are found the same way in both
  // languages.
  QAction* duration = columns->findChild<QAction*>("duration");
  QVERIFY(duration && !duration->isChecked());
  // Works like a click: the entry becomes checked and the column appears at its place in the
  // table, with no further call.
  duration->trigger();
  QCOMPARE(shown_headings(app), QStringList({"Title", "Creator", "Duration s"}));
  app.set_language("de");
  // Looked up again after the switch, because the menus may have been rebuilt and the earlier
  // pointers may then be dead. The flags are kept outside the menu, so "duration" is still checked
  // and "source" is not.
  QMenu* spalten = cascade(app, "columns");
  QCOMPARE(spalten->title(), QString("Spalten"));
  QVERIFY(spalten->findChild<QAction*>("duration")->isChecked());
  QCOMPARE(spalten->findChild<QAction*>("duration")->text(), QString("Dauer s"));
  QVERIFY(!spalten->findChild<QAction*>("source")->isChecked());
  QCOMPARE(shown_headings(app), QStringList({"Titel", "Urheber", "Dauer s"}));
}

void TestCatalogTable::shortcuts_respect_the_focus() {
  AppFixture f(test::sample_catalog(), settings());
  auto& app = *f.app;
  int plays = 0;
  int pauses = 0;
  // Counters take the place of the real commands, so the test can tell how often a key reached
  // them and nothing is played.
  app.register_command(CommandId::play_selected, [&] { ++plays; });
  app.register_command(CommandId::pause_resume_audio, [&] { ++pauses; });
  app.show();
  QVERIFY(QTest::qWaitForWindowExposed(&app));
  app.widgets().tree->setFocus();
  QTest::keyClick(app.widgets().tree, Qt::Key_A, Qt::ControlModifier);
  QCOMPARE(int(app.table().selected_records().size()), 5);
  QCOMPARE(app.status_text(), QString("Selected all visible rows: 5"));
  QTest::keyClick(app.widgets().tree, Qt::Key_Space);
  QCOMPARE(pauses, 1);
  // Cleared so that Ctrl+A in the filter entry has something to prove: had it reached the table,
  // five records would be selected and not 0.
  app.widgets().tree->clearSelection();
  app.widgets().filter_entry->setFocus();
  QTest::keyClick(app.widgets().filter_entry, Qt::Key_A, Qt::ControlModifier);
  QCOMPARE(int(app.table().selected_records().size()), 0);  // the entry handled it
  QTest::keyClick(app.widgets().filter_entry, Qt::Key_Space);
  // Still 1 from the key press in the table. In the entry a space is text, and it ends up there.
  QCOMPARE(pauses, 1);
  QCOMPARE(app.widgets().filter_entry->text(), QString(" "));
  // Return is different from Space: pressed in the entry, it does run the play command.
  QTest::keyClick(app.widgets().filter_entry, Qt::Key_Return);
  QCOMPARE(plays, 1);
  app.hide();
}

void TestCatalogTable::selection_and_details() {
  AppFixture f(test::sample_catalog(), settings());
  auto& app = *f.app;
  // The table starts sorted by title, where another sort_by("title") would turn the order round.
  // Going through duration makes title a new column and so ascending.
  app.table().sort_by("duration");
  app.table().sort_by("title");  // title ascending
  auto* sel = app.widgets().tree->selectionModel();
  // The rows are now Alpha STRASSE, beta, delta, Epsilon, Gamma. Epsilon (row 3) is selected
  // before beta (row 1), yet selected_record gives beta: the upper row counts, not the one
  // selected first.
  sel->select(app.widgets().table_model->index(3, 0),
              QItemSelectionModel::Select | QItemSelectionModel::Rows);
  sel->select(app.widgets().table_model->index(1, 0),
              QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QCOMPARE(QString::fromStdString(record_value(*app.table().selected_record(), "title")),
           QString("beta"));
  QCOMPARE(int(app.table().selected_records().size()), 2);
  QCOMPARE(app.widgets().details->topLevelItemCount(), 27);
  QCOMPARE(app.widgets().details->topLevelItem(0)->text(0), QString("title"));
  QCOMPARE(app.widgets().details->topLevelItem(0)->text(1), QString("beta"));
  QCOMPARE(app.widgets().details->topLevelItem(15)->text(0), QString("license_risk"));
  QCOMPARE(app.widgets().details->topLevelItem(26)->text(0), QString("video_cli"));
  // Actions work on the selection if there is one. Once it is cleared they get all five records,
  // so callers must not take an empty selection to mean nothing to do.
  QCOMPARE(app.table().action_records().size(), std::size_t(2));
  app.widgets().tree->clearSelection();
  QCOMPARE(app.widgets().details->topLevelItemCount(), 0);
  QCOMPARE(app.table().action_records().size(), std::size_t(5));
  QVERIFY(!app.table().record_for_item(""));
  QVERIFY(!app.table().record_for_item("99"));
  // Selection by identity aliases, focusing the given key.
  app.table().select_records_by_keys({"t3", "t5"}, "t5");
  QCOMPARE(int(app.table().selected_records().size()), 2);
  QCOMPARE(app.widgets().table_model->record_at(app.widgets().tree->currentIndex().row()),
           app.record_by_identity("t5"));
  app.update_current_file(app.record_by_identity("t3"));
  QCOMPARE(app.windowTitle(), QString("Sonvale - Gamma"));
  // Null means that no track is current and takes the title back to the bare name.
  app.update_current_file(nullptr);
  QCOMPARE(app.windowTitle(), QString("Sonvale"));
}

void TestCatalogTable::stored_settings_with_bad_values() {
  // Each bad value falls back by itself and does not spoil the good ones next to it. The unknown
  // sort key becomes "title", the filter "all" and the profile "general", while the width of the
  // title is still used.
  AppFixture f(
      test::sample_catalog(),
      settings(
          R"("sort_key": "bogus", "curation_filter": "weird", "quality_profile": "bogus", "visible_columns": ["title", "nope"],
                           "column_widths": {"title": "301", "creator": 120.5, "duration": -4, "nope": 99, "source": "x"})"));
  auto& app = *f.app;
  QCOMPARE(app.table().state().sort_key, std::string("title"));
  QCOMPARE(app.table().state().curation_filter_key, std::string("all"));
  QCOMPARE(app.table().state().quality_profile_key, std::string("general"));
  QCOMPARE(app.table().column_stretch().own_width(3),
           301);  // drawn wider: the only column shown fills the table
  // Widths that are not whole non-negative numbers fall back to the defaults.
  QVERIFY(app.session().settings().flush());
  const SettingsMap saved = load_settings(paths()->SETTINGS_PATH);
  // The text "301" is accepted as a number. 120.5, -4 and "x" are not, so creator, duration and
  // source get 160, 85 and 145.
  QCOMPARE(saved["column_widths"]["title"].GetInt(), 301);
  QCOMPARE(saved["column_widths"]["creator"].GetInt(), 160);
  QCOMPARE(saved["column_widths"]["duration"].GetInt(), 85);
  QCOMPARE(saved["column_widths"]["source"].GetInt(), 145);
  // Keys that are not columns are dropped when the settings are written, so they do not pile up in
  // the file.
  QVERIFY(!saved["column_widths"].HasMember("nope"));
  QCOMPARE(shown_headings(app), QStringList({"Title"}));
}

void TestCatalogTable::autofit_and_index_rebuild() {
  AppFixture f(test::sample_catalog(), settings());
  auto& app = *f.app;
  app.table().autofit_columns({"title", "creator"});
  QCOMPARE(app.status_text(), QString("Column width fitted: 2"));
  // The fitted width depends on the font, so only its limits are checked: at least 56 and at most
  // 640.
  QVERIFY(app.widgets().tree->columnWidth(3) >= 56 && app.widgets().tree->columnWidth(3) <= 640);
  app.table().rebuild_search_index_action();
  // last() takes the newest message of the dialogs, so each check has to follow its action
  // directly.
  QCOMPARE(f.dialogs->texts(DialogKind::info).last(),
           QString("Offline search index rebuilt: 5 tracks are searchable."));
  QVERIFY(test::read_file(paths()->APP_LOG_PATH).contains("Offline search index rebuilt: 5"));
  app.table().show_row_color_legend();
  QVERIFY(f.dialogs->texts(DialogKind::info).last().startsWith("Greenish background"));
}

void TestCatalogTable::renamed_file_is_adopted_at_load() {
  AppFixture f(
      R"({"records": [{"title": "Song", "creator": "C", "local_path": "assets/music_cache/tracks/song.mp3"}], "tracks": 1})",
      settings());
  // Has to exist before load_records, which looks for it. The catalog names song.mp3, and the file
  // put here has the same stem with a suffix and another extension.
  test::write_file(f.folder.cache() + "/tracks/song_sonvale_opus96.opus", "opus");
  f.app->load_records();
  QCOMPARE(QString::fromStdString(record_value(*f.app->session().records()[0], "local_path")),
           QString("assets/music_cache/tracks/song_sonvale_opus96.opus"));
  // Read from disk once more to show that the new path was saved and not only changed in memory.
  // The last_gui_edit member is written along with it.
  const CatalogLoad load = load_catalog(paths()->JSON_PATH);
  QCOMPARE(QString::fromStdString(record_value(*load.catalog.records[0], "local_path")),
           QString("assets/music_cache/tracks/song_sonvale_opus96.opus"));
  QVERIFY(load.catalog.document->HasMember("last_gui_edit"));
}

QTEST_MAIN(TestCatalogTable)
#include "test_catalog_table.moc"
