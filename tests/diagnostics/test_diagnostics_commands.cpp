// The update check, the about box and the diagnostics commands from the menu, in a real main
// window on a temporary working folder, against a version file served on loopback.
#include <QLabel>
#include <QTreeWidget>
#include <QtTest>

#include "app_fixture.h"
#include "core/foundation/build_constants.h"
#include "core/foundation/paths.h"
#include "core/foundation/settings_store.h"
#include "http_test_server.h"
#include "ui/diagnostics/about_box.h"
#include "ui/diagnostics/release_health_window.h"
#include "ui/ui_shell/result_table_window.h"

using namespace sonvale;

namespace {

// Gives the first visible top-level window of the type, or null, so it also serves as a condition
// to poll. Closed windows may still exist as objects, hence the check for visibility.
template <class W>
W* open_window() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<W*>(w); found && found->isVisible()) return found;
  return nullptr;
}

// Limited to dialogs, so a main window is left open.
void close_windows() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QDialog*>(w)) w->close();
}

// An upper limit, not a delay: the waiting macros return as soon as their condition holds.
constexpr int kWaitMs = 30000;  // a worker on a busy machine

// A value of the settings file as written (saves follow a change a moment later).
QString saved_setting(const QString& key) {
  // A missing file, a missing key and a value that is not a string all give an empty string, so
  // callers can poll before the first save.
  QFile file(paths()->SETTINGS_PATH);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object().value(key).toString();
}

}  // namespace

class TestDiagnosticsCommands : public QObject {
  Q_OBJECT
 private slots:
  // Sends the standard folders to Qt's test locations, away from the user's own files.
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
  // Runs after every test, failed ones included. The variable holds for the whole process, and a
  // window left open would be found by the next test's open_window.
  void cleanup() {
    qunsetenv("SONVALE_WEBSITE_URL");
    close_windows();
  }

  void manual_check_offers_a_newer_version() {
    test::HttpTestServer server;
    server.answer("/version.json", {200, R"({"version": "2026.7", "release_date": "2026-01-01"})"});
    // Set before the fixture is built, so the application cannot start with another address.
    qputenv("SONVALE_WEBSITE_URL", server.url("/").toUtf8());
    test::AppFixture fx;
    // The reply has to be ready before the command runs, since the question comes up while the
    // test is waiting.
    fx.dialogs->answer_no();
    fx.app->run_command(CommandId::check_for_updates);
    QCOMPARE(fx.dialogs->status(), QString("Check for updates..."));
    QTRY_VERIFY_WITH_TIMEOUT(!fx.dialogs->asked(DialogKind::yes_no).empty(), kWaitMs);
    const AskedDialog asked = fx.dialogs->asked(DialogKind::yes_no).front();
    QCOMPARE(asked.title, QString("Update available"));
    // The comparison stops at the colon before the port, which belongs to the test server.
    QVERIFY(asked.text.startsWith(
        "Version 2026.7 is available (2026-01-01).\nPlease update Sonvale.\n\nhttp://127.0.0.1:"));
    QCOMPARE(fx.dialogs->status(), QString("Check for updates..."));  // left as it was
    // Polled, as the settings are saved with a delay. The date below is then read at once: it must
    // have reached the file no later than the version.
    QTRY_COMPARE_WITH_TIMEOUT(saved_setting("last_update_seen_version"), QString("2026.7"),
                              kWaitMs);
    QCOMPARE(saved_setting("last_update_check"), QDate::currentDate().toString("yyyy-MM-dd"));
  }

