// The scan window, the import preview and the export on a real main window: scans of real
// folders, pause and close, the import through the generator to the licence-review view.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QThreadPool>
#include <QtTest>

#include "app_fixture.h"
#include "core/foundation/paths.h"
#include "core/foundation/settings_store.h"
#include "core/session/command_ids.h"
#include "core/session/session.h"
#include "scan_tree.h"
#include "test_generator.h"
#include "ui/local_music/import_preview_dialog.h"
#include "ui/local_music/local_music_controller.h"
#include "ui/local_music/local_music_scan_window.h"

using namespace sonvale;

namespace {

// Fixes the language, since the tests compare button, status and dialog texts word by word.
const QByteArray kEnglish = R"({"ui_schema_version": 4, "language": "en"})";

// Starts the application on a sample catalog, then puts the test generator into its folder and
// builds a small music folder for the scans.
struct Fixture : test::AppFixture {
  QTemporaryDir music;
  Fixture() : AppFixture(test::sample_catalog(), kEnglish) {
    test::install_test_generator(folder);
    // Gives two finds and one skip: the ending "FLAC" counts in capitals too, the "Windows" folder
    // is passed over as a system folder, and the text file is not music.
    test::make_tree(music.path(),
                    {"Album/one.mp3", "Album/two.FLAC", "Windows/skip.mp3", "notes.txt"});
  }
  LocalMusicController* controller() { return app->findChild<LocalMusicController*>(); }
  LocalMusicScanWindow* open() {
    app->run_command(CommandId::show_local_music_scan);
    // The last window in the list is the one just opened; tests that open a second window rely on
    // this.
    return controller()->scan_windows().back();
  }
  // Scans `path` as a chosen folder and waits for the end.
  bool scan(LocalMusicScanWindow* w, const QString& path) {
    w->path_entry->setText(path);
    w->scope_combo->setCurrentIndex(2);  // folder
    // The spy has to exist before the click, or a signal sent early would be missed. The result is
    // false when the scan does not end within 30 seconds.
    QSignalSpy finished(w, &LocalMusicScanWindow::scan_finished);
    w->start_button->click();
    return finished.wait(30000);
  }
  // Waits for the pool's jobs first and handles events after that, because what the jobs posted to
  // the main thread can only be delivered once they are done.
  static void settle() {
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
  }
};

}  // namespace

// The tests press the real buttons and run scans on real folders. Dialogs are answered and
// recorded by the fixture, so a test queues an answer before the click that needs it. Work on
// other threads is awaited through the finished signals or settle() before files are read.
class TestLocalMusicWindows : public QObject {
  Q_OBJECT

 private slots:
  void scan_of_a_folder_lists_its_music_and_logs_it() {
    Fixture f;
    LocalMusicScanWindow* w = f.open();
    QCOMPARE(w->windowTitle(), QStringLiteral("Search storage for music"));
    QVERIFY(f.scan(w, f.music.path()));
    QCOMPARE(w->found_table->model()->rowCount(), 2);
    QCOMPARE(w->found_paths().size(), 2);
    QVERIFY(w->import_button->isEnabled());
    QVERIFY(w->start_button->isEnabled());
    QVERIFY(!w->cancel_button->isEnabled());
    QCOMPARE(f.dialogs->status(),
             QStringLiteral("Local music search finished: 2 music files found."));
    QVERIFY(w->active_roots_label->text().startsWith("Active: "));
    // The scan log is read only after the pool has finished its jobs; the signal alone is not
    // taken as proof that the file is written.
    f.settle();
    const QByteArray log = test::read_file(paths()->LOCAL_SCAN_LOG_PATH);
    QVERIFY(log.contains("\"found\": 2"));
    // The one skipped folder is "Windows"; its skip.mp3 is not among the two found files.
    QVERIFY(log.contains("\"skipped_system\": 1"));
    // The application log is in German although the interface is set to English.
    QVERIFY(test::read_file(paths()->APP_LOG_PATH).contains("Lokale Suche startet: roots="));
    // The choice is kept: the next window opens on the same folder.
    w->close();
    LocalMusicScanWindow* again = f.open();
    QCOMPARE(again->selected_scope(), QStringLiteral("folder"));
    QCOMPARE(again->path_entry->text(), f.music.path());
  }

