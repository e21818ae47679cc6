// The analysis tools and scoring dialogs on a real main window over a temporary working folder.
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

#include "app_fixture.h"
#include "core/foundation/atomic_file.h"
#include "core/foundation/paths.h"
#include "test_generator.h"
#include "ui/analysis/quarantine_window.h"
#include "ui/scoring/quality_profile_dialog.h"
#include "ui/scoring/quality_rules_window.h"
#include "ui/table/catalog_table_model.h"
#include "ui/ui_shell/result_table_window.h"

using namespace sonvale;
using test::AppFixture;

namespace {

// The catalog of the tests that need duplicates or new tracks. Tracks a and b are a duplicate
// pair, since their titles and creators differ only in letter case, while their page addresses
// differ. Tracks a, c and d are new and b is not, so the quarantine shows three rows. Track d has
// neither a source nor a page address, and its list-valued unknown_field must survive a rewrite of
// the file. The counts and texts expected below depend on these details.
QByteArray catalog() {
  return R"({"records": [
    {"track_id": "a", "title": "Song", "creator": "Ann", "license": "CC0", "page_url": "https://x.org/1",
     "quality_score": 80, "duration": 12, "repeatability_score": 60, "is_new": true, "source": "s1"},
    {"track_id": "b", "title": "song", "creator": "ann", "license": "CC BY 4.0", "page_url": "https://x.org/2",
     "quality_score": 70, "duration": 120, "repeatability_score": 60, "source": "s1"},
    {"track_id": "c", "title": "Other", "creator": "Bob", "license": "GPL", "is_new": true, "source": "s2"},
    {"track_id": "d", "title": "Third", "creator": "Cid", "license": "CC0", "is_new": true, "unknown_field": [1]}
  ], "tracks": 4})";
}

// Two tracks that share nothing but the licence, neither of them marked as new: the input for the
// messages that nothing was found.
QByteArray plain_catalog() {
  return R"({"records": [{"track_id": "x", "title": "One", "creator": "A", "license": "CC0"},
                          {"track_id": "y", "title": "Two", "creator": "B", "license": "CC0"}], "tracks": 2})";
}

// The language goes into the JSON as it is, without escaping, so pass a plain code such as "de".
QByteArray settings(const char* language) {
  return QByteArray("{\"ui_schema_version\": 4, \"language\": \"") + language + "\"}";
}

// Null when there is no such window and also when there is more than one, so a check of the
// pointer proves as well that a command did not open a second window. The search covers the whole
// object tree below the main window; a window without a parent in that tree is not found.
template <typename W>
W* only_window(MusicLibraryApp& app) {
  const auto found = app.findChildren<W*>();
  return found.size() == 1 ? found.front() : nullptr;
}

// Finds the entry by object names, which stay the same when the language changes the labels. Only
// the actions directly in the tools menu are compared, not those of submenus. Null when nothing
// matches.
QAction* tools_entry(MusicLibraryApp& app, const QString& command) {
  for (QAction* top : app.menuBar()->actions())
    if (top->menu() && top->menu()->objectName() == "tools")
      for (QAction* a : top->menu()->actions())
        if (a->objectName() == command) return a;
  return nullptr;
}

// Parses the file anew at each call, so the result shows what was written and not what the window
// holds in memory. Keep the document in a variable for as long as a pointer from stored_record is
// in use.
json::Document catalog_on_disk(const test::WorkingFolder& folder) {
  return test::parse_json(test::read_file(folder.catalog()));
}

// The pointer leads into `doc` and is valid only while `doc` lives. Null when no record has the
// id. The document must have a records array, because the member is dereferenced without a check.
const json::Value* stored_record(const json::Document& doc, const char* id) {
  for (const auto& r : json::member(doc, "records")->GetArray())
    if (r.IsObject() && json::text_member(r, "track_id") == id) return &r;
  return nullptr;
}

// The id must exist in the document: the pointer is dereferenced without a check.
bool is_new_on_disk(const json::Document& doc, const char* id) {
  return truthy(json::member(*stored_record(doc, id), "is_new"));
}

// A track without a curation status gives an empty string, which is what the tests expect of a
// track that was not judged. As above, the id must exist.
QString status_on_disk(const json::Document& doc, const char* id) {
  return QString::fromStdString(
      python_str(json::member(*stored_record(doc, id), "curation_status")));
}

}  // namespace

