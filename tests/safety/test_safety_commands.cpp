// The safety commands in the real main window, end to end: backup, restore, deletion from the
// row menu, and recovery with its review window.
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include "app_fixture.h"
#include "core/foundation/paths.h"
#include "core/safety/backups.h"
#include "core/safety/zip_archive.h"
#include "core/session/command_registry.h"
#include "test_generator.h"
#include "ui/safety/recovery_review_window.h"
#include "ui/safety/safety_controller.h"
#include "ui/search/generator_controller.h"

using namespace sonvale;
using test::AppFixture;

namespace {

// The two settings differ only in the language. English is the default of the fixture because most
// tests compare English message texts.
const QByteArray kEnglish = R"({"ui_schema_version": 4, "language": "en"})";
const QByteArray kGerman = R"({"ui_schema_version": 4, "language": "de"})";

// Starts the application on the sample catalog with the records t1 to t5, and installs a test
// generator in the folder, whose starts the tests can count.
struct SafetyFixture : AppFixture {
  explicit SafetyFixture(const QByteArray& settings = kEnglish)
      : AppFixture(test::sample_catalog(), settings) {
    test::install_test_generator(folder);
  }
  // Looked up at each call, so that after rebuild() it finds the controller of the new
  // application. There has to be one below `app`, as the pointer is used without a check.
  SafetyController& safety() { return *app->findChild<SafetyController*>(); }
  // Runs a command and waits until its job has been answered.
  bool run(CommandId command) {
    // The spy has to exist before the command runs, because a job may be answered within
    // run_command. wait() notices only later signals, so the count is looked at first; otherwise
    // the wait ends after 60 seconds with false.
    QSignalSpy done(&safety(), &SafetyController::command_finished);
    app->run_command(command);
    return done.count() > 0 || done.wait(60000);
  }
  // `ids` must not be empty, because its first key is passed on separately.
  void select(const std::vector<std::string>& ids) {
    app->table().select_records_by_keys(ids, ids.front());
  }
  // Reads the ids from the catalog file and not from the session, so a test can tell whether a
  // change reached the disk.
  QStringList file_ids() const {
    QStringList ids;
    const json::Document doc = test::parse_json(test::read_file(paths()->JSON_PATH));
    for (const auto& r : doc["records"].GetArray())
      ids << QString::fromStdString(record_identity(r));
    return ids;
  }
  // A folder that does not exist yet gives an empty list, which is what a test without snapshots
  // expects.
  QStringList snapshots() const {
    return QDir(paths()->snapshot_dir()).entryList({"*.zip"}, QDir::Files);
  }
};

// Matches the end of the name, so "delete" fits a name ending in "_delete.zip". A short reason
// also fits a longer one: "recovery" would be found in "_catalog_recovery.zip".
bool has_snapshot(const QStringList& names, const QString& reason) {
  return std::any_of(names.begin(), names.end(),
                     [&](const QString& n) { return n.endsWith("_" + reason + ".zip"); });
}

}  // namespace

class TestSafetyCommands : public QObject {
  Q_OBJECT
 private slots:
  // init() runs before each test function and each data row. The pattern holds only for the test
  // in progress, so it is set here every time; a matching warning then fails the test.
  void init() { QTest::failOnWarning(QRegularExpression("unanswered|no answer")); }
  void menu_entries_are_enabled();
  void backup_reports_its_path();
  void failed_backup_shows_an_error();
  void restore_replaces_files_and_reloads();
  void restore_that_fails_or_finds_nothing_data();
  void restore_that_fails_or_finds_nothing();
  void deletion_cancel_changes_nothing();
  void deletion_with_files_then_recovery_offers_the_records_again();
  void recovery_menu_with_nothing_found();
  void merge_failure_keeps_the_review_window_open();
  void review_window_names_every_control_data();
  void review_window_names_every_control();
};

void TestSafetyCommands::menu_entries_are_enabled() {
  SafetyFixture f;
  for (CommandId id :
       {CommandId::create_backup, CommandId::restore_backup, CommandId::create_manual_snapshot,
        CommandId::recover_catalog_from_known_sources, CommandId::delete_selected_records_prompt})
    QVERIFY(f.app->command_registry().action(id)->isEnabled());
  // The row menu is built from the selected records, so the selection has to come first.
  f.select({"t1"});
  // The menu is built without being shown, and the caller has to delete it.
  QMenu* menu = f.app->table().build_row_menu(f.app->table().selected_records());
  bool found = false;
  for (QAction* a : menu->actions())
    if (a->text() == "Delete entry/data...") found = a->isEnabled();
  QVERIFY(found);
  delete menu;
}

