// The GUI regression test: its checks one by one on temporary files, and the command in a real
// main window against a version file served on loopback.
#include <QtTest>
#include <stdexcept>

#include "app_fixture.h"
#include "core/catalog/curation_store.h"
#include "core/diagnostics/gui_regression.h"
#include "core/foundation/build_constants.h"
#include "core/foundation/paths.h"
#include "http_test_server.h"
#include "ui/ui_shell/result_table_window.h"

using namespace sonvale;

namespace {

// The longest a wait may take; a condition that holds earlier ends it.
constexpr int kWaitMs = 30000;  // workers on a busy machine

// Null until a result table is visible, so the tests can poll it. Invisible ones are skipped
// because a closed window may still exist.
ResultTableWindow* open_table() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<ResultTableWindow*>(w); found && found->isVisible())
      return found;
  return nullptr;
}

void close_windows() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QDialog*>(w)) w->close();
}

// Searches the raw bytes, so the entry is found wherever it stands in the file, even if the file
// would not load as a store.
bool file_mentions_entry(const QString& path) {
  return test::read_file(path).contains(
      QByteArray(kRegressionCurationEntry.data(), qsizetype(kRegressionCurationEntry.size())));
}

// The order is part of the expectation: the tests below address rows by position, such as 7 for
// the website version. The names stay German when the interface is English.
const QStringList kCheckNames{"Katalog geladen",         "Spalten sofort gespeichert",
                              "Kuratierung schreibbar",  "Offline-Suchindex",
                              "Repair-Trockenlauf",      "Katalog-Rettung",
                              "Lokale Musiksuche Roots", "Website-Version"};

}  // namespace

