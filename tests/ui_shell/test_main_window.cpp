/*
 * Drives the real main window, its popups, tooltip and result table through Qt Test and checks
 * what the user would see or find saved. Tests that need the window build it themselves, usually
 * through an AppFixture with a sample catalog and a chosen settings file, then compare widget
 * texts, dialogs, session records and files on disk. Dialogs are scripted: an answer is queued
 * before the call that will ask for it, and the questions and messages shown are read back
 * afterwards. The configured paths are shared by the whole process, so each new working folder
 * changes what paths() returns for later code. Folder changes finish on the event loop, which is
 * why those checks poll with a timeout.
 */
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>

#include "app_fixture.h"
#include "core/foundation/paths.h"
#include "core/table/result_table_sort.h"
#include "ui/playback/playback_controller.h"
#include "ui/playback/tone_canvas.h"
#include "ui/table/catalog_table_model.h"
#include "ui/ui_shell/popups.h"
#include "ui/ui_shell/result_table_window.h"
#include "ui/ui_shell/status_line.h"
#include "ui/ui_shell/tooltip.h"

using namespace sonvale;
using test::AppFixture;

namespace {

// The language is pasted in without JSON escaping, so pass plain codes such as "de" or "en"; a
// quote or backslash would make the settings text invalid.
QByteArray settings_with_language(const char* language) {
  return QByteArray("{\"ui_schema_version\": 4, \"language\": \"") + language + "\"}";
}

// Titles come in menu bar order. Callers read the first one with value(0), which yields an empty
// string for an empty menu bar, so a missing menu shows up as a failed comparison rather than an
// assertion inside the list.
QStringList menu_titles(QMainWindow& w) {
  QStringList out;
  for (QAction* a : w.menuBar()->actions()) out << a->text();
  return out;
}

}  // namespace

// Qt Test finds the tests through the private slots and runs them in the order declared here, so a
// new test must be declared in this section to run at all. A slot ending in _data is not a test:
// it fills the table for the slot with the same name, which then runs once per row.
class TestMainWindow : public QObject {
  Q_OBJECT
 private slots:
  void labels_in_each_language_data();
  void labels_in_each_language();
  void switching_language_relabels_the_window();
  void curation_buttons();
  void result_table_sorting_data();
  void result_table_sorting();
  void result_window_sorts_by_heading_clicks();
  void tooltip_moves_without_flicker();
  void a_long_status_stays_one_line();
  void popup_geometry_data();
  void popup_geometry();
  void closing_saves_volume_and_columns();
  void working_folder_label_length_data();
  void working_folder_label_length();
  void working_folder_change();
  void working_folder_copy_declined_or_failing();
  void missing_catalog_keeps_running();
};

void TestMainWindow::labels_in_each_language_data() {
  // QFETCH looks a column up by this name and checks the type, so both must match the fetching
  // test exactly.
  QTest::addColumn<QByteArray>("language");
  QTest::addColumn<QStringList>(
      "expected");  // filter, play, html, search, field, value, first menu, status
  QTest::newRow("de") << QByteArray("de") << QStringList{"Filter:",
                                                         "Abspielen",
                                                         "HTML-Fenster öffnen",
                                                         "Weitere Songs im Internet suchen...",
                                                         "Feld",
                                                         "Wert",
                                                         "Datei",
                                                         "5 von 5 Titeln sichtbar"};
  QTest::newRow("en")
      << QByteArray("en")
      << QStringList{"Filter:", "Play", "Open HTML window",     "Search more songs...", "Field",
                     "Value",   "File", "5 of 5 tracks visible"};
}