// QtTest runs the private slots in the order of their declaration; a slot ending in _data fills
// the rows for the slot it is named after and is no test itself. Each test builds its own
// AppFixture, so windows, settings and files do not carry over from one to the next. The write
// fault is set outside the fixture and therefore has to be cleared within the test that sets it.
class TestAnalysisWindows : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void tools_entries_enabled_data();
  void tools_entries_enabled();
  void duplicate_windows_and_none_messages_data();
  void duplicate_windows_and_none_messages();
  void attribution_of_the_selected_rows();
  void report_messages_and_a_failed_write();
  void review_tables_open_over_the_window();
  void quarantine_reject_after_a_reload();
  void quarantine_accept_all_without_selection();
  void quarantine_failed_write_keeps_the_window();
  void quarantine_without_new_tracks();
  void quality_rules_window_data();
  void quality_rules_window();
  void quality_rules_failed_save();
  void quality_profile_dialog();
};

void TestAnalysisWindows::init() {
  // QtTest forgets these patterns after each test function, so the call belongs in init, which
  // runs before each test and each data row. A warning with this prefix then fails the test even
  // where no check looks for it.
  QTest::failOnWarning(QRegularExpression(QStringLiteral("^ScriptedDialogs: ")));
}

void TestAnalysisWindows::tools_entries_enabled_data() {
  QTest::addColumn<QByteArray>("language");
  QTest::addColumn<QString>("duplicates_text");
  QTest::newRow("de") << QByteArray("de") << "Duplikate suchen...";
  QTest::newRow("en") << QByteArray("en") << "Find duplicates...";
}

void TestAnalysisWindows::tools_entries_enabled() {
  QFETCH(QByteArray, language);
  QFETCH(QString, duplicates_text);
  AppFixture f(catalog(), settings(language.constData()));
  const QStringList commands{"show_duplicates",
                             "show_fingerprint_duplicates",
                             "show_fingerprint_clusters",
                             "show_best_version_assistant",
                             "export_license_audit",
                             "generate_attribution",
                             "choose_quality_profile",
                             "show_quality_rules",
                             "show_track_structure",
                             "show_loudness_normalization",
                             "show_source_rating",
                             "show_quarantine_window",
                             "generate_automatic_shortlists"};
  for (const QString& command : commands) {
    QAction* entry = tools_entry(*f.app, command);
    // The message is the command's name; without it a failure in this loop would not tell which
    // entry is missing or disabled.
    QVERIFY2(entry, qPrintable(command));
    QVERIFY2(entry->isEnabled(), qPrintable(command));
  }
  // The one check that depends on the language: the same object name has to carry the label of the
  // row's language.
  QCOMPARE(tools_entry(*f.app, "show_duplicates")->text(), duplicates_text);
}

void TestAnalysisWindows::duplicate_windows_and_none_messages_data() {
  QTest::addColumn<QString>("command");
  // Chooses the catalog: true takes the one with the pair a and b, false the plain one.
  QTest::addColumn<bool>("found");
  QTest::addColumn<QString>("title");  // window title, else the message box's title
  // Empty when a window is expected, otherwise the text of the info box, which the status line has
  // to repeat.
  QTest::addColumn<QString>("message");
  QTest::newRow("duplicates") << "show_duplicates" << true << "Find duplicates..."
                              << "";
  QTest::newRow("no duplicates") << "show_duplicates" << false << "Sonvale"
                                 << "No obvious duplicates found.";
  QTest::newRow("no acoustic duplicates") << "show_fingerprint_duplicates" << false << "Sonvale"
                                          << "No acoustic duplicates found.";
  // No record of the catalog has a fingerprint, yet this command opens its window with zero rows,
  // where the search for acoustic duplicates answers with a message.
  QTest::newRow("clusters open empty")
      << "show_fingerprint_clusters" << true << "Show fingerprint clusters..."
      << "";
  QTest::newRow("best version") << "show_best_version_assistant" << true << "Keep best version..."
                                << "";
  // This box carries the command's own title instead of "Sonvale", which the two messages above
  // use.
  QTest::newRow("no best version")
      << "show_best_version_assistant" << false << "Keep best version..."
      << "Keep Best Version: no duplicates found. Everything looks good.";
}

