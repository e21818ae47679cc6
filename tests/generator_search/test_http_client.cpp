// The HTTP layer against a real server on loopback: identification, redirects, back-off,
// time limits, size caps and one request at a time per host.
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QtTest>

#include "core/foundation/build_constants.h"
#include "fixture_server.h"
#include "generator/search/http_client.h"
#include "test_support.h"

using namespace sonvale;
using namespace sonvale::search;
using sonvale::test::FixtureServer;

// The data tables keep their cells as Qt meta types, so addColumn and QFETCH need this for the
// enum.
Q_DECLARE_METATYPE(HttpOutcome)

class TestHttpClient : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test calls this once before all tests, so they share one server and its request log keeps
  // growing from test to test.
  void initTestCase();
  void cleanupTestCase();
  void answers_data();
  void answers();
  void sends_the_identifying_user_agent();
  void downloads_to_a_file_with_its_digest();
  void download_past_the_cap_leaves_no_file();
  void one_request_at_a_time_per_host();
  void retry_after_header_forms();
  void private_hosts_data();
  void private_hosts();

 private:
  HttpSettings quick_settings() const;
  // Declared before server_, so the folder is destroyed after the server that was given its path.
  QTemporaryDir audio_;
  std::unique_ptr<FixtureServer> server_;
};

void TestHttpClient::initTestCase() {
  // Both downloads use the same three-second clip; big.mp3 differs by its "oversize" fault.
  server_ = std::make_unique<FixtureServer>(
      R"({"audio": {"a": {"seconds": 3, "step": 220, "format": "mp3"}},
          "downloads": {"song.mp3": {"audio": "a"}, "big.mp3": {"audio": "a", "fault": "oversize"}}})",
      audio_.path());
  // A failure here makes Qt Test skip the tests, which would otherwise use a server that is not
  // there.
  QVERIFY(server_->started());
}

void TestHttpClient::cleanupTestCase() { server_.reset(); }

// Short limits keep the suite fast, and the time windows in answers_data() are chosen around them;
// change the two together.
HttpSettings TestHttpClient::quick_settings() const {
  HttpSettings s;
  s.transfer_timeout_ms = 700;
  s.api_total_ms = 4000;
  s.backoff_ms = 20;
  s.max_retry_after_s = 3;
  s.api_max_bytes = 1 << 20;
  s.rate_window_ms = 4000;  // only the trickling body is slow enough to meet it
  return s;
}

// Each row gives a path, the outcome and a time window. The window shows whether the client
// waited, which the outcome alone would not tell.
void TestHttpClient::answers_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<HttpOutcome>("outcome");
  QTest::addColumn<int>("min_ms");
  QTest::addColumn<int>("max_ms");
  QTest::newRow("five redirects are followed")
      << "/test/redirect/5" << HttpOutcome::Ok << 0 << 3000;
  QTest::newRow("a sixth is refused")
      << "/test/redirect/6" << HttpOutcome::TooManyRedirects << 0 << 3000;
  QTest::newRow("redirect to file:") << "/test/to_file" << HttpOutcome::RefusedAddress << 0 << 3000;
  QTest::newRow("redirect to ftp:") << "/test/to_ftp" << HttpOutcome::RefusedAddress << 0 << 3000;
  // The lower bound proves the one-second wait took place, with 50 ms allowed for timer tolerance.
  // One second lies within max_retry_after_s = 3.
  QTest::newRow("503 with Retry-After, then success")
      << "/test/retry_after_once?seconds=1&tag=a" << HttpOutcome::Ok << 950 << 4000;
  // The upper bound is the point of this row: a client that slept for even one second would exceed
  // 900 ms.
  QTest::newRow("Retry-After beyond the limit is not waited for")
      << "/test/retry_after_long" << HttpOutcome::Throttled << 0 << 900;
  QTest::newRow("enormous body") << "/test/huge" << HttpOutcome::TooLarge << 0 << 3000;
  // The transfer timeout of 700 ms should end this one. At least 600 ms shows it waited for data,
  // and at most 3900 ms shows it gave up before the server's 4 s pause was over.
  QTest::newRow("server stops sending")
      << "/test/stall?seconds=4" << HttpOutcome::Network << 600 << 3900;
  QTest::newRow("body shorter than announced")
      << "/test/short_body" << HttpOutcome::Network << 0 << 3000;
  QTest::newRow("404") << "/nothing" << HttpOutcome::HttpStatus << 0 << 3000;
  // Ended by the rate check: without it the body would take 100 s.
  QTest::newRow("a body that trickles") << "/test/trickle" << HttpOutcome::Timeout << 0 << 30000;
  // Redirects into the machine's own or its network's addresses, even to the same server
  // under another name, are refused; only the trusted origin itself may be local.
  const QString port = QString::number(server_->port());
  for (const QString& to : QStringList{
           QStringLiteral("http://169.254.169.254/latest/meta-data/"),
           QStringLiteral("http://10.1.2.3/x"), "http://127.0.0.2:" + port + "/test/ua",
           "http://localhost:" + port + "/test/ua", "http://[::1]:" + port + "/test/ua",
           QStringLiteral("http://[fd00::1]/x"), QStringLiteral("http://[::ffff:192.168.1.1]/x")})
    QTest::newRow(qPrintable("redirect to " + to))
        << "/test/to?location=" + QString::fromLatin1(QUrl::toPercentEncoding(to))
        << HttpOutcome::RefusedAddress << 0 << 3000;
  // The counterpart of the rows above: it shows that redirects by way of /test/to work at all, so
  // their refusals are due to the address. Encoding keeps the whole address as one query value.
  QTest::newRow("redirect to the trusted origin")
      << "/test/to?location=" +
             QString::fromLatin1(QUrl::toPercentEncoding(server_->base() + "/test/ua"))
      << HttpOutcome::Ok << 0 << 3000;
}