void TestMainWindow::labels_in_each_language() {
  QFETCH(QByteArray, language);
  QFETCH(QStringList, expected);
  AppFixture f(test::sample_catalog(), settings_with_language(language.constData()));
  auto& app = *f.app;
  QCOMPARE(app.windowTitle(), QString("Sonvale"));
  QCOMPARE(app.size(), QSize(1320, 780));
  QCOMPARE(app.minimumSize(), QSize(960, 580));
  // The order must follow the "expected" column: index 0 is the filter label, index 6 the first
  // menu, index 7 the status line. Comparing one list reports the first index that differs, but a
  // swapped pair here would look like a wrong translation.
  const QStringList got{app.widgets().filter_label->text(),
                        app.widgets().play_button->text(),
                        app.widgets().html_button->text(),
                        app.widgets().search_button->text(),
                        app.widgets().details->headerItem()->text(0),
                        app.widgets().details->headerItem()->text(1),
                        menu_titles(app).value(0),
                        app.status_text()};
  QCOMPARE(got, expected);
  QCOMPARE(menu_titles(app).size(), 9);
  QCOMPARE(app.widgets().curation_filter_combo->count(), 4);
  // Item 0 is the unfiltered choice, so the star prefix is first looked for at item 1.
  QVERIFY(
      app.widgets().curation_filter_combo->itemText(1).startsWith(QString::fromUtf8("\u2605 ")));
  QCOMPARE(app.widgets().tone_canvas->size(), QSize(220, 54));
  QCOMPARE(app.widgets().table_model->rowCount(), 5);
}

void TestMainWindow::switching_language_relabels_the_window() {
  AppFixture f(test::sample_catalog(), settings_with_language("de"));
  auto& app = *f.app;
  // Puts the playback controller in the autoplay state without playing anything, so that the
  // relabelled button must offer "Autoplay off". This shows that a language switch respects the
  // current state and doesn't just reset the caption.
  app.playback().pretend_autoplay(true);
  app.set_language("en");
  // Lets the event loop run once, so work queued by the language switch is done before the labels
  // are read.
  QTest::qWait(0);
  QCOMPARE(app.widgets().autoplay_button->text(), QString("Autoplay off"));
  QCOMPARE(app.widgets().pause_button->text(), QString("Pause"));
  QCOMPARE(app.widgets().curation_filter_label->text(), QString("Curation:"));
  QCOMPARE(app.widgets().curation_filter_combo->itemText(0), QString("All"));
  QCOMPARE(menu_titles(app).value(0), QString("File"));
  QCOMPARE(app.widgets().table_model->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(),
           QString("Title"));
  QCOMPARE(app.widgets().volume_label->text(),
           QString("Lautstärke"));  // built once, as the window was
  // The file is read directly on the next line, so pending settings have to be written out first.
  QVERIFY(app.session().settings().flush());
  QVERIFY(test::read_file(paths()->SETTINGS_PATH).contains("\"language\": \"en\""));
  // The search index follows the language: the English "New" is findable now.
  app.widgets().filter_entry->setText("new");
  app.table().on_search_filter_changed();
  // The size is a std::size_t and QCOMPARE wants the same type on both sides, hence the cast here
  // and in the later size checks.
  QCOMPARE(app.table().state().visible_records.size(), std::size_t(1));
}

void TestMainWindow::curation_buttons() {
  AppFixture f;
  auto& app = *f.app;
  const struct {
    QPushButton* button;
    const char* symbol;
    // The order is text colour, background, background while pressed. The checks below search the
    // style sheet for these as literal text, so even a change of spacing or letter case in the
    // sheet fails them.
    const char* colours[3];
  } expected[] = {{app.widgets().favorite_button, "\u2605", {"#ffffff", "#15803d", "#166534"}},
                  {app.widgets().reject_button, "\u2715", {"#ffffff", "#b91c1c", "#991b1b"}},
                  {app.widgets().neutral_button, "\u25cb", {"#111827", "#facc15", "#eab308"}}};
  for (const auto& e : expected) {
    QCOMPARE(e.button->text(), QString::fromUtf8(e.symbol));
    const QString sheet = e.button->styleSheet();
    QVERIFY2(sheet.contains(QString("color: ") + e.colours[0]), qPrintable(sheet));
    QVERIFY(sheet.contains(QString("background: ") + e.colours[1]));
    QVERIFY(sheet.contains(QString(":pressed { background: ") + e.colours[2]));
    QVERIFY(e.button->font().bold());
  }
}