void TestAnalysisWindows::duplicate_windows_and_none_messages() {
  QFETCH(QString, command);
  QFETCH(bool, found);
  QFETCH(QString, title);
  QFETCH(QString, message);
  const bool clusters = command == "show_fingerprint_clusters";
  AppFixture f(found || clusters ? catalog() : plain_catalog(), settings("en"));
  // The result of command_by_name is dereferenced without a check, so the column must name an
  // existing command.
  f.app->run_command(*command_by_name(command.toStdString()));
  if (message.isEmpty()) {
    auto* window = only_window<ResultTableWindow>(*f.app);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), title);
    QVERIFY(window->isVisible());
    // The two rows are the pair a and b. Their page addresses differ, so the pair is found by
    // title alone and is not listed a second time.
    QCOMPARE(window->table()->topLevelItemCount(), clusters ? 0 : 2);
    return;
  }
  // An empty result must not leave an empty window behind the message.
  QVERIFY(f.app->findChildren<ResultTableWindow*>().isEmpty());
  QCOMPARE(f.dialogs->status(), message);
  const auto infos = f.dialogs->asked(DialogKind::info);
  QCOMPARE(infos.size(), std::size_t(1));
  QCOMPARE(infos[0].title, title);
  QCOMPARE(infos[0].text, message);
}

void TestAnalysisWindows::attribution_of_the_selected_rows() {
  AppFixture f(catalog(), settings("en"));
  f.app->widgets().filter_entry->setText("o");  // hides "Third"
  f.app->table().apply_filter();
  // In the catalog a comes before c, but the file must start with c, as the table does by title.
  // Track b passes the filter without being selected, so it must have no line.
  f.app->table().select_records_by_keys({"c", "a"});
  f.app->run_command(CommandId::generate_attribution);
  // The export answers later, through the event loop. The info box is the sign that the files are
  // there to be read.
  QTRY_VERIFY(!f.dialogs->asked(DialogKind::info).empty());
  const QStringList files = QDir(f.folder.cache()).entryList({"music_attribution_*.txt"});
  QCOMPARE(files.size(), 1);
  const QString path = QDir(f.folder.cache()).filePath(files[0]);
  // In the table's order (by title), each line ended by a line feed.
  QCOMPARE(test::read_file(path),
           QByteArray("Other by Bob, GPL. Source:\nSong - Ann, CC0. https://x.org/1\n"));
  // Cutting the four characters of ".txt" gives the stem that the other two formats share.
  QVERIFY(QFile::exists(path.chopped(4) + ".md"));
  QVERIFY(QFile::exists(path.chopped(4) + ".html"));
  QCOMPARE(f.dialogs->status(), "Attribution exported: " + path);
  // The log keeps its German wording although the window runs in English.
  QVERIFY(test::read_file(f.folder.cache() + "/sonvale_app.log")
              .contains(QByteArray(QByteArray("Attribution exportiert: ") + path.toUtf8())));
}