  void an_empty_folder_field_warns_and_nothing_found_says_so() {
    Fixture f;
    LocalMusicScanWindow* w = f.open();
    // The first half leaves the field empty and expects a warning without a scan. The second half
    // scans a folder that exists but holds nothing, which ends normally with a note and nothing to
    // import.
    w->scope_combo->setCurrentIndex(2);
    w->path_entry->clear();
    w->start_button->click();
    QCOMPARE(f.dialogs->texts(DialogKind::warning),
             QStringList{"Please choose a folder or drive first."});
    QVERIFY(!w->running());
    QTemporaryDir empty;
    QVERIFY(f.scan(w, empty.path()));
    QCOMPARE(f.dialogs->texts(DialogKind::info),
             QStringList{"No music files found in the selected scope."});
    QVERIFY(!w->import_button->isEnabled());
  }

  void choosing_a_folder_switches_to_that_folder() {
    Fixture f;
    LocalMusicScanWindow* w = f.open();
    // Starts from another scope, so the later check shows that choosing a folder changed it.
    w->scope_combo->setCurrentIndex(0);
    w->path_entry->clear();
    f.dialogs->answer_path(f.music.path());
    w->choose_button->click();
    const auto chooser = f.dialogs->asked(DialogKind::folder);
    QCOMPARE(chooser.size(), std::size_t(1));
    QCOMPARE(chooser[0].start_dir, paths()->ROOT);  // an empty field starts in the working folder
    QCOMPARE(w->selected_scope(), QStringLiteral("folder"));
    QCOMPARE(w->path_entry->text(), f.music.path());
    // The root is compared in its canonical form, since a temporary folder may itself be reached
    // through a link.
    QCOMPARE(w->roots(), QStringList{QFileInfo(f.music.path()).canonicalFilePath()});
    // The scope is saved as soon as a folder is chosen; no scan has been started here.
    QCOMPARE(f.app->session().settings().text(settings_keys::local_scan_scope),
             QStringLiteral("folder"));
    f.dialogs->answer_cancel();  // cancelling keeps everything
    w->choose_button->click();
    QCOMPARE(w->path_entry->text(), f.music.path());
  }

  void pause_and_resume_change_the_button_and_status() {
    Fixture f;
    LocalMusicScanWindow* w = f.open();
    w->scope_combo->setCurrentIndex(2);
    w->path_entry->setText(f.music.path());
    QSignalSpy finished(w, &LocalMusicScanWindow::scan_finished);
    w->start_button->click();
    // Until the end reaches the window, the scan counts as running.
    QVERIFY(w->running());
    QVERIFY(!w->start_button->isEnabled());
    QVERIFY(w->pause_button->isEnabled());
    // The small folder may already be walked by now. The buttons still act on a running scan
    // because no events are handled before the wait below, so the end cannot have reached the
    // window.
    w->pause_button->click();
    QCOMPARE(w->pause_button->text(), QStringLiteral("Resume"));
    QCOMPARE(f.dialogs->status(), QStringLiteral("Local music search paused."));
    w->pause_button->click();
    QCOMPARE(w->pause_button->text(), QStringLiteral("Pause"));
    QCOMPARE(f.dialogs->status(), QStringLiteral("Local music search running..."));
    w->pause_button->click();
    w->cancel_button->click();  // cancelling a paused scan ends it
    // Cancelling has to lift the pause as well, or a walk held by it would not get to see the
    // cancel.
    QVERIFY(!w->control()->pause);
    QVERIFY(finished.wait(30000));
    // The label was "Resume" when the scan was cancelled; it has to be back at "Pause" for the
    // next scan.
    QCOMPARE(w->pause_button->text(), QStringLiteral("Pause"));
    QVERIFY(!w->pause_button->isEnabled());
  }

  void closing_during_a_scan_neither_finishes_nor_logs() {
    Fixture f;
    LocalMusicScanWindow* w = f.open();
    w->scope_combo->setCurrentIndex(2);
    w->path_entry->setText(f.music.path());
    // Turns null when the window is destroyed, which shows that closing deletes it and does not
    // just hide it.
    QPointer<LocalMusicScanWindow> guard(w);
    // The comma runs the click first, so control() gives the flags of the scan just started. They
    // are kept here to be read after the window is closed.
    const auto control = (w->start_button->click(), w->control());
    w->close_button->click();
    QVERIFY(control->cancel);
    QVERIFY(control->window_gone);
    f.settle();
    // Deferred deletes are sent explicitly, because processEvents() alone does not deliver them
    // from inside a test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard.isNull());
    f.settle();
    // Checked after the pool is idle, so a log entry written late by the abandoned scan would be
    // noticed.
    QVERIFY(!QFile::exists(paths()->LOCAL_SCAN_LOG_PATH));
    QVERIFY(!f.dialogs->texts(DialogKind::status).join("|").contains("finished"));
  }