void TestSafetyCommands::backup_reports_its_path() {
  SafetyFixture f;
  QVERIFY(f.run(CommandId::create_backup));
  const QStringList infos = f.dialogs->texts(DialogKind::info);
  QCOMPARE(infos.size(), 1);
  QVERIFY(infos[0].startsWith("Backup created: " + paths()->BACKUP_DIR + "/sonvale_backup_"));
  // Cuts the path out of the message, so the archive opened below is the one the user was told
  // about.
  const QString path = infos[0].mid(QString("Backup created: ").size());
  QCOMPARE(f.dialogs->status(), infos[0]);
  Result<ZipReader> reader = ZipReader::open(path);
  QVERIFY(reader);
  // The catalog has to be the first member of the archive.
  QCOMPARE(reader->entries().front().name, QString("music_library.json"));
}

void TestSafetyCommands::failed_backup_shows_an_error() {
  SafetyFixture f;
  // With a file of that name in place, no folder can be created there and no archive written into
  // it, whatever the permissions are.
  test::write_file(paths()->BACKUP_DIR, "a file where the backups folder belongs");
  QVERIFY(f.run(CommandId::create_backup));
  QVERIFY(f.dialogs->texts(DialogKind::info).isEmpty());
  const QStringList errors = f.dialogs->texts(DialogKind::error);
  QCOMPARE(errors.size(), 1);
  QVERIFY2(errors[0].startsWith("Backup failed: "), qPrintable(errors[0]));
}

void TestSafetyCommands::restore_replaces_files_and_reloads() {
  SafetyFixture f;
  // Created directly and dated five seconds back, which makes it older than the snapshots that the
  // commands below take.
  const Result<QString> backup = create_backup(*paths(), QDateTime::currentDateTime().addSecs(-5));
  QVERIFY(backup);
  f.select({"t1", "t2"});
  // Answers are set before the command, since the prompt comes up while it runs. "No" removes the
  // two entries from the catalog and keeps their files.
  f.dialogs->answer_no();
  QVERIFY(f.run(CommandId::delete_selected_records_prompt));
  QCOMPARE(f.app->session().records().size(), std::size_t(3));
  // The deletion starts a generator run. It has to end first, so that builder_busy() below tells
  // only whether the restore started another one.
  QVERIFY(test::wait_for_runs(*f.app));

  // Drops the dialogs of the deletion, so the counts below cover the restore alone.
  f.dialogs->clear();
  f.dialogs->answer_path(*backup);
  QVERIFY(f.run(CommandId::restore_backup));
  const auto choosers = f.dialogs->asked(DialogKind::open_file);
  QCOMPARE(choosers.size(), std::size_t(1));
  QCOMPARE(choosers[0].title, QString("Restore backup..."));
  QCOMPARE(choosers[0].start_dir, paths()->BACKUP_DIR);
  QCOMPARE(choosers[0].filters.size(), std::size_t(2));
  QCOMPARE(choosers[0].filters[1].label, QString("Alle Dateien"));
  QCOMPARE(f.dialogs->texts(DialogKind::info), QStringList{"Backup restored; catalog reloaded."});
  // Back from three to five records in the session as well, so the restored file was loaded again.
  QCOMPARE(f.app->session().records().size(), std::size_t(5));
  QVERIFY(has_snapshot(f.snapshots(), "restore"));
  QVERIFY(!f.app->generator().builder_busy());  // the archive brings its own page and exports
}

void TestSafetyCommands::restore_that_fails_or_finds_nothing_data() {
  QTest::addColumn<QByteArray>("member_name");
  QTest::addColumn<QByteArray>("member_data");
  // The dialog kind is passed as int, which QFETCH handles without a metatype declaration; the
  // test casts it back.
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("message");
  // The expected text ends at the colon because the reason for the failure follows it, so the test
  // compares only the beginning.
  QTest::newRow("catalog not JSON")
      << QByteArray("music_library.json") << QByteArray("{ broken") << int(DialogKind::error)
      << "Restore failed, nothing was changed: ";
  QTest::newRow("nothing to restore")
      << QByteArray("other.txt") << QByteArray("x") << int(DialogKind::warning)
      << "The archive holds no file that can be restored. Nothing was changed.";
}