void TestAnalysisWindows::report_messages_and_a_failed_write() {
  AppFixture f(catalog(), settings("de"));
  f.app->run_command(CommandId::export_license_audit);
  // The boxes are counted from the start of the test, so this export waits for the first one and
  // the shortlists below wait for the second.
  QTRY_COMPARE(f.dialogs->asked(DialogKind::info).size(), std::size_t(1));
  const QString audit = f.folder.cache() + "/music_library_license_audit.csv";
  QCOMPARE(f.dialogs->status(), "Lizenz-Audit exportiert: " + audit);
  QVERIFY(test::read_file(audit).startsWith(
      "title;creator;source;license;license_risk;page_url;notice;warning\r\n"));

  f.app->run_command(CommandId::generate_automatic_shortlists);
  QTRY_COMPARE(f.dialogs->asked(DialogKind::info).size(), std::size_t(2));
  QCOMPARE(f.dialogs->status(),
           "Automatische Shortlists erzeugt: " + f.folder.cache() + "/shortlists");
  // One line for each new track: a, c and d.
  QCOMPARE(test::read_file(f.folder.cache() + "/shortlists/new_tracks.txt").count('\n'), 3);

  // A full disk: an error box names the file; no status, no log line, no partial file.
  const QByteArray log_before = test::read_file(f.folder.cache() + "/sonvale_app.log");
  // The first export has left a file of this name. Unless it is removed, the empty listing below
  // could not show that the failed export wrote nothing.
  QFile::remove(audit);
  // A callback that returns false makes the atomic write fail. It stays in force until an empty
  // function replaces it, so it is cleared once the error box has arrived and before anything else
  // needs to be written.
  set_atomic_write_fault([](qint64) { return false; });
  f.app->run_command(CommandId::export_license_audit);
  QTRY_COMPARE(f.dialogs->asked(DialogKind::error).size(), std::size_t(1));
  set_atomic_write_fault({});
  const AskedDialog error = f.dialogs->asked(DialogKind::error)[0];
  QCOMPARE(error.title, "Lizenz-Audit exportieren...");
  QVERIFY2(error.text.contains("music_library_license_audit.csv"), qPrintable(error.text));
  // The wildcard also catches names that go on after the stem, such as a leftover partial file,
  // and the filter includes hidden files.
  QVERIFY(QDir(f.folder.cache())
              .entryList({"music_library_license_audit*"}, QDir::Files | QDir::Hidden)
              .isEmpty());
  // The status is still that of the shortlists, the last export that succeeded.
  QCOMPARE(f.dialogs->status(),
           "Automatische Shortlists erzeugt: " + f.folder.cache() + "/shortlists");
  QCOMPARE(test::read_file(f.folder.cache() + "/sonvale_app.log"), log_before);
}

void TestAnalysisWindows::review_tables_open_over_the_window() {
  AppFixture f(catalog(), settings("de"));
  // The selection limits the structure table to track b, while the source rating still covers the
  // whole catalog.
  f.app->table().select_records_by_keys({"b"});
  f.app->run_command(CommandId::show_track_structure);
  f.app->run_command(CommandId::show_loudness_normalization);
  f.app->run_command(CommandId::show_source_rating);
  // The windows come in the order in which they became children of the main window, so the indexes
  // below follow the order of the three commands.
  const auto windows = f.app->findChildren<ResultTableWindow*>();
  QCOMPARE(windows.size(), 3);
  QStringList titles;
  for (auto* w : windows) titles << w->windowTitle();
  QCOMPARE(titles, QStringList({"Intro/Loop/Outro erkennen...", "Lautheit/Normalisierung...",
                                "Download-Quellenbewertung..."}));
  QCOMPARE(windows[0]->table()->topLevelItemCount(), 1);  // the selected row only
  QCOMPARE(windows[0]->column_values(2), QStringList({"Hintergrundbett"}));
  // Track d has no source and is listed under "(leer)"; a and b share s1, and c has s2.
  QCOMPARE(windows[2]->column_values(0), QStringList({"(leer)", "s1", "s2"}));
  // The score column is right-aligned; source rating counts new tracks.
  QCOMPARE(windows[2]->table()->topLevelItem(1)->textAlignment(2) & Qt::AlignRight,
           int(Qt::AlignRight));
  // s1 has two tracks but counts 1, because b is not new.
  QCOMPARE(windows[2]->column_values(6), QStringList({"1", "1", "1"}));
}