void TestMainWindow::result_table_sorting_data() {
  QTest::addColumn<QStringList>("cells");
  QTest::addColumn<bool>("descending");
  QTest::addColumn<QStringList>("expected");
  // The comma counts as a decimal point: the values are 10, 1.5 and 2, giving 1,5 then 2 then 10.
  // Text order would put 10 before 2.
  QTest::newRow("decimal comma numbers")
      << QStringList{"10", "1,5", "2"} << false << QStringList{"1,5", "2", "10"};
  // One cell that isn't a number switches the whole column to text comparison. "1,5" then precedes
  // "10" because a comma sorts before the digit 0, and "10" precedes "2".
  QTest::newRow("a word makes it text")
      << QStringList{"10", "1,5", "2", "x"} << false << QStringList{"1,5", "10", "2", "x"};
  QTest::newRow("an empty cell makes it text")
      << QStringList{"10", "", "2"} << false << QStringList{"", "10", "2"};
  // Folding turns "Straße" into "strasse", so the last two cells are equal and keep their input
  // order.
  QTest::newRow("case-folded text") << QStringList{"b", "Straße", "A", "strasse"} << false
                                    << QStringList{"A", "b", "Straße", "strasse"};
  // "2" and "2,0" are equal, as are "1" and "1.0". Sorting ascending and reversing the result
  // would give 2,0 before 2, so descending order needs its own stable comparison.
  QTest::newRow("descending keeps ties in order")
      << QStringList{"1", "2", "1.0", "2,0"} << true << QStringList{"2", "2,0", "1", "1.0"};
}

void TestMainWindow::result_table_sorting() {
  QFETCH(QStringList, cells);
  QFETCH(bool, descending);
  QFETCH(QStringList, expected);
  std::vector<QStringList> rows;
  for (const QString& c : cells) rows.push_back({c});
  QStringList got;
  // The function returns row indices rather than sorted rows, so each index is mapped back to its
  // cell.
  for (int i : result_table_order(rows, 0, descending)) got << cells[i];
  QCOMPARE(got, expected);
}

void TestMainWindow::result_window_sorts_by_heading_clicks() {
  AppFixture f;
  auto* w = f.app->show_table_window("Result", {{"title", "Title", 200}, {"size", "Size", 80}},
                                     {{"b", "10"}, {"a", "9"}, {"c", "10"}});
  QCOMPARE(w->size(), QSize(980, 560));
  // The alignment value may carry other flags, such as the vertical one, so only the right-align
  // bit is compared.
  QCOMPARE(w->table()->topLevelItem(0)->textAlignment(1) & Qt::AlignRight, int(Qt::AlignRight));
  w->sort_by_column(1);
  // Sizes are 10, 9 and 10 for b, a and c. Numeric order puts a first and leaves b before c; text
  // order would put "10" before "9" and give b, c, a.
  QCOMPARE(w->column_values(0), QStringList({"a", "b", "c"}));
  w->sort_by_column(1);  // the same heading again: descending, ties keep their order
  QCOMPARE(w->column_values(0), QStringList({"b", "c", "a"}));
  w->sort_by_column(0);  // another column starts ascending
  QCOMPARE(w->column_values(0), QStringList({"a", "b", "c"}));
  w->close();
}