class TestGuiRegression : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
  void cleanup() {
    // The variable would otherwise carry over into the next test, as it belongs to the process.
    qunsetenv("SONVALE_WEBSITE_URL");
    close_windows();
  }

  void a_check_that_fails_or_throws_becomes_its_row_data() {
    // The statuses travel as int columns, which spares registering CheckStatus with Qt.
    QTest::addColumn<int>("kind");  // 0 failure, 1 throws, 2 throws a write error
    QTest::addColumn<int>("on_failure");
    QTest::addColumn<QString>("value");
    QTest::newRow("failure") << 0 << int(CheckStatus::fail) << "no disk";
    QTest::newRow("failure rated as a warning") << 0 << int(CheckStatus::warn) << "no disk";
    QTest::newRow("throws") << 1 << int(CheckStatus::fail) << "broken";
    QTest::newRow("write error") << 2 << int(CheckStatus::fail) << "/x: disk full";
  }
  void a_check_that_fails_or_throws_becomes_its_row() {
    QFETCH(int, kind);
    QFETCH(int, on_failure);
    QFETCH(QString, value);
    // The wrapper turns a returned failure and an exception into the same kind of row: the message
    // becomes the value, and the last argument becomes the status. One broken check therefore
    // cannot keep the others from reporting.
    const RegressionRow row = run_isolated(
        "Test",
        [kind]() -> Result<CheckOutcome> {
          if (kind == 1) throw std::runtime_error("broken");
          if (kind == 2) return failure(QStringLiteral("/x: disk full"));  // a failed save
          return failure(QStringLiteral("no disk"));
        },
        CheckStatus(on_failure));
    QCOMPARE(row.test, QString("Test"));
    QCOMPARE(int(row.status), on_failure);
    QCOMPARE(row.value, value);
  }

  void saved_columns_data() {
    QTest::addColumn<QByteArray>("settings");  // empty: no file
    // The two kinds of trouble differ: a file that cannot be used at all is a failure of the
    // check, while a readable one with unusable columns is an outcome with status fail that shows
    // the value found.
    QTest::addColumn<int>("status");           // -1: a failure of the check
    QTest::addColumn<QString>("value");
    QTest::newRow("two visible") << QByteArray(R"({"visible_columns": ["title", "creator"]})")
                                 << int(CheckStatus::ok) << "2 sichtbar";
    QTest::newRow("empty list") << QByteArray(R"({"visible_columns": []})")
                                << int(CheckStatus::fail) << "[]";
    QTest::newRow("not a list") << QByteArray(R"({"visible_columns": "title"})")
                                << int(CheckStatus::fail) << "title";
    QTest::newRow("missing key") << QByteArray(R"({"volume": 50})") << int(CheckStatus::fail) << "";
    QTest::newRow("not an object") << QByteArray(R"(["title"])") << -1 << "";
    QTest::newRow("no file") << QByteArray() << -1 << "";
  }
  void saved_columns() {
    QFETCH(QByteArray, settings);
    QFETCH(int, status);
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString path = dir.filePath("sonvale_settings.json");
    // The empty row writes nothing, so the path does not exist when the check reads it.
    if (!settings.isEmpty()) test::write_file(path, settings);
    const Result<CheckOutcome> got = check_saved_columns(path);
    // There is no outcome to look at in this case, so the test ends here after making sure the
    // message names the file.
    if (status < 0) {
      QVERIFY(!got.has_value());
      QVERIFY(got.error().contains(path));
      return;
    }
    QVERIFY(got.has_value());
    QCOMPARE(int(got->status), status);
    QCOMPARE(got->value, value);
  }

  void curation_check_leaves_the_file_as_the_store_was() {
    QTemporaryDir dir;
    const QString path = dir.filePath("music_library_curation.json");
    CurationStore store;
    // The entry is the object {"status": "favorite"}, built with the document's own allocator
    // because its members must live as long as it does.
    json::Document mark(rapidjson::kObjectType);
    json::set_member(mark, "status", json::make_string("favorite", mark.GetAllocator()),
                     mark.GetAllocator());
    store.set_entry("t1", mark);
    // The file does not exist beforehand; the store's text handed over here is what the check has
    // to leave behind.
    const Result<CheckOutcome> got = check_curation_writable(path, curation_file_text(store));
    QVERIFY(got.has_value());
    QCOMPARE(int(got->status), int(CheckStatus::ok));
    QCOMPARE(got->value, path);
    const CurationStore after = load_curation_data(path);
    QVERIFY(!after.entry(kRegressionCurationEntry));
    QVERIFY(after.entry("t1"));
    // One entry means that t1 was written and that the check's own entry did not stay, under any
    // key.
    QCOMPARE(after.size(), std::size_t(1));
  }

  void curation_check_that_cannot_write_fails() {
    QTemporaryDir dir;
    // A folder where the file belongs: the file cannot be replaced.
    const QString path = dir.filePath("music_library_curation.json");
    // The subfolder keeps the folder from being empty, so it cannot simply be removed to make room
    // for the file.
    QVERIFY(QDir().mkpath(path + "/inside"));
    CurationStore store;
    const std::string text = curation_file_text(store);
    // No status is passed for failures here, so this also pins the default to fail.
    const RegressionRow row =
        run_isolated("Kuratierung schreibbar", [&] { return check_curation_writable(path, text); });
    QCOMPARE(int(row.status), int(CheckStatus::fail));
    QVERIFY(!row.value.isEmpty());
    QVERIFY(QFileInfo(path).isDir());
  }

  void website_version_data() {
    QTest::addColumn<QByteArray>("body");  // empty: the fetch failed
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("value");
    QTest::newRow("same") << QByteArray(R"({"version": "2026.06.03.5"})") << int(CheckStatus::ok)
                          << "2026.06.03.5";
    // Newer is a warning here, although the update check offers it.
    QTest::newRow("newer") << QByteArray(R"({"version": "2026.06.03.10"})")
                           << int(CheckStatus::warn) << "2026.06.03.10";
    QTest::newRow("older") << QByteArray(R"({"version": "2026.06.03"})") << int(CheckStatus::warn)
                           << "2026.06.03";
    QTest::newRow("no version") << QByteArray(R"({"build": "x"})") << int(CheckStatus::warn) << "";
    // In this row the value goes in as the error message and must come out unchanged as the row's
    // value.
    QTest::newRow("no answer") << QByteArray() << int(CheckStatus::warn) << "connection refused";
  }
  void website_version() {
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, value);
    // An empty body stands for a failed download; anything else goes through the real parser.
    const Result<VersionFile> file =
        body.isEmpty() ? Result<VersionFile>(failure(value)) : parse_version_file(body);
    // Passing warn means that an unreachable website is never rated as a failure of the
    // installation.
    const RegressionRow row = run_isolated(
        "Website-Version", [&] { return check_website_version(file); }, CheckStatus::warn);
    QCOMPARE(int(row.status), status);
    QCOMPARE(row.value, value);
  }

  void music_roots_shows_the_first_four() {
    QCOMPARE(check_music_roots({}).value, QString("-"));
    // Five folders go in and the fifth is dropped without a sign. No folders at all gives "-" and
    // is still OK.
    QCOMPARE(check_music_roots({"/a", "/b", "/c", "/d", "/e"}).value, QString("/a, /b, /c, /d"));
    QCOMPARE(int(check_music_roots({}).status), int(CheckStatus::ok));
  }

  void summary_counts_each_status() {
    // Two OK, one warning and one failure, in mixed order, so that the counts cannot be mistaken
    // for one another by position.
    const std::vector<RegressionRow> rows{{"a", CheckStatus::ok, ""},
                                          {"b", CheckStatus::warn, ""},
                                          {"c", CheckStatus::ok, ""},
                                          {"d", CheckStatus::fail, ""}};
    QCOMPARE(regression_summary("en", rows),
             QString("GUI regression test done: 2 OK, 1 warnings, 1 failures."));
    QCOMPARE(regression_summary("de", rows),
             QString("GUI-Regressionstest fertig: 2 OK, 1 Warnungen, 1 Fehler."));
    // Table rows hold name, status and value, with the status translated; the fourth is "d".
    QCOMPARE(regression_table_rows("de", rows)[3], (QStringList{"d", "Fehler", ""}));
  }

  // The command in the main window: eight rows in order, the summary in the status line, and
  // the temporary curation entry neither in the file nor in memory, nor in the next save.
  void command_in_the_window_data() {
    QTest::addColumn<bool>("served");
    QTest::addColumn<QString>("website_status");
    QTest::newRow("same version published") << true << "OK";
    QTest::newRow("no network") << false << "Warning";
  }
  void command_in_the_window() {
    QFETCH(bool, served);
    QFETCH(QString, website_status);
    test::HttpTestServer server;
    server.answer("/version.json", {200, R"({"version": "2026.06.03.5"})"});
    // The server runs in both cases; without network the application is pointed at a port where no
    // answer is expected.
    qputenv("SONVALE_WEBSITE_URL",
            served ? server.url("/").toUtf8() : QByteArray("http://127.0.0.1:9/"));
    test::AppFixture fx(test::sample_catalog(), R"({"ui_schema_version": 4, "language": "en"})");
    // Goes through the action and not run_command, so the test also covers that the command is
    // enabled and connected.
    QAction* command = fx.app->command_registry().action(CommandId::show_gui_regression_test);
    QVERIFY(command->isEnabled());
    command->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(open_table(), kWaitMs);
    ResultTableWindow* table = open_table();
    QCOMPARE(table->windowTitle(), QString("GUI regression test..."));
    QCOMPARE(table->column_values(0), kCheckNames);
    const QStringList status = table->column_values(1);
    const QStringList value = table->column_values(2);
    // Rows 0 to 3 and 7 have fixed results. Rows 4 to 6 are held just to not being a failure, by
    // the check for "Failure" below.
    QCOMPARE(status.value(0), QString("OK"));
    QCOMPARE(value.value(0), QString("5 Titel"));
    QCOMPARE(status.value(1), QString("OK"));
    QVERIFY(value.value(1).endsWith(" sichtbar"));
    QCOMPARE(status.value(2), QString("OK"));
    QCOMPARE(value.value(2), paths()->CURATION_PATH);
    QCOMPARE(status.value(3), QString("OK"));
    QCOMPARE(value.value(3), QString("5"));
    QCOMPARE(status.value(7), website_status);
    QVERIFY(!status.contains("Failure"));
    // The numbers of OK and warnings are taken from the table itself, so the summary must agree
    // with it whatever rows 4 to 6 say. The zero failures are fixed.
    const QString summary = QString("GUI regression test done: %1 OK, %2 warnings, 0 failures.")
                                .arg(status.count("OK"))
                                .arg(status.count("Warning"));
    QCOMPARE(fx.dialogs->status(), summary);

    QVERIFY(!file_mentions_entry(paths()->CURATION_PATH));
    // The file alone is not enough: an entry left in memory would return with the next save.
    QVERIFY(!fx.app->session().curation().entry(kRegressionCurationEntry));
    // The next curation click saves the store as it is in memory.
    fx.app->table().select_records_by_keys({"t2"}, "t2");
    fx.app->run_command(CommandId::curate_favorite);
    // The save runs as a job, so the file is read only after the jobs have ended.
    QVERIFY(fx.app->jobs().wait_idle(kWaitMs * 2));
    QVERIFY(load_curation_data(paths()->CURATION_PATH).entry("t2"));
    QVERIFY(!file_mentions_entry(paths()->CURATION_PATH));
  }

  void empty_catalog_fails_the_first_check_only() {
    qputenv("SONVALE_WEBSITE_URL", "http://127.0.0.1:9/");
    test::AppFixture fx(R"({"records": []})", R"({"ui_schema_version": 4, "language": "de"})");
    fx.app->run_command(CommandId::show_gui_regression_test);
    QTRY_VERIFY_WITH_TIMEOUT(open_table(), kWaitMs);
    const QStringList status = open_table()->column_values(1);
    QCOMPARE(status.value(0), QString("Fehler"));
    // The failing row shows the path of the catalog file, not a count of zero titles.
    QCOMPARE(open_table()->column_values(2).value(0), paths()->JSON_PATH);
    // An empty catalog must not drag other checks down with it; the missing website stays a
    // warning.
    QCOMPARE(status.count("Fehler"), 1);
    QCOMPARE(status.value(7), QString("Warnung"));
    // Compares the end alone, which leaves the number of OK rows open.
    QVERIFY(fx.dialogs->status().endsWith(
        QString("%1 Warnungen, 1 Fehler.").arg(status.count("Warnung"))));
  }
};

// The command tests show a real main window, so a full QApplication is needed.
QTEST_MAIN(TestGuiRegression)
#include "test_gui_regression.moc"
