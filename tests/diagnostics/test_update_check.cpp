// Version numbers, the version file and what an update check shows.
#include <QtConcurrent>
#include <QtTest>

#include "core/diagnostics/http_get.h"
#include "core/diagnostics/update_check.h"
#include "core/diagnostics/version_compare.h"
#include "core/diagnostics/version_file.h"
#include "core/foundation/build_constants.h"
#include "http_test_server.h"

using namespace sonvale;

// Checks the update check from the bottom up: splitting and comparing version numbers, reading the
// release date, parsing the version file, turning it into a message, and fetching it from a local
// server. Text goes through parse_version_file first, and its result is passed to evaluate_update
// together with the running version, a date and a language, so no case depends on today's date.
// Fetches are pointed at the local server by an environment variable that must be set before the
// call and removed after it. Qt Test runs the slots in the order they are declared, and the
// cancelling case has to stay at the end.
class TestUpdateCheck : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

  void tuple_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("numbers");
    // The pieces come back as text with leading zeros removed, so "06" and "6" are the same
    // number.
    QTest::newRow("release") << "2026.06.03.5" << QStringList{"2026", "6", "3", "5"};
    QTest::newRow("beta suffix") << "2026.06.03.5-beta" << QStringList{"2026", "6", "3", "5"};
    QTest::newRow("leading v") << "v2026.7" << QStringList{"2026", "7"};
    // Text without a number gives a single "0" and not an empty list, so there is a piece to
    // compare in this case too.
    QTest::newRow("no number") << "beta" << QStringList{"0"};
    QTest::newRow("empty") << "" << QStringList{"0"};
    // Removing zeros must stop at the last digit: "000" becomes "0", not an empty piece.
    QTest::newRow("zeros") << "000.0" << QStringList{"0", "0"};
    // Thirty digits do not fit into a 64-bit integer, which is why the pieces are kept as text.
    QTest::newRow("30 digits") << "123456789012345678901234567890.1"
                               << QStringList{"123456789012345678901234567890", "1"};
  }
  void tuple() {
    QFETCH(QString, version);
    QFETCH(QStringList, numbers);
    QCOMPARE(version_tuple(version), numbers);
  }

  void newer_data() {
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<bool>("newer");
    QTest::newRow("same") << "2026.06.03.5" << false;
    // As text "10" sorts before "5", but as a number it is larger, so this version is newer.
    QTest::newRow("numbers not text") << "2026.06.03.10" << true;
    // All three shared pieces are equal, and the version that has one more piece, .5, counts as
    // the newer.
    QTest::newRow("prefix is older") << "2026.06.03" << false;
    QTest::newRow("next month") << "v2026.7" << true;
    QTest::newRow("huge piece, no overflow") << "99999999999999999999999.1" << true;
    // Without its zeros the first piece is 2026, equal to the installed one, and the last piece
    // decides: 6 is more than 5. Comparing by length before removing the zeros would take the year
    // itself for a larger number.
    QTest::newRow("leading zeros of a huge piece") << "0000000000000000000002026.06.03.6" << true;
    // The first piece that differs decides: 2025 is less than 2026, so the huge second piece has
    // no effect.
    QTest::newRow("huge but older year") << "2025.99999999999999999999999" << false;
  }
  void newer() {
    QFETCH(QString, candidate);
    QFETCH(bool, newer);
    // The installed version is a literal here, so these cases do not move with APP_VERSION. The
    // outcome cases do use APP_VERSION and need new expected texts when it changes.
    QCOMPARE(version_is_newer(candidate, QStringLiteral("2026.06.03.5")), newer);
  }

  void release_date_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QDate>("date");
    QTest::newRow("date") << "2026-06-03" << QDate(2026, 6, 3);
    // The date is taken from the start of the text and the time after it is ignored.
    QTest::newRow("date and time") << "2026-06-03T12:00:00Z" << QDate(2026, 6, 3);
    QTest::newRow("no date") << "soon" << QDate();
    QTest::newRow("impossible day") << "2026-02-30" << QDate();
    // Month and day need two digits each; a shorter form counts as no date.
    QTest::newRow("short") << "2026-6-3" << QDate();
  }
  void release_date() {
    QFETCH(QString, value);
    QFETCH(QDate, date);
    // A missing date becomes an invalid QDate, the value the table uses for "no date".
    QCOMPARE(parse_release_date(value).value_or(QDate()), date);
  }

  void outcome_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("status");
    // The kinds are stored as int so that the table column needs no registration of the enum with
    // Qt's type system.
    const int offer = int(UpdateOutcome::Kind::Offer), none = int(UpdateOutcome::Kind::NoUpdate),
              ready = int(UpdateOutcome::Kind::Ready);
    const QString site = "\n\n" + WEBSITE_URL();
    QTest::newRow("same, manual, de")
        << QByteArray(R"({"version": "2026.06.03.5"})") << true << "de" << none
        << "Installiert: 2026.06.03.5\nOnline: 2026.06.03.5\nKein Update nötig."
        << "Installiert 2026.06.03.5, online 2026.06.03.5: kein Update nötig.";
    // With no newer version an automatic check stays quiet: no message and just "Ready", where a
    // manual one names both versions.
    QTest::newRow("same, automatic")
        << QByteArray(R"({"version": "2026.06.03.5"})") << false << "en" << ready << ""
        << "Ready";
    QTest::newRow("older prefix, manual")
        << QByteArray(R"({"version": "2026.06.03"})") << true << "en" << none
        << "Installed: 2026.06.03.5\nOnline: 2026.06.03\nNo update needed."
        << "Installed 2026.06.03.5, online 2026.06.03: no update needed.";
    // A file without a version is readable and not an error; the version is shown as "?" and never
    // counts as newer.
    QTest::newRow("missing version, manual")
        << QByteArray("{}") << true << "en" << none
        << "Installed: 2026.06.03.5\nOnline: ?\nNo update needed."
        << "Installed 2026.06.03.5, online ?: no update needed.";
    // The time left is 60 days less the age of the release: from 1 to 21 December is 20 days,
    // which leaves 40. An offer leaves the status text empty.
    QTest::newRow("20 days old")
        << QByteArray(R"({"version": "2026.7", "release_date": "2026-12-01"})") << false << "en"
        << offer
        << "Version 2026.7 is available (2026-12-01).\nPlease update within 40 days." + site << "";
    QTest::newRow("20 days old, de")
        << QByteArray(R"({"version": "2026.7", "release_date": "2026-12-01"})") << true << "de"
        << offer
        << "Version 2026.7 ist verfügbar (2026-12-01).\nBitte innerhalb von 40 Tagen "
           "aktualisieren." +
               site
        << "";
    // From 22 October to 21 December is exactly 60 days. None are left, so the sentence changes to
    // one without a number of days.
    QTest::newRow("60 days old")
        << QByteArray(R"({"version": "2026.7", "release_date": "2026-10-22"})") << true << "en"
        << offer << "Version 2026.7 is available (2026-10-22).\nPlease update Sonvale." + site
        << "";
    // The release lies 70 days ahead, which would give 130 days if simply subtracted; the period
    // is held at 60.
    QTest::newRow("future date")
        << QByteArray(R"({"version": "2026.7", "release_date": "2027-03-01"})") << true << "en"
        << offer
        << "Version 2026.7 is available (2027-03-01).\nPlease update within 60 days." + site << "";
    // The number 5 is not a date text, so the check's own date is used, both in the message and
    // for the 60 days.
    QTest::newRow("no date counts as today")
        << QByteArray(R"({"version": "2026.7", "release_date": 5})") << true << "en" << offer
        << "Version 2026.7 is available (2026-12-21).\nPlease update within 60 days." + site << "";
    // The cut falls after "real ", so the kept space and the one before "is available" stand side
    // by side. The markup is passed on as plain characters, neither removed nor escaped.
    QTest::newRow("markup is cut to 64 characters")
        << QByteArray(
               R"({"version": "2027.1<a href='http://evil.example/'>click here to get the real update now</a>"})")
        << true << "en" << offer
        << "Version 2027.1<a href='http://evil.example/'>click here to get the real  is available "
           "(2026-12-21).\nPlease update within 60 days." +
               site
        << "";
  }
  void outcome() {
    QFETCH(QByteArray, file);
    QFETCH(bool, manual);
    QFETCH(QString, lang);
    QFETCH(int, kind);
    QFETCH(QString, message);
    QFETCH(QString, status);
    const Result<VersionFile> parsed = parse_version_file(file);
    QVERIFY2(parsed.has_value(), qPrintable((parsed ? QString() : parsed.error())));
    const UpdateOutcome got =
        evaluate_update(*parsed, manual, APP_VERSION, QDate(2026, 12, 21), lang);
    QCOMPARE(int(got.kind), kind);
    QCOMPARE(got.message, message);
    QCOMPARE(got.status, status);
    // Holds for every row of the table, whatever length the file's version had.
    QVERIFY(got.seen_version.size() <= MAX_SHOWN_VERSION_LENGTH);
  }

  void unreadable_files_are_failures_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("not JSON") << QByteArray("<html>oops</html>");
    QTest::newRow("an array") << QByteArray(R"(["2026.7"])");
    QTest::newRow("a string") << QByteArray(R"("2026.7")");
    // A parser that goes one call deeper per bracket without a limit could run out of stack here;
    // an ordinary failure is expected instead.
    QTest::newRow("deeply nested") << QByteArray(200000, '[') + QByteArray(200000, ']');
  }
  void unreadable_files_are_failures() {
    QFETCH(QByteArray, body);
    const Result<VersionFile> parsed = parse_version_file(body);
    QVERIFY(!parsed.has_value());
    QVERIFY(!parsed.error().isEmpty());
  }

  void byte_order_mark_is_allowed() {
    // The string's hex escape ends at the brace, which is not a hex digit, so the three marker
    // bytes are followed directly by the JSON text.
    const Result<VersionFile> parsed = parse_version_file("\xEF\xBB\xBF{\"version\": \"2026.7\"}");
    QVERIFY(parsed.has_value());
    QCOMPARE(parsed->version, QStringLiteral("2026.7"));
  }

  void fetch_over_loopback_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("version");  // empty: a failure
    QTest::newRow("newer") << 200 << QByteArray(R"({"version": "2026.7"})") << false << "2026.7";
    // The body is a valid version file, so only the status code can make this fetch fail.
    QTest::newRow("server error") << 500 << QByteArray(R"({"version": "2026.7"})") << false << "";
    QTest::newRow("not found") << 404 << QByteArray("gone") << false << "";
    QTest::newRow("not JSON") << 200 << QByteArray("<html></html>") << false << "";
    QTest::newRow("slow past the time-out") << 200 << QByteArray() << true << "";
  }
  void fetch_over_loopback() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, silent);
    QFETCH(QString, version);
    test::HttpTestServer server;
    QVERIFY(server.listening());
    // The answer has to be set up before the fetch starts. With silent set the fetch must end by
    // its own time-out, which is why that case uses 300 ms and the others 5000.
    server.answer("/version.json", {status, body, "application/json", silent, -1});
    qputenv("SONVALE_WEBSITE_URL", server.url("/").toUtf8());
    QElapsedTimer clock;
    clock.start();
    const Result<VersionFile> got = fetch_version_file(silent ? 300 : 5000);
    // Removed before the first check that follows the fetch, because a failed check leaves the
    // function at once and the address would stay set for later cases.
    qunsetenv("SONVALE_WEBSITE_URL");
    // One request in each case, so a failed fetch is not tried again.
    QCOMPARE(server.requests("/version.json"), 1);
    if (version.isEmpty()) {
      QVERIFY(!got.has_value());
      QVERIFY(!got.error().isEmpty());
    } else {
      QVERIFY2(got.has_value(), qPrintable((got ? QString() : got.error())));
      QCOMPARE(got->version, version);
    }
  }

  // Last of the cases: cancelling holds for the rest of the process, as it does when the
  // program closes.
  void closing_cancels_a_fetch_in_progress_and_later_ones() {
    test::HttpTestServer server;
    QVERIFY(server.listening());
    server.answer("/version.json", {200, QByteArray(), "application/json", true, -1});
    qputenv("SONVALE_WEBSITE_URL", server.url("/").toUtf8());
    // Far longer than the wait below: only the cancel can end this fetch in time.
    QFuture<Result<VersionFile>> pending =
        QtConcurrent::run([] { return fetch_version_file(600000); });
    // Cancelling must wait until the server has seen the request; otherwise the fetch might not
    // have begun, and the case would only test a late start.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests("/version.json"), 1, 20000);
    cancel_http_requests();
    // result() would block on an unfinished fetch, so the end is awaited here with a limit.
    QTRY_VERIFY_WITH_TIMEOUT(pending.isFinished(), 30000);
    QVERIFY(!pending.result().has_value());
    QVERIFY(pending.result().error().contains(QStringLiteral("closing")));
    const Result<VersionFile> later = fetch_version_file(5000);
    qunsetenv("SONVALE_WEBSITE_URL");
    QVERIFY(!later.has_value());
    // Still one request: the later fetch failed without reaching the server.
    QCOMPARE(server.requests("/version.json"), 1);
  }
};

QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "test_update_check.moc"