void TestMainWindow::tooltip_moves_without_flicker() {
  QWidget host;
  ToolTip tip(&host);
  // The text is trimmed before it is stored, so the later show("hello") counts as the same text.
  // The popup sits 14 pixels right of and below the given point: 100, 200 becomes 114, 214.
  tip.show("  hello  ", 100, 200);
  QLabel* first = tip.popup();
  QVERIFY(first);
  QCOMPARE(first->text(), QString("hello"));
  QCOMPARE(first->pos(), QPoint(114, 214));
  tip.show("hello", 150, 260);
  QCOMPARE(tip.popup(), first);  // the same popup, only moved
  QCOMPARE(first->pos(), QPoint(164, 274));
  tip.show("other", 150, 260);
  // A changed text gets a new popup, so a pointer from popup() must not be used after a later show
  // with other text. From here on "first" is only compared, not dereferenced.
  QVERIFY(tip.popup() != first);
  QCOMPARE(tip.text(), QString("other"));
  // Blank text trims to nothing, which takes the popup away instead of showing an empty one.
  tip.show("   ", 0, 0);
  QVERIFY(!tip.popup());
  // attach_tooltip asks for the text on every move.
  int asked = 0;
  // The callback captures the local counter by reference, so the counter has to outlive the events
  // sent below. Each call returns a new text: n1 for the first move, n2 for the second.
  ToolTip* attached = attach_tooltip(&host, [&] { return QString("n%1").arg(++asked); });
  host.show();
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), QPointF(50, 60), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&host, &move);
  QApplication::sendEvent(&host, &move);
  QCOMPARE(asked, 2);
  QCOMPARE(attached->text(), QString("n2"));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&host, &leave);
  QVERIFY(!attached->popup());
}

void TestMainWindow::popup_geometry_data() {
  QTest::addColumn<QRect>("main");
  QTest::addColumn<QPoint>("loading");
  QTest::addColumn<QPoint>("progress");
  // The popup is centred on the main window: (1320 - 280) / 2 = 520 and (780 - 120) / 2 = 330 for
  // loading, (1320 - 460) / 2 = 430 and (780 - 150) / 2 = 315 for progress, each added to the
  // window's corner.
  QTest::newRow("large") << QRect(100, 50, 1320, 780) << QPoint(100 + 520, 50 + 330)
                         << QPoint(100 + 430, 50 + 315);
  // Centring would give offsets of 10 and 15 for loading and -80 and 0 for progress. Each is
  // raised to the minimum of 40, so the popup's corner stays inside a small main window.
  QTest::newRow("small") << QRect(10, 20, 300, 150) << QPoint(10 + 40, 20 + 40)
                         << QPoint(10 + 40, 20 + 40);
}

void TestMainWindow::popup_geometry() {
  QFETCH(QRect, main);
  QFETCH(QPoint, loading);
  QFETCH(QPoint, progress);
  QCOMPARE(popup_position(main, 280, 120), loading);
  QCOMPARE(popup_position(main, 460, 150), progress);
  AppFixture f;
  auto* popup = f.app->show_progress_popup("Working");
  QCOMPARE(popup->size(), QSize(460, 146));
  popup->set_detail("step 2");
  QCOMPARE(popup->detail(), QString("step 2"));
  delete popup;
  auto* loading_popup = f.app->show_loading_popup();
  QCOMPARE(loading_popup->size(), QSize(280, 96));
  delete loading_popup;
}

void TestMainWindow::closing_saves_volume_and_columns() {
  AppFixture f;
  auto& app = *f.app;
  bool stopped = false;
  app.register_command(CommandId::stop_audio, [&] { stopped = true; });
  app.widgets().volume_slider->setValue(37);
  // Column 3 is the title column, so the width is expected under the key "title" in the saved
  // settings below.
  app.widgets().tree->setColumnWidth(3, 333);
  app.close_app();
  QVERIFY(stopped);
  const SettingsMap saved = load_settings(paths()->SETTINGS_PATH);
  QCOMPARE(saved["volume"].GetInt(), 37);
  QCOMPARE(saved["column_widths"]["title"].GetInt(), 333);
  QVERIFY(saved.HasMember("column_state_saved_at"));
  // Release gives up the fixture's ownership without deleting; otherwise the window would be
  // deleted twice. The wait that follows lets the pending deletion happen before rebuild creates
  // the next window, which must read its volume and widths from the saved file.
  f.app.release();  // close_app hands the window to the event loop for deletion
  QTest::qWait(0);
  f.rebuild();
  QCOMPARE(f.app->widgets().volume_slider->value(), 37);
  QCOMPARE(f.app->widgets().tree->columnWidth(3), 333);
}