void TestSafetyCommands::restore_that_fails_or_finds_nothing() {
  QFETCH(QByteArray, member_name);
  QFETCH(QByteArray, member_data);
  QFETCH(int, kind);
  QFETCH(QString, message);
  SafetyFixture f;
  const QString member = f.folder.root() + "/member";
  test::write_file(member, member_data);
  const QString archive = f.folder.root() + "/archive.zip";
  // The file on disk has a neutral name; the name inside the archive, taken from the row, decides
  // whether it can be restored.
  QVERIFY(write_zip_archive(archive, {{member, QString::fromUtf8(member_name)}}));
  const QByteArray before = test::read_file(paths()->JSON_PATH);
  f.dialogs->answer_path(archive);
  QVERIFY(f.run(CommandId::restore_backup));
  const QStringList shown = f.dialogs->texts(DialogKind(kind));
  QCOMPARE(shown.size(), 1);
  QVERIFY2(shown[0].startsWith(message), qPrintable(shown[0]));
  QVERIFY(f.dialogs->texts(DialogKind::info).isEmpty());
  QCOMPARE(test::read_file(paths()->JSON_PATH), before);
  // An archive that is turned down leaves no snapshot, so it has to be checked before the snapshot
  // is taken.
  QVERIFY(!has_snapshot(f.snapshots(), "restore"));
}

void TestSafetyCommands::deletion_cancel_changes_nothing() {
  SafetyFixture f;
  const QByteArray before = test::read_file(paths()->JSON_PATH);
  f.select({"t1"});
  f.dialogs->answer_cancel();
  // Called directly and not through run(): the prompt is answered within this call, and after a
  // cancel there is no job to wait for.
  f.app->run_command(CommandId::delete_selected_records_prompt);
  QCOMPARE(f.dialogs->texts(DialogKind::yes_no_cancel).size(), 1);
  QCOMPARE(
      f.dialogs->texts(DialogKind::yes_no_cancel)[0],
      QString("What should happen to 1 selected entries?\n\nYes = delete entries and local files\n"
              "No = delete entries from catalog only\nCancel = do nothing"));
  QCOMPARE(test::read_file(paths()->JSON_PATH), before);
  QVERIFY(f.snapshots().isEmpty());
}

// Deleted records come back at the next start, from the "delete" snapshot; merged once.
void TestSafetyCommands::deletion_with_files_then_recovery_offers_the_records_again() {
  SafetyFixture f;
  // The audio file of "t1", which the "Yes" answer has to remove along with the entry.
  test::write_file(f.folder.cache() + "/tracks/a.ogg", "audio of t1");
  f.select({"t1", "t2"});
  f.dialogs->answer_yes();
  QVERIFY(f.run(CommandId::delete_selected_records_prompt));
  QCOMPARE(f.file_ids(), (QStringList{"t3", "t4", "t5"}));
  QCOMPARE(f.app->session().records().size(),
           std::size_t(3));  // reloaded before the generator runs
  QVERIFY(!QFileInfo::exists(f.folder.cache() + "/tracks/a.ogg"));
  QVERIFY(f.dialogs->texts(DialogKind::status).contains("2 entries deleted."));
  QVERIFY(has_snapshot(f.snapshots(), "delete"));
  QVERIFY(test::wait_for_runs(*f.app));
  // One run for the whole deletion, not one for each of the two records.
  QCOMPARE(test::generator_starts(f.folder).size(), 1);

  // Replaces the application, so pointers into the old one must not be used any more.
  f.rebuild();  // the next start
  QVERIFY(f.run(CommandId::check_catalog_recovery_sources_on_start));
  RecoveryReviewWindow* window = f.safety().review_window();
  // A start-up check opens the window by itself when it finds something.
  QVERIFY(window);
  QVERIFY(window->isVisible());
  QCOMPARE(window->entries_table()->topLevelItemCount(), 2);
  QCOMPARE(window->entries_table()->topLevelItem(0)->text(0), QString("Alpha STRASSE"));
  QVERIFY(window->sources_table()->topLevelItemCount() >= 1);

  QSignalSpy done(&f.safety(), &SafetyController::command_finished);
  window->apply_button()->click();
  QVERIFY(done.wait(60000));
  QCOMPARE(f.dialogs->texts(DialogKind::info).last(),
           QString("Catalog extended: 2 entries, now 5 tracks."));
  // The window goes away only once events are processed, so the check is repeated for a while.
  // `window` must not be used after this.
  QTRY_VERIFY(!f.safety().review_window());
  // The recovered records are appended, so "t1" and "t2" now follow "t5" instead of leading the
  // list.
  QCOMPARE(f.file_ids(), (QStringList{"t3", "t4", "t5", "t1", "t2"}));
  QCOMPARE(f.app->session().records().size(), std::size_t(5));
  QVERIFY(has_snapshot(f.snapshots(), "catalog_recovery"));
  QVERIFY(test::wait_for_runs(*f.app));
  // Nothing is missing any more: the start-up check stays silent.
  f.dialogs->clear();
  QVERIFY(f.run(CommandId::check_catalog_recovery_sources_on_start));
  // The archives still hold both records, but they are known again and give no reason to open the
  // window.
  QVERIFY(!f.safety().review_window());
  QVERIFY(f.dialogs->asked().empty() || f.dialogs->texts(DialogKind::info).isEmpty());
}