  void the_main_window_going_cancels_its_scans() {
    // Held by pointer so that the application can be destroyed alone, while the fixture's folders
    // stay until the end of the test.
    auto f = std::make_unique<Fixture>();
    LocalMusicScanWindow* w = f->open();
    w->scope_combo->setCurrentIndex(2);
    w->path_entry->setText("/");  // long enough to be running when the window goes
    w->exclude_system_check->setChecked(true);
    w->start_button->click();
    // Fetched before the reset, since `w` must not be used after the main window is gone.
    const auto control = w->control();
    f->app.reset();
    QVERIFY(control->cancel);
    QThreadPool::globalInstance()->waitForDone();  // returns: the walk stopped
  }

  void preview_ticks_and_import_reaches_the_licence_review_view() {
    Fixture f;
    LocalMusicScanWindow* w = f.open();
    QVERIFY(f.scan(w, f.music.path()));
    w->import_button->click();
    // The preview does not open within the click, so the test polls for it before taking the
    // pointer.
    QTRY_VERIFY(f.controller()->open_preview());
    ImportPreviewDialog* preview = f.controller()->open_preview();
    QVERIFY(preview->isModal());
    QCOMPARE(preview->intro_label->text(),
             QStringLiteral("2 new, 0 known, 0 duplicate in selection, 0 not importable."));
    QCOMPARE(preview->table->model()->index(0, 0).data().toString(), QStringLiteral("[x]"));
    // Unticking everything keeps the window open with a note.
    preview->toggle(0);
    preview->toggle(1);
    preview->import_button->click();
    QCOMPARE(f.dialogs->texts(DialogKind::info),
             QStringList{"Please check at least one new file."});
    QVERIFY(preview->isVisible());
    // The space key ticks the selected rows.
    preview->table->selectRow(1);
    QTest::keyClick(preview->table, Qt::Key_Space);
    // Both rows were unticked above, so the space key must tick exactly the selected one, the
    // second found file.
    QCOMPARE(preview->ticked_paths(), QStringList{w->found_paths()[1]});
    QSignalSpy imported(f.controller(), &LocalMusicController::import_finished);
    preview->import_button->click();
    QVERIFY(imported.wait(30000));
    // The import is followed by a generator run. The filter and the table are checked after that
    // run, because the view is set once the new catalog is in.
    QVERIFY(test::wait_for_runs(*f.app));
    QTRY_COMPARE(f.app->widgets().filter_entry->text(), QStringLiteral("local-scan"));
    QCOMPARE(f.dialogs->texts(DialogKind::info).last(),
             QStringLiteral("Local music imported: 1 new, 0 already known."));
    QVERIFY(f.dialogs->texts(DialogKind::status)
                .contains("License-review filter active: new local tracks."));
    const json::Document doc = test::parse_json(test::read_file(f.folder.catalog()));
    // The imported track is looked for at the end of the list, as imports are appended.
    const json::Value& records = doc["records"];
    QCOMPARE(json::text_member(records[records.Size() - 1], "source"),
             std::string_view("Local scan"));
    QCOMPARE(f.app->table().state().visible_records.size(), std::size_t(1));
    // The last start must carry --reuse-json, so the run works from the catalog just written.
    const QList<QJsonObject> starts = test::generator_starts(f.folder);
    QVERIFY(!starts.isEmpty());
    QVERIFY(starts.last().value("args").toVariant().toStringList().contains("--reuse-json"));
  }

  void importing_known_files_offers_nothing() {
    Fixture f;
    const QString one = f.music.filePath("Album/one.mp3");
    QSignalSpy imported(f.controller(), &LocalMusicController::import_finished);
    f.controller()->import_local_music(nullptr, {one});
    QVERIFY(imported.wait(30000));
    QVERIFY(test::wait_for_runs(*f.app));
    // A value the dialog cannot return: if the callback were not called, "unset" would remain and
    // differ from the empty list expected after closing.
    QStringList accepted{"unset"};
    f.controller()->confirm_import_preview(f.app.get(), {one, one},
                                           [&](const QStringList& a) { accepted = a; });
    QTRY_VERIFY(f.controller()->open_preview());
    ImportPreviewDialog* preview = f.controller()->open_preview();
    QVERIFY(!preview->import_button->isEnabled());
    // Column 1 holds the status and column 3 the reason. With nothing new in the list the import
    // button stays off, and closing reports an empty choice.
    QCOMPARE(preview->table->model()->index(0, 1).data().toString(), QStringLiteral("known"));
    QCOMPARE(preview->table->model()->index(0, 3).data().toString(), QStringLiteral("catalog"));
    preview->close_button->click();
    QCOMPARE(accepted, QStringList());
  }