  void failures_data() {
    QTest::addColumn<bool>("manual");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("warned");
    // The body is valid JSON with status 200, so this row fails on the content and not on the
    // transfer.
    QTest::newRow("manual, not an object") << true << 200 << QByteArray("[1]") << true;
    QTest::newRow("manual, server error") << true << 500 << QByteArray("{}") << true;
    QTest::newRow("automatic, server error") << false << 500 << QByteArray("{}") << false;
  }
  void failures() {
    QFETCH(bool, manual);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, warned);
    test::HttpTestServer server;
    server.answer("/version.json", {status, body});
    qputenv("SONVALE_WEBSITE_URL", server.url("/").toUtf8());
    test::AppFixture fx;
    fx.app->run_command(manual ? CommandId::check_for_updates
                               : CommandId::check_for_updates_on_start);
    // This shows only that the request arrived; the application may not have handled the answer
    // yet, so both branches below wait again.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests("/version.json"), 1, kWaitMs);
    if (warned) {
      QTRY_VERIFY_WITH_TIMEOUT(!fx.dialogs->asked(DialogKind::warning).empty(), kWaitMs);
      QVERIFY(fx.dialogs->asked(DialogKind::warning)
                  .front()
                  .text.startsWith("Update check is not reachable: "));
    } else {
      QTest::qWait(300);  // the answer's handler has run by now on any machine that served it
      QVERIFY(fx.dialogs->asked().empty() || fx.dialogs->asked(DialogKind::warning).empty());
      // A failed automatic check must not be recorded as done.
      QCOMPARE(saved_setting("last_update_check"), QString());
    }
  }

  void automatic_check_without_news_says_ready() {
    test::HttpTestServer server;
    // The same version as the running one, which the about box test spells out.
    server.answer("/version.json", {200, R"({"version": "2026.06.03.5"})"});
    qputenv("SONVALE_WEBSITE_URL", server.url("/").toUtf8());
    test::AppFixture fx;
    // A different text first, so that "Ready" can only come from the finished check.
    fx.dialogs->set_status("something else");
    fx.app->run_command(CommandId::check_for_updates_on_start);
    QTRY_COMPARE_WITH_TIMEOUT(fx.dialogs->status(), QString("Ready"), kWaitMs);
    QVERIFY(fx.dialogs->asked(DialogKind::info).empty());
  }

  void about_box_lines() {
    test::AppFixture fx;
    fx.app->run_command(CommandId::show_about);
    auto* about = open_window<AboutBox>();
    QVERIFY(about);
    // value() gives an empty string past the end, so a text with too few lines fails a comparison
    // and does not crash.
    const QStringList lines = about->shown_text().split('\n');
    QCOMPARE(lines.value(0), QString("Sonvale"));
    QCOMPARE(lines.value(1), QString("Version 2026.06.03.5 / Build 20260603-005"));
    QVERIFY(lines.value(2).contains("public music"));
    QCOMPARE(lines.value(3), SUPPORT_EMAIL());
    QCOMPARE(lines.value(4), WEBSITE_URL());
    // A label's default format guesses whether its text is markup; plain text shows everything
    // literally.
    for (QLabel* label : about->findChildren<QLabel*>())
      QCOMPARE(label->textFormat(), Qt::PlainText);
  }

  void release_health_refreshed_twice_shows_one_set() {
    test::HttpTestServer server;
    server.answer("/version.json", {200, R"({"version": "2026.7", "build": "b7"})"});
    qputenv("SONVALE_WEBSITE_URL", server.url("/").toUtf8());
    test::AppFixture fx;
    fx.app->run_command(CommandId::show_release_health);
    auto* window = open_window<ReleaseHealthWindow>();
    QVERIFY(window);
    // Opening the window has already started one check, so this is the second and may overlap the
    // first.
    window->refresh();
    QTRY_COMPARE_WITH_TIMEOUT(fx.dialogs->status(), QString("Release health checked."), kWaitMs);
    // The status may come from the first answer alone, so both requests are awaited, and the pause
    // below leaves time for late rows.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests("/version.json"), 2, kWaitMs);
    QTest::qWait(200);
    QStringList fields;
    for (int i = 0; i < window->table()->topLevelItemCount(); ++i)
      fields << window->table()->topLevelItem(i)->text(1);
    // If the second refresh added its rows to the first set, there would be four Version rows and
    // two EXE rows.
    QCOMPARE(fields.count("Version"), 2);  // the running one and the published one, once each
    QCOMPARE(fields.count("EXE"), 1);
    QVERIFY(fields.contains("signtool"));
  }

  void start_diagnostics_and_self_test_windows() {
    qputenv("SONVALE_WEBSITE_URL", "http://127.0.0.1:9/");  // nothing listens there
    test::AppFixture fx;
    fx.app->run_command(CommandId::show_start_diagnostics);
    QTRY_VERIFY_WITH_TIMEOUT(open_window<ResultTableWindow>(), kWaitMs);
    ResultTableWindow* diagnostics = open_window<ResultTableWindow>();
    QCOMPARE(diagnostics->windowTitle(), QString("Start diagnostics"));
    QCOMPARE(diagnostics->column_values(0).value(0), QString("App"));
    diagnostics->close();
    // Both commands open a window of the same class, so the first must be gone or the search below
    // could return it again.
    QTRY_VERIFY(!open_window<ResultTableWindow>());

    fx.app->run_command(CommandId::show_release_self_test);
    QTRY_VERIFY_WITH_TIMEOUT(open_window<ResultTableWindow>(), kWaitMs);
    ResultTableWindow* self_test = open_window<ResultTableWindow>();
    QCOMPARE(self_test->windowTitle(), QString("Check installation..."));
    // The version file is the last row, and with no server to answer, it has to be a warning.
    QCOMPARE(self_test->column_values(1).last(), QString("version.json"));
    QCOMPARE(self_test->column_values(2).last(), QString("WARN"));
  }

  void error_package_is_written_and_told() {
    test::AppFixture fx;
    fx.app->run_command(CommandId::create_error_package);
    QTRY_VERIFY_WITH_TIMEOUT(!fx.dialogs->asked(DialogKind::info).empty(), kWaitMs);
    const QString text = fx.dialogs->asked(DialogKind::info).front().text;
    // Only the fixed start of the path is compared; the rest of the file name is left open.
    QVERIFY(text.startsWith("Error package created: " + paths()->CACHE_DIR +
                            "/sonvale_error_package_"));
    QCOMPARE(fx.dialogs->status(), text);
    // The log line is German even though the message shown is English.
    QVERIFY(test::read_file(paths()->APP_LOG_PATH)
                .contains(QByteArray(QByteArray("Fehlerpaket erstellt: ") +
                                     paths()->CACHE_DIR.toUtf8())));
  }

  void error_package_failure_is_shown() {
    test::AppFixture fx;
    // The cache folder is replaced by a file: nothing can be written there.
    const QString cache = paths()->CACHE_DIR;
    // The folder has to go first, because a file cannot take the name of an existing folder.
    QDir(cache).removeRecursively();
    test::write_file(cache, "not a folder");
    fx.app->run_command(CommandId::create_error_package);
    QTRY_VERIFY_WITH_TIMEOUT(!fx.dialogs->asked(DialogKind::error).empty(), kWaitMs);
    QVERIFY(fx.dialogs->asked(DialogKind::info).empty());
  }
};

// Real windows are opened, so the tests need a full QApplication.
QTEST_MAIN(TestDiagnosticsCommands)
#include "test_diagnostics_commands.moc"