void TestMainWindow::working_folder_label_length_data() {
  QTest::addColumn<int>("length");
  QTest::addColumn<bool>("shortened");
  // The limit of 110 counts the whole label, prefix included, not just the path. These two rows
  // sit on either side of it.
  QTest::newRow("110 whole") << 110 << false;
  QTest::newRow("111 shortened") << 111 << true;
}

void TestMainWindow::working_folder_label_length() {
  QFETCH(int, length);
  QFETCH(bool, shortened);
  AppFixture f(test::sample_catalog(), settings_with_language("en"));
  QTemporaryDir base;
  const QString prefix = QStringLiteral("Working folder: ");
  // Symbolic links in the temporary path are resolved first, because a resolved path could differ
  // in length from the one counted here.
  const QString start = QFileInfo(base.path()).canonicalFilePath() + "/";
  // The folder name is padded until prefix and path together reach the wanted length. The prefix
  // has 16 characters, so with a start of 20 and a length of 111 the name gets 75. The check below
  // stops the test when the temporary path is already too long.
  const int pad = length - int(prefix.size()) - int(start.size());
  QVERIFY(pad > 0);
  const QString root = start + QString(pad, QChar('x'));
  QDir().mkpath(root);
  configure_paths(root);
  f.app->update_working_folder_label();
  const QString full = prefix + root;
  QCOMPARE(full.size(), length);
  const QString shown = f.app->widgets().working_folder_label->text();
  QCOMPARE(shown, shortened ? full.left(52) + "..." + full.right(55) : full);
  // True for both rows: 110 characters are shown as they are, and 111 are cut to 52 + 3 + 55 =
  // 110.
  QCOMPARE(shown.size(), 110);
}