void TestAnalysisWindows::quarantine_reject_after_a_reload() {
  AppFixture f(catalog(), settings("en"));
  // A reject ends with a generator run, so the test generator must be in the folder before the
  // click. Its recorded starts are read at the end.
  test::install_test_generator(f.folder);
  f.app->run_command(CommandId::show_quarantine_window);
  auto* window = only_window<QuarantineWindow>(*f.app);
  QVERIFY(window);
  QCOMPARE(window->windowTitle(), "Quarantine for new downloads...");
  // Rows 0, 1 and 2 are the new tracks a, c and d.
  QCOMPARE(window->table()->topLevelItemCount(), 3);
  QCOMPARE(window->table()->topLevelItem(0)->text(3), "76");  // profile score 76.5, half to even
  // Track c is red because of its GPL licence.
  QCOMPARE(window->table()->topLevelItem(1)->text(2), "Red - review");
  QCOMPARE(window->reject_button()->accessibleName(), "Reject the chosen new tracks");
  // A reload meanwhile (a curation click does one) frees every record the window was made from.
  f.app->load_records();
  // Row 1 is track c. The record it was made from is gone, so the window has to find the track
  // again by its identity; a record pointer kept from the time of opening would read freed memory.
  window->table()->topLevelItem(1)->setSelected(true);
  QTest::mouseClick(window->reject_button(), Qt::LeftButton);
  // The button is locked at once, before the result is known, so a second click cannot start a
  // second write.
  QVERIFY(!window->reject_button()->isEnabled());
  // The window goes away only after a successful write, so from here on the file can be read.
  QTRY_VERIFY(f.app->findChildren<QuarantineWindow*>().isEmpty());

  const json::Document stored = catalog_on_disk(f.folder);
  QVERIFY(!is_new_on_disk(stored, "c"));
  QCOMPARE(status_on_disk(stored, "c"), "reject");
  // Tracks a and d were not selected and keep their new mark.
  QVERIFY(is_new_on_disk(stored, "a"));
  QVERIFY(is_new_on_disk(stored, "d"));
  QCOMPARE(status_on_disk(stored, "a"), "");
  // The rewrite must carry over fields it has no use for, or the user would lose data with each
  // decision.
  QVERIFY(json::member(*stored_record(stored, "d"), "unknown_field"));
  // The change leaves a snapshot archive whose name tells its occasion.
  QVERIFY(!QDir(paths()->snapshot_dir()).entryList({"catalog_*_quarantine.zip"}).isEmpty());
  // Reloaded: the record in memory is no longer new and its reject reached the curation store.
  QVERIFY(!truthy(json::member(*f.app->record_by_identity("c"), "is_new")));
  QCOMPARE(QString::fromStdString(std::string(
               curation_status(f.app->session().curation(), *f.app->record_by_identity("c")))),
           "reject");
  QVERIFY(test::read_file(paths()->CURATION_PATH).contains("reject"));
  // Looked for among the status messages so far instead of compared with the last one, since the
  // generator run that follows may set its own.
  QVERIFY(f.dialogs->texts(DialogKind::status).contains("Quarantine: 1 tracks rejected."));
  // The run has to end before its recorded start and arguments are read.
  QVERIFY(test::wait_for_runs(*f.app));
  const auto starts = test::generator_starts(f.folder);
  QCOMPARE(starts.size(), 1);
  QVERIFY(starts[0].value("args").toVariant().toStringList().contains("--reuse-json"));
  QVERIFY(starts[0].value("args").toVariant().toStringList().contains("--verbose"));
}

void TestAnalysisWindows::quarantine_accept_all_without_selection() {
  AppFixture f(catalog(), settings("de"));
  test::install_test_generator(f.folder);
  f.app->run_command(CommandId::show_quarantine_window);
  auto* window = only_window<QuarantineWindow>(*f.app);
  QVERIFY(window);
  QCOMPARE(window->accept_button()->text(), "Uebernehmen");
  // No row is selected, so the button acts on the three new tracks together.
  QTest::mouseClick(window->accept_button(), Qt::LeftButton);
  QTRY_VERIFY(f.app->findChildren<QuarantineWindow*>().isEmpty());
  const json::Document stored = catalog_on_disk(f.folder);
  // Accepting takes the new mark away and writes no curation status.
  for (const char* id : {"a", "c", "d"}) {
    QVERIFY(!is_new_on_disk(stored, id));
    QCOMPARE(status_on_disk(stored, id), "");
  }
  QVERIFY(f.dialogs->texts(DialogKind::status).contains("Quarantaene: 3 Tracks uebernommen."));
  // A generator run may still be working in the temporary folder, so it has to end before the
  // fixture is destroyed.
  QVERIFY(test::wait_for_runs(*f.app));
}