void TestHttpClient::answers() {
  QFETCH(QString, path);
  QFETCH(HttpOutcome, outcome);
  QFETCH(int, min_ms);
  QFETCH(int, max_ms);
  HttpSettings s = quick_settings();
  // A single attempt keeps repeated tries out of the measured time of the rows that end in a
  // network error. The Retry-After row still expects its second request under this setting.
  s.max_network_attempts = 1;
  HttpClient http(s);
  // The server is on loopback, which counts as a private host, so its origin has to be trusted
  // before the fetch.
  http.trust_origin(QUrl(server_->base()));
  QElapsedTimer timer;
  timer.start();
  const HttpResponse r = http.fetch({QUrl(server_->base() + path), {}, 0, false});
  const qint64 ms = timer.elapsed();
  QVERIFY2(r.outcome == outcome,
           qPrintable(QStringLiteral("got %1: %2").arg(int(r.outcome)).arg(r.error)));
  QVERIFY2(ms >= min_ms && ms <= max_ms, qPrintable(QStringLiteral("took %1 ms").arg(ms)));
}

// The server answers /test/ua with JSON that holds the header it received, so this compares what
// went over the wire.
void TestHttpClient::sends_the_identifying_user_agent() {
  HttpClient http(quick_settings());
  http.trust_origin(QUrl(server_->base()));
  const HttpResponse r = http.fetch({QUrl(server_->base() + "/test/ua"), {}, 0, false});
  QVERIFY(r.ok());
  const QString expected =
      "Sonvale/" + APP_VERSION + " (" + WEBSITE_URL() + "; " + SUPPORT_EMAIL() + ")";
  QCOMPARE(QJsonDocument::fromJson(r.body).object().value("ua").toString(), expected);
}