  void a_failed_import_shows_why() {
    Fixture f;
    // Without the catalog the import has nothing to append to; the box must show the core's
    // message with the full path.
    QFile::remove(f.folder.catalog());
    QSignalSpy imported(f.controller(), &LocalMusicController::import_finished);
    f.controller()->import_local_music(nullptr, {f.music.filePath("Album/one.mp3")});
    QVERIFY(imported.wait(30000));
    QCOMPARE(f.dialogs->texts(DialogKind::error),
             QStringList{"Import failed: JSON not found:\n" + f.folder.catalog()});
  }

  void export_of_scan_logs() {
    Fixture f;
    // One spy serves all the exports here; each wait takes the next signal, which also comes when
    // there is nothing to export.
    QSignalSpy exported(f.controller(), &LocalMusicController::export_finished);
    f.app->run_command(CommandId::export_scan_logs);
    QVERIFY(exported.wait(30000));
    QCOMPARE(f.dialogs->texts(DialogKind::info), QStringList{"No scan logs exist yet."});
    LocalMusicScanWindow* w = f.open();
    QVERIFY(f.scan(w, f.music.path()));
    f.settle();
    QTemporaryDir out;
    f.dialogs->answer_path(out.path());
    f.app->run_command(CommandId::export_scan_logs);
    QVERIFY(exported.wait(30000));
    // One export writes two files with the same prefix.
    QCOMPARE(QDir(out.path()).entryList({"sonvale_scan_logs_*"}).size(), 2);
    QVERIFY(f.dialogs->texts(DialogKind::info).last().startsWith("Scan logs exported: "));
    // Into a folder that cannot take the files: an error box naming the file.
    test::write_file(out.filePath("blocked"), "x");
    // "blocked" is a plain file, so no file can be created below it, whatever rights the user has.
    f.dialogs->answer_path(out.filePath("blocked"));
    f.app->run_command(CommandId::export_scan_logs);
    QVERIFY(exported.wait(30000));
    QCOMPARE(f.dialogs->texts(DialogKind::error).size(), 1);
    QVERIFY(f.dialogs->texts(DialogKind::error).first().contains("blocked/sonvale_scan_logs_"));
  }

  void every_control_has_a_name_in_both_languages_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::newRow("en") << kEnglish;
    QTest::newRow("de") << QByteArray(R"({"ui_schema_version": 4, "language": "de"})");
  }
  void every_control_has_a_name_in_both_languages() {
    QFETCH(QByteArray, settings);
    test::AppFixture f(test::sample_catalog(), settings);
    f.app->run_command(CommandId::show_local_music_scan);
    auto* w = f.app->findChild<LocalMusicController*>()->scan_windows().back().data();
    // Taken from the settings text, so the expected header follows the data row.
    const bool german = settings.contains("\"de\"");
    QCOMPARE(w->found_table->model()->headerData(2, Qt::Horizontal).toString(),
             german ? QStringLiteral("Geaendert") : QStringLiteral("Modified"));
    for (QWidget* control : w->findChildren<QWidget*>()) {
      // Only controls that can take the keyboard focus need a name; a focus policy of 0 means
      // none.
      if (!control->focusPolicy() || qobject_cast<QLabel*>(control)) continue;
      const auto* button = qobject_cast<QAbstractButton*>(control);
      // A button is known by its visible text, other controls by their accessible name. New
      // controls placed directly in the window need one of the two.
      const QString name = button ? button->text() : control->accessibleName();
      if (control->parentWidget() != w) continue;  // parts of a composite control
      QVERIFY2(!name.isEmpty(), control->metaObject()->className());
    }
  }
};

// Builds a full QApplication, which widgets need; the tests without windows use the guiless form.
QTEST_MAIN(TestLocalMusicWindows)
#include "test_local_music_windows.moc"