void TestMainWindow::working_folder_change() {
  AppFixture f(test::sample_catalog(), settings_with_language("en"));
  auto& app = *f.app;
  const QString old_root = paths()->ROOT;
  // The same folder again: only the status line.
  f.dialogs->answer_path(old_root);
  app.choose_working_folder();
  // The status is checked without waiting and no question was asked, so choosing the current
  // folder must finish within the call and start no copy.
  QCOMPARE(f.dialogs->status(), "Working folder set: " + old_root);
  QCOMPARE(f.dialogs->asked(DialogKind::yes_no).size(), std::size_t(0));
  // A new, empty folder: copy on yes.
  QTemporaryDir target;
  // An extra file beside the catalog, to prove below that the copy takes the cache folder's
  // contents and not just the JSON file.
  test::write_file(f.folder.cache() + "/tracks/a.ogg", "audio");
  // Both answers are queued up front because choose_working_folder asks for the path and then for
  // the copy within the one call.
  f.dialogs->answer_path(target.path()).answer_yes();
  app.choose_working_folder();
  // The app reports and stores the resolved path, so the expected texts must be built from the
  // canonical form, not from target.path().
  const QString new_root = QFileInfo(target.path()).canonicalFilePath();
  const QString hint = f.folder.root() + "/hint/sonvale_root.txt";
  const QString changed =
      "Working folder set: " + new_root + " Remembered for the next start in: " + hint;
  // The copy and the read run on workers; the window says what it is doing meanwhile.
  QCOMPARE(f.dialogs->status(), QString("Copying the catalog data to the new working folder..."));
  QTRY_COMPARE_WITH_TIMEOUT(f.dialogs->status(), changed, 30000);
  QCOMPARE(paths()->ROOT, new_root);
  QCOMPARE(
      f.dialogs->texts(DialogKind::yes_no).value(0),
      QString(
          "The new folder does not contain a catalog yet.\n\nCopy the current catalog data there?\n"
          "The old data remains as a backup."));
  QCOMPARE(f.dialogs->texts(DialogKind::info).value(0),
           QString("Data copied to the new working folder."));
  QCOMPARE(test::read_file(new_root + "/assets/music_cache/tracks/a.ogg"), QByteArray("audio"));
  QVERIFY(QFileInfo::exists(old_root +
                            "/assets/music_cache/music_library.json"));  // the old data stays
  QCOMPARE(app.session().records().size(), std::size_t(5));
  QCOMPARE(test::read_file(hint), new_root.toUtf8() + "\n");
  // The label may be shortened in the middle, but it keeps the last 55 characters, so the last 20
  // of the path can be found either way.
  QVERIFY(app.widgets().working_folder_label->text().contains(new_root.right(20)));
  // A folder that already holds a catalog is taken without a question.
  test::WorkingFolder third;
  third.write_catalog(R"({"records": [{"title": "only"}]})");
  // The earlier copy question is still in the record, so the test compares against this count
  // rather than zero.
  const auto questions = f.dialogs->asked(DialogKind::yes_no).size();
  f.dialogs->answer_path(third.root());
  app.choose_working_folder();
  QCOMPARE(f.dialogs->asked(DialogKind::yes_no).size(), questions);
  // Until the new catalog is swapped in, no record of the old folder is shown (or saved there),
  // and a second change waits for this one.
  QCOMPARE(app.session().records().size(), std::size_t(0));
  QCOMPARE(f.dialogs->status(), QString("Loading..."));
  app.choose_working_folder();
  QCOMPARE(
      f.dialogs->texts(DialogKind::warning),
      QStringList{"The working folder is being changed. Please wait until that has finished."});
  // The record count and the final status are waited for separately, so the test doesn't depend on
  // both changing at the same moment.
  QTRY_COMPARE_WITH_TIMEOUT(app.session().records().size(), std::size_t(1), 30000);
  QTRY_VERIFY_WITH_TIMEOUT(f.dialogs->status().startsWith("Working folder set: "), 30000);
  // A catalog that cannot be read: the person is told, and the table stays empty rather than
  // keeping the previous folder's records under the new folder's paths.
  test::WorkingFolder broken;
  broken.write_catalog(R"({"records": [)");
  f.dialogs->answer_path(broken.root());
  app.choose_working_folder();
  QTRY_COMPARE_WITH_TIMEOUT(f.dialogs->asked(DialogKind::error).size(), std::size_t(1), 30000);
  QVERIFY(f.dialogs->texts(DialogKind::error).value(0).startsWith("Catalog is not valid JSON:"));
  // The folder change still completes after the error: the new folder stays selected, with no
  // records.
  QTRY_VERIFY_WITH_TIMEOUT(f.dialogs->status().startsWith("Working folder set: "), 30000);
  QCOMPARE(app.session().records().size(), std::size_t(0));
  // The fixture was declared first and is destroyed last, after the temporary folders. Pointing
  // the shared paths back at its own folder keeps them off the broken one while the window is torn
  // down.
  configure_paths(f.folder.root());
}

void TestMainWindow::working_folder_copy_declined_or_failing() {
  AppFixture f(test::sample_catalog(), settings_with_language("en"));
  auto& app = *f.app;
  const QString old_root = paths()->ROOT;
  QTemporaryDir target;
  // Declining the copy leaves nothing to load from the target, so the change ends within the call
  // with a warning and the old root still set. The next attempt can then use the same target.
  f.dialogs->answer_path(target.path()).answer_no();
  app.choose_working_folder();
  QCOMPARE(f.dialogs->texts(DialogKind::warning).value(0),
           QString("Without copying, the new folder must already contain "
                   "assets/music_cache/music_library.json."));
  QCOMPARE(paths()->ROOT, old_root);
  // A file where the cache folder must go: the copy fails with the system's words, no switch.
  test::write_file(target.path() + "/assets", "in the way");
  f.dialogs->answer_path(target.path()).answer_yes();
  app.choose_working_folder();
  QTRY_COMPARE_WITH_TIMEOUT(f.dialogs->asked(DialogKind::error).size(), std::size_t(1), 30000);
  QVERIFY(f.dialogs->texts(DialogKind::error).value(0).contains("assets"));
  QCOMPARE(paths()->ROOT, old_root);
  // This list is separate from the error dialogs: one of those was counted above, yet this must be
  // empty.
  QVERIFY(f.dialogs->errors().isEmpty());
}