void TestHttpClient::downloads_to_a_file_with_its_digest() {
  QTemporaryDir dir;
  const QString target = dir.filePath("song.mp3.part");
  HttpClient http(quick_settings());
  http.trust_origin(QUrl(server_->base()));
  const HttpResponse r =
      http.fetch({QUrl(server_->base() + "/files/song.mp3"), target, 1 << 20, true});
  QVERIFY2(r.ok(), qPrintable(r.error));
  const QByteArray bytes = test::read_file(target);
  // Guards the checks below: an empty file would agree with a byte count of 0 and with the digest
  // of nothing.
  QVERIFY(bytes.size() > 1000);
  QCOMPARE(r.bytes, qint64(bytes.size()));
  // With a target file given, the data goes to disk and the body in memory stays empty.
  QVERIFY(r.body.isEmpty());
  QCOMPARE(r.sha256_hex, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void TestHttpClient::download_past_the_cap_leaves_no_file() {
  QTemporaryDir dir;
  const QString target = dir.filePath("big.mp3.part");
  HttpClient http(quick_settings());
  http.trust_origin(QUrl(server_->base()));
  const HttpResponse r =
      http.fetch({QUrl(server_->base() + "/files/big.mp3"), target, 300000, true});
  QCOMPARE(int(r.outcome), int(HttpOutcome::TooLarge));
  // The part written before the cap of 300000 bytes was passed has to be removed as well.
  QVERIFY(!QFile::exists(target));
}

void TestHttpClient::one_request_at_a_time_per_host() {
  HttpSettings s = quick_settings();
  s.max_network_attempts = 1;
  HttpClient http(s);
  http.trust_origin(QUrl(server_->base()));
  int done = 0;
  // All three are handed over before the event loop runs, so it is the client that has to hold
  // back the second and third.
  for (int i = 0; i < 3; ++i)
    http.get({QUrl(server_->base() + QStringLiteral("/test/pause?seconds=0.3&tag=serial%1").arg(i)),
              {},
              0,
              false},
             [&](const HttpResponse&) { ++done; });
  // Waits by running the event loop, which is where the callbacks that raise the count are
  // delivered.
  QTRY_COMPARE_WITH_TIMEOUT(done, 3, 10000);
  // Only this test's requests count: a connection of an earlier test may still be logged late.
  // The answers are whole, so the network layer has no broken answer to ask again for.
  QList<QJsonObject> ours;
  for (const auto& r : server_->requests()) {
    const QJsonObject o = r.toObject();
    if (o.value("query").toObject().value("tag").toArray().first().toString().startsWith("serial"))
      ours.append(o);
  }
  // A request sent twice would show up here as a fourth entry.
  QCOMPARE(ours.size(), 3);
  // Each request arrives only after the one before it has ended.
  for (int i = 1; i < ours.size(); ++i) {
    QCOMPARE(ours[i].value("query").toObject().value("tag").toArray().first().toString(),
             QStringLiteral("serial%1").arg(i));
    const double gap = ours[i].value("time").toDouble() - ours[i - 1].value("time").toDouble();
    // The server holds each answer for 0.3 s, so requests in sequence start at least that far
    // apart; 0.28 leaves 20 ms for clock tolerance. Overlapping requests would give a gap near 0.
    QVERIFY2(gap >= 0.28, qPrintable(QString::number(gap)));
  }
}

void TestHttpClient::retry_after_header_forms() {
  QCOMPARE(HttpClient::parse_retry_after("5"), std::optional<int>(5));
  QCOMPARE(HttpClient::parse_retry_after(" 120 "), std::optional<int>(120));
  QCOMPARE(HttpClient::parse_retry_after(""), std::optional<int>());
  QCOMPARE(HttpClient::parse_retry_after("soon"), std::optional<int>());
  // A negative number counts as no value, not as a wait of zero.
  QCOMPARE(HttpClient::parse_retry_after("-3"), std::optional<int>());
  const QByteArray in_a_minute =
      QDateTime::currentDateTimeUtc().addSecs(60).toString(Qt::RFC2822Date).toLatin1();
  const auto seconds = HttpClient::parse_retry_after(in_a_minute);
  // The date has whole seconds, so up to one second is cut off and some time passes before
  // parsing: 60 usually comes back as 59. The window allows for rounding either way.
  QVERIFY(seconds && *seconds >= 58 && *seconds <= 61);
}

void TestHttpClient::private_hosts_data() {
  QTest::addColumn<QString>("host");
  QTest::addColumn<bool>("refused");
  for (const char* h :
       {"127.0.0.1", "127.8.9.10", "10.0.0.1", "172.16.0.1", "172.31.255.254", "192.168.0.10",
        "169.254.169.254", "100.64.0.1", "0.0.0.0", "::1", "::", "fe80::1", "fc00::1",
        "fd12:3456::1", "::ffff:127.0.0.1", "localhost", "LOCALHOST", "api.localhost"})
    QTest::newRow(h) << QString(h) << true;
  for (const char* h :
       {"archive.org", "ia802304.us.archive.org", "upload.wikimedia.org", "93.184.216.34",
        "172.32.0.1", "2a00:1450:4001::1", "localhost.example.org"})
    QTest::newRow(h) << QString(h) << false;
}

void TestHttpClient::private_hosts() {
  QFETCH(QString, host);
  QFETCH(bool, refused);
  QCOMPARE(HttpClient::is_private_host(host), refused);
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "test_http_client.moc"