void TestSafetyCommands::recovery_menu_with_nothing_found() {
  SafetyFixture f;
  QVERIFY(f.run(CommandId::recover_catalog_from_known_sources));
  QCOMPARE(
      f.dialogs->texts(DialogKind::info),
      QStringList{"No newer or larger catalog state found. The current catalog has 5 tracks."});
  QVERIFY(!f.safety().review_window());
}

void TestSafetyCommands::merge_failure_keeps_the_review_window_open() {
  SafetyFixture f;
  const QString member = f.folder.root() + "/old.json";
  test::write_file(member,
                   R"({"records": [{"track_id": "old", "title": "Old one", "creator": "Olga"}]})");
  // The archive is written without the backup command here, so the folder has to be created first.
  QVERIFY(QDir().mkpath(paths()->BACKUP_DIR));
  QVERIFY(write_zip_archive(paths()->BACKUP_DIR + "/sonvale_backup_20200101_000000.zip",
                            {{member, "music_library.json"}}));
  QVERIFY(f.run(CommandId::recover_catalog_from_known_sources));
  RecoveryReviewWindow* window = f.safety().review_window();
  QVERIFY(window);
  // Damaged after the search and before the merge, so the window is open with valid entries while
  // the file they should go into cannot be read.
  test::write_file(paths()->JSON_PATH, "{ not a catalog");
  QSignalSpy done(&f.safety(), &SafetyController::command_finished);
  window->apply_button()->click();
  QVERIFY(done.wait(60000));
  const auto errors = f.dialogs->asked(DialogKind::error);
  QCOMPARE(errors.size(), std::size_t(1));
  QVERIFY(errors[0].text.startsWith("Catalog recovery failed: "));
  // The error has to belong to the review window and not to the main window. The cast gives both
  // sides of QCOMPARE the same type.
  QCOMPARE(errors[0].owner, static_cast<QWidget*>(window));
  QVERIFY(f.safety().review_window());
  // The button is usable again after the failure, so the merge can be repeated without a new
  // search.
  QVERIFY(window->apply_button()->isEnabled());
}

void TestSafetyCommands::review_window_names_every_control_data() {
  QTest::addColumn<QByteArray>("settings");
  QTest::addColumn<QString>("apply");
  QTest::newRow("en") << kEnglish << "Merge entries";
  QTest::newRow("de") << kGerman << "Eintraege uebernehmen";
}

void TestSafetyCommands::review_window_names_every_control() {
  QFETCH(QByteArray, settings);
  QFETCH(QString, apply);
  SafetyFixture f(settings);
  const QString member = f.folder.root() + "/old.json";
  // The record has a license so that the column for it can be checked below.
  test::write_file(
      member,
      R"({"records": [{"track_id": "old", "title": "Old one", "creator": "Olga", "license": "CC0"}]})");
  QVERIFY(QDir().mkpath(paths()->BACKUP_DIR));
  QVERIFY(write_zip_archive(paths()->BACKUP_DIR + "/sonvale_backup_20200101_000000.zip",
                            {{member, "music_library.json"}}));
  QVERIFY(f.run(CommandId::recover_catalog_from_known_sources));
  RecoveryReviewWindow* window = f.safety().review_window();
  QVERIFY(window);
  QCOMPARE(window->apply_button()->text(), apply);
  QCOMPARE(window->size(), QSize(1080, 640));
  // The controls have different types, so the list is given QWidget* as its common type. The class
  // name in the message shows which control lacks an accessible name.
  for (QWidget* w : std::initializer_list<QWidget*>{
           window, window->apply_button(), window->open_source_button(), window->close_button(),
           window->sources_table(), window->entries_table()})
    QVERIFY2(!w->accessibleName().isEmpty(), w->metaObject()->className());
  QCOMPARE(window->tabs()->count(), 2);
  QCOMPARE(window->entries_table()->topLevelItem(0)->text(3), QString("CC0"));
  // The first source column shows the number of records as text, here the single record in the
  // archive.
  QCOMPARE(window->sources_table()->topLevelItem(0)->text(0), QString("1"));
  window->close_button()->click();
  QTRY_VERIFY(!f.safety().review_window());
  // Closing without applying merges nothing: "old" is not in the file.
  QCOMPARE(f.file_ids(), (QStringList{"t1", "t2", "t3", "t4", "t5"}));
}

// These tests create real widgets and therefore need the main with a full QApplication.
QTEST_MAIN(TestSafetyCommands)
#include "test_safety_commands.moc"