void TestMainWindow::missing_catalog_keeps_running() {
  test::WorkingFolder empty;
  QDir().mkpath(empty.cache());
  // Must come before the window is built, because its constructor already tries to load the
  // catalog from these paths. The cache folder exists but holds no catalog file.
  configure_paths(empty.root());
  auto scripted = std::make_unique<ScriptedDialogs>();
  // The pointer is taken before ownership moves into the options, as the unique_ptr is empty after
  // that and the test still has to read the dialogs.
  auto* dialogs = scripted.get();
  AppOptions options;
  options.dialogs = std::move(scripted);
  options.start_timers = false;
  MusicLibraryApp app(std::move(options));
  QCOMPARE(dialogs->asked(DialogKind::error).size(), std::size_t(1));
  QVERIFY(dialogs->texts(DialogKind::error).value(0).endsWith(":\n" + paths()->JSON_PATH));
  QCOMPARE(app.widgets().table_model->rowCount(), 0);
  // An invalid catalog names the file and the parser's position; nothing is written.
  empty.write_catalog("{\"records\": [}");
  app.load_records();
  // The text is {"records": [} and its closing brace, where a value or ] was expected, is
  // character 14. Index 1 is the second error, after the one from the constructor.
  QVERIFY(dialogs->texts(DialogKind::error).value(1).contains("line 1, column 14"));
  QCOMPARE(test::read_file(empty.catalog()), QByteArray("{\"records\": [}"));
}

// The 1 200-character tail of a failed installation: the status line stays one line at the
// minimum window size, cut with an ellipsis, and the whole text is its tooltip.
void TestMainWindow::a_long_status_stays_one_line() {
  AppFixture f(test::sample_catalog(), settings_with_language("en"));
  auto& app = *f.app;
  app.resize(960, 580);
  app.show();
  QVERIFY(QTest::qWaitForWindowExposed(&app));
  // The heights are measured once the window is exposed and before the long text is set, so they
  // reflect a finished layout to compare with.
  const int table_height = app.widgets().tree->height();
  const int line_height = app.widgets().status_label->height();
  QString tail;
  for (int i = 0; i < 30; ++i)
    tail += QString("E: Unable to fetch archive %1 (Connection failed)\n").arg(i);
  app.set_status(tail);
  QApplication::processEvents();
  // Forces any layout change caused by the new text to take effect now. Without it, a label that
  // grew could still report its old height and the checks would pass too early.
  app.layout()->activate();
  // status_text() returns the full text, while the label holds the cut one, so code that needs the
  // message must not read it from the label.
  QCOMPARE(app.status_text(), tail);
  QCOMPARE(app.widgets().status_label->height(), line_height);
  // Two pixels of tolerance; a status that wrapped onto more lines would take far more height from
  // the table.
  QVERIFY2(app.widgets().tree->height() >= table_height - 2,
           qPrintable(QString::number(app.widgets().tree->height())));
  QVERIFY(app.widgets().status_label->text().endsWith(QChar(0x2026)));
  QVERIFY(!app.widgets().status_label->text().contains('\n'));
  QCOMPARE(app.widgets().status_label->toolTip(), tail);
  // The long text must not widen the window beyond its minimum width either.
  QVERIFY(app.width() <= 960);
  // A short text is shown whole, without a tooltip.
  app.set_status("Ready.");
  QCOMPARE(app.widgets().status_label->text(), QString("Ready."));
  QVERIFY(app.widgets().status_label->toolTip().isEmpty());
}

// Creates the QApplication the widgets need and runs the slots. The moc file is included below
// because the class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