void TestAnalysisWindows::quarantine_failed_write_keeps_the_window() {
  AppFixture f(catalog(), settings("en"));
  test::install_test_generator(f.folder);
  const QByteArray before = test::read_file(f.folder.catalog());
  f.app->run_command(CommandId::show_quarantine_window);
  auto* window = only_window<QuarantineWindow>(*f.app);
  QVERIFY(window);
  // With no row selected the reject would cover the three new tracks; the fault stops it at the
  // write of the catalog.
  set_atomic_write_fault([](qint64) { return false; });
  QTest::mouseClick(window->reject_button(), Qt::LeftButton);
  QTRY_COMPARE(f.dialogs->asked(DialogKind::error).size(), std::size_t(1));
  set_atomic_write_fault({});
  QCOMPARE(f.dialogs->asked(DialogKind::error)[0].title, "Quarantine for new downloads...");
  QVERIFY(f.dialogs->asked(DialogKind::error)[0].text.contains("music_library.json"));
  // The same pointer proves that the window stayed open and was not closed and built anew.
  QCOMPARE(only_window<QuarantineWindow>(*f.app), window);
  // The button, locked by the click, is free again, so the user can repeat the reject once the
  // disk allows it.
  QVERIFY(window->reject_button()->isEnabled());
  QCOMPARE(test::read_file(f.folder.catalog()), before);
  // The generator may run only after a successful write; otherwise it would work from a catalog
  // without the decision.
  QVERIFY(test::generator_starts(f.folder).isEmpty());
}

void TestAnalysisWindows::quarantine_without_new_tracks() {
  AppFixture f(plain_catalog(), settings("de"));
  // No track of this catalog is marked as new, so the command ends with a message and opens no
  // empty window.
  f.app->run_command(CommandId::show_quarantine_window);
  QVERIFY(f.app->findChildren<QuarantineWindow*>().isEmpty());
  QCOMPARE(f.dialogs->texts(DialogKind::info), QStringList({"Keine neuen Tracks markiert."}));
}

// The rows show how the entries are limited: green to 1 through 100, then yellow to at most green
// minus 1. So 150 becomes 100, and 70 above a green of 50 becomes 49. A green of 0 is raised to 1,
// which pushes a yellow of 40 down to 0. In "80,5" the comma is a decimal point; the file keeps
// 80.5 although the status shows 80.
void TestAnalysisWindows::quality_rules_window_data() {
  QTest::addColumn<QString>("green");
  QTest::addColumn<QString>("yellow");
  QTest::addColumn<QString>("status");  // empty: the invalid-number box
  QTest::addColumn<double>("stored_green");
  QTest::addColumn<double>("stored_yellow");
  QTest::newRow("80,5 and 60") << "80,5"
                               << "60"
                               << "Qualitaetsregeln gespeichert: Gruen ab 80, Gelb ab 60." << 80.5
                               << 60.0;
  QTest::newRow("green 150") << "150"
                             << "55"
                             << "Qualitaetsregeln gespeichert: Gruen ab 100, Gelb ab 55." << 100.0
                             << 55.0;
  QTest::newRow("green 0") << "0"
                           << "40"
                           << "Qualitaetsregeln gespeichert: Gruen ab 1, Gelb ab 0." << 1.0 << 0.0;
  QTest::newRow("yellow above green")
      << "50"
      << "70"
      << "Qualitaetsregeln gespeichert: Gruen ab 50, Gelb ab 49." << 50.0 << 49.0;
  // The two zeros are placeholders: the test returns before it fetches the stored numbers of a row
  // with an empty status.
  QTest::newRow("abc") << "abc"
                       << "55"
                       << "" << 0.0 << 0.0;
}

void TestAnalysisWindows::quality_rules_window() {
  QFETCH(QString, green);
  QFETCH(QString, yellow);
  QFETCH(QString, status);
  AppFixture f(catalog(), settings("de"));
  f.app->run_command(CommandId::show_quality_rules);
  auto* window = only_window<QualityRulesWindow>(*f.app);
  QVERIFY(window);
  QVERIFY(window->isModal());
  QCOMPARE(window->windowTitle(), "Qualitaetsregeln");
  // The settings file has no thresholds yet, so the entries show the defaults 75 and 55.
  QCOMPARE(window->green_entry()->text(), "75");
  QCOMPARE(window->yellow_entry()->text(), "55");
  QCOMPARE(window->green_entry()->accessibleName(), "Gruen ab Score");
  window->green_entry()->setText(green);
  window->yellow_entry()->setText(yellow);
  QTest::mouseClick(window->ok_button(), Qt::LeftButton);
  // Read straight after the click, without waiting, so the save must be finished when the click
  // returns.
  const SettingsMap on_disk = load_settings(paths()->SETTINGS_PATH);
  if (status.isEmpty()) {
    QCOMPARE(f.dialogs->texts(DialogKind::error), QStringList({"Ungueltige Zahl."}));
    QCOMPARE(f.dialogs->asked(DialogKind::error)[0].title, "Qualitaetsregeln");
    QVERIFY(window->isVisible());
    // A text that is not a number must leave the key out of the file, and the window stays open
    // for a correction.
    QVERIFY(!json::member(on_disk, "quality_green_min"));
    return;
  }
  QFETCH(double, stored_green);
  QFETCH(double, stored_yellow);
  QCOMPARE(f.dialogs->status(), status);
  // A closed window is deleted later by the event loop, so its absence has to be waited for.
  QTRY_VERIFY(f.app->findChildren<QualityRulesWindow*>().isEmpty());
  QCOMPARE(json::member(on_disk, "quality_green_min")->GetDouble(), stored_green);
  QCOMPARE(json::member(on_disk, "quality_yellow_min")->GetDouble(), stored_yellow);
  // A new dialog shows what is stored, as real numbers.
  f.app->run_command(CommandId::show_quality_rules);
  auto* again = only_window<QualityRulesWindow>(*f.app);
  QCOMPARE(again->green_entry()->text(), QString::fromStdString(json::format_real(stored_green)));
  again->close();
}

void TestAnalysisWindows::quality_rules_failed_save() {
  AppFixture f(catalog(), settings("en"));
  f.app->run_command(CommandId::show_quality_rules);
  auto* window = only_window<QualityRulesWindow>(*f.app);
  window->green_entry()->setText("90");
  set_atomic_write_fault([](qint64) { return false; });
  // Called directly, because the returned value is what counts here. It is kept in a variable so
  // that the fault is cleared before a failing check can end the test.
  const bool saved = window->save();
  set_atomic_write_fault({});
  QVERIFY(!saved);
  const auto errors = f.dialogs->asked(DialogKind::error);
  QCOMPARE(errors.size(), std::size_t(1));
  QVERIFY2(errors[0].text.contains("sonvale_settings.json"), qPrintable(errors[0].text));
  QVERIFY(window->isVisible());
  // In memory the table already judges by the new threshold.
  QCOMPARE(QualityThresholds::from_settings(f.app->session().settings().map()).green_min, 90.0);
  window->close();
}

void TestAnalysisWindows::quality_profile_dialog() {
  AppFixture f(catalog(), settings("en"));
  // Looks the record up at each call, so the text belongs to the records and the profile of that
  // moment.
  const auto score_of = [&](const char* id) {
    return f.app->table().table_value(*f.app->record_by_identity(id), "quality_score");
  };
  const QString short_before = score_of("a");
  f.app->run_command(CommandId::choose_quality_profile);
  auto* dialog = only_window<QualityProfileDialog>(*f.app);
  QVERIFY(dialog);
  QCOMPARE(dialog->windowTitle(), "Quality profile/use case...");
  // The settings name no profile, so the dialog starts with "general".
  QCOMPARE(dialog->selected_key(), std::string("general"));
  QCOMPARE(dialog->findChildren<QRadioButton*>().size(), 5);
  QCOMPARE(dialog->findChildren<QRadioButton*>()[3]->accessibleName(), "Short effect");
  // The description follows the selection before OK is pressed.
  dialog->select("snippet");
  QCOMPARE(dialog->selected_description(),
           "Accepts short snippets and weights file size more strongly.");
  QTest::mouseClick(dialog->ok_button(), Qt::LeftButton);
  QCOMPARE(f.app->table().state().quality_profile_key, std::string("snippet"));
  QCOMPARE(f.dialogs->status(), "Quality profile saved: Short effect.");
  QTRY_VERIFY(f.app->findChildren<QualityProfileDialog*>().isEmpty());
  QCOMPARE(QString::fromStdString(std::string(
               json::text_member(load_settings(paths()->SETTINGS_PATH), "quality_profile"))),
           "snippet");
  // 12 s: under "general" 80 - 3.5, under "snippet" 80 + 3.5 (both shown without decimals).
  QCOMPARE(short_before, "76");
  // Both values are halves and go to the even neighbour: 76.5 down to 76 and 83.5 up to 84.
  QCOMPARE(score_of("a"), "84");
}

// The tests open real windows, which need the application object for widgets that this macro
// creates.
QTEST_MAIN(TestAnalysisWindows)
#include "test_analysis_windows.moc"
