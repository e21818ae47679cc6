// The MPRIS player on a private session bus: dbus-send calls its methods and reads its
// properties while the main window plays real tracks; a second connection sees its
// PropertiesChanged signals.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include "audio_fixtures.h"
#include "playback_fixture.h"
#include "ui/playback/mpris_service.h"

using namespace sonvale;
using test::PlaybackFixture;

namespace {

constexpr int kWaitMs = 20000;  // a busy machine
const QString kService = "org.mpris.MediaPlayer2.sonvale";
const QString kPath = "/org/mpris/MediaPlayer2";
const QString kPlayer = "org.mpris.MediaPlayer2.Player";

// Collects the PropertiesChanged signals of the player.
class SignalWatcher : public QObject {
  Q_OBJECT
 public:
  // One entry for each signal that carried the property, in order of arrival, repeats included.
  QStringList statuses;
  QStringList titles;
 public slots:
  // The parameter types must match the text given to SLOT() in the connect call, because that
  // connection is made by name at run time. The third list is not needed here.
  void changed(const QString& interface, const QVariantMap& properties, const QStringList&) {
    // The signal belongs to the general Properties interface and names the interface whose
    // properties changed, so others on the same path have to be filtered out.
    if (interface != kPlayer) return;
    // A signal lists just what changed. A property that is absent must add nothing, or empty
    // entries would spoil the order checked later.
    if (properties.contains("PlaybackStatus"))
      statuses << properties.value("PlaybackStatus").toString();
    if (properties.contains("Metadata")) {
      // A map nested in a variant arrives as a QDBusArgument that is still packed; qdbus_cast
      // unpacks it, where toMap() would give an empty map.
      const QVariantMap metadata = qdbus_cast<QVariantMap>(properties.value("Metadata"));
      titles << metadata.value("xesam:title").toString();
    }
  }
};

}  // namespace

class TestMpris : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void identity_and_stopped_state();
  void methods_drive_the_player_and_properties_follow();

 private:
  // Runs dbus-send on the private bus without blocking the event loop that answers it.
  QString dbus_send(const QStringList& arguments);
  // Returns the printed reply with its D-Bus type, such as string "Playing" or boolean true, so
  // the tests look for type and value together.
  QString get_property(const QString& interface, const QString& name) {
    return dbus_send({"--print-reply", "--dest=" + kService, kPath,
                      "org.freedesktop.DBus.Properties.Get", "string:" + interface,
                      "string:" + name});
  }
  QString call(const QString& method) {
    return dbus_send({"--print-reply", "--dest=" + kService, kPath, kPlayer + "." + method});
  }

  test::AudioFiles audio;
  QProcess bus;
  QString dbus_send_program;
  // Empty when the bus could be prepared. Otherwise each test function skips itself with this
  // text.
  QString skip_reason;
};

void TestMpris::initTestCase() {
  const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
  dbus_send_program = QStandardPaths::findExecutable("dbus-send");
  if (daemon.isEmpty() || dbus_send_program.isEmpty()) {
    skip_reason = "dbus-daemon and dbus-send are needed (Debian package dbus)";
    return;
  }
  // A bus of our own: the desktop's session bus, if any, never sees the test.
  bus.start(daemon, {"--session", "--nofork", "--print-address=1"});
  QVERIFY(bus.waitForStarted(kWaitMs));
  QByteArray address;
  // The address may arrive in pieces, and the newline marks it as complete. The loop also ends
  // when the daemon exits or prints nothing in time.
  while (!address.contains('\n') && bus.waitForReadyRead(kWaitMs))
    address += bus.readAllStandardOutput();
  address = address.trimmed();
  QVERIFY2(!address.isEmpty(), "dbus-daemon printed no address");
  // This must come before sessionBus() below: Qt opens that connection once and keeps it, so a
  // later change of the variable would have no effect.
  qputenv("DBUS_SESSION_BUS_ADDRESS", address);
  QVERIFY(QDBusConnection::sessionBus().isConnected());
  audio.make();
}

void TestMpris::cleanupTestCase() {
  // True when the programs were not found and no bus was started.
  if (bus.state() == QProcess::NotRunning) return;
  bus.terminate();
  if (!bus.waitForFinished(kWaitMs)) bus.kill();
}

// Gives back normal and error output together, so an error reply shows up in the text. A program
// that could not start gives a text that matches no expected value.
QString TestMpris::dbus_send(const QStringList& arguments) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DBUS_SESSION_BUS_ADDRESS", qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
  p.setProcessEnvironment(env);
  // The reply timeout of 15 seconds is shorter than kWaitMs, so dbus-send can still report it
  // before the loop below gives up.
  p.start(dbus_send_program, QStringList{"--session", "--reply-timeout=15000"} + arguments);
  if (!p.waitForStarted(kWaitMs)) return "not started";
  // The service lives in this same process. Waiting with waitForFinished() would stop its event
  // loop, and the call would run into its timeout, so the state is polled between short turns of
  // the loop.
  QElapsedTimer clock;
  clock.start();
  while (p.state() != QProcess::NotRunning && clock.elapsed() < kWaitMs) QTest::qWait(10);
  return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

void TestMpris::identity_and_stopped_state() {
  if (!skip_reason.isEmpty()) QSKIP(qPrintable(skip_reason));
  PlaybackFixture f({{"a", "Alpha", audio.thirty_seconds, 30.0}});
  auto* service = f.app().findChild<MprisService*>();
  QVERIFY(service);
  QVERIFY(service->registered());
  QCOMPARE(service->service_name(), kService);
  QVERIFY(get_property("org.mpris.MediaPlayer2", "Identity").contains("string \"Sonvale\""));
  QVERIFY(get_property("org.mpris.MediaPlayer2", "DesktopEntry").contains("string \"sonvale\""));
  QVERIFY(get_property(kPlayer, "PlaybackStatus").contains("string \"Stopped\""));
  // MPRIS uses this object path to say that there is no current track.
  QVERIFY(get_property(kPlayer, "Metadata").contains("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
  QVERIFY(get_property(kPlayer, "CanPlay").contains("boolean true"));
  QVERIFY(get_property(kPlayer, "CanSeek").contains("boolean false"));
  // Pause and stop with nothing playing change nothing.
  call("Pause");
  call("Stop");
  QVERIFY(!f.playback().playing_record());
}

void TestMpris::methods_drive_the_player_and_properties_follow() {
  if (!skip_reason.isEmpty()) QSKIP(qPrintable(skip_reason));
  PlaybackFixture f(
      {{"a", "Alpha", audio.thirty_seconds, 30.0}, {"b", "Beta", audio.thirty_seconds, 30.0}});
  f.player();
  SignalWatcher watcher;
  // A second connection, as a desktop panel would have.
  QDBusConnection panel =
      QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), "panel");
  QVERIFY(panel.isConnected());
  // Subscribed before the first Play, so the first change is heard too.
  QVERIFY(panel.connect(kService, kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                        &watcher, SLOT(changed(QString, QVariantMap, QStringList))));

  f.select("Alpha");
  call("Play");
  // The effect is waited for instead of being read straight after the call returns.
  QTRY_COMPARE_WITH_TIMEOUT(f.playing_title(), QString("Alpha"), kWaitMs);
  QVERIFY(get_property(kPlayer, "PlaybackStatus").contains("string \"Playing\""));
  const QString metadata = get_property(kPlayer, "Metadata");
  QVERIFY2(metadata.contains("string \"Alpha\""), qPrintable(metadata));
  QVERIFY(metadata.contains("string \"Test\""));     // the creator
  QVERIFY(metadata.contains("string \"CC0 1.0\""));  // the licence, as the comment
  // 30.0 seconds times 1,000,000.
  QVERIFY(metadata.contains("int64 30000000"));      // the length in microseconds
  QVERIFY(metadata.contains("object path \"/org/sonvale/track/t"));

  call("Pause");
  QTRY_VERIFY_WITH_TIMEOUT(f.playback().is_paused(), kWaitMs);
  QVERIFY(get_property(kPlayer, "PlaybackStatus").contains("string \"Paused\""));
  // Called while paused, so it has to resume; the file stays the same.
  call("PlayPause");
  QTRY_VERIFY_WITH_TIMEOUT(!f.playback().is_paused(), kWaitMs);
  QVERIFY(get_property(kPlayer, "PlaybackStatus").contains("string \"Playing\""));

  call("Next");
  QTRY_COMPARE_WITH_TIMEOUT(f.playing_title(), QString("Beta"), kWaitMs);
  QVERIFY(get_property(kPlayer, "Metadata").contains("string \"Beta\""));
  call("Previous");
  QTRY_COMPARE_WITH_TIMEOUT(f.playing_title(), QString("Alpha"), kWaitMs);

  call("Stop");
  QTRY_VERIFY_WITH_TIMEOUT(!f.playback().playing_record(), kWaitMs);
  QVERIFY(get_property(kPlayer, "PlaybackStatus").contains("string \"Stopped\""));

  // The panel heard each change once it was told, in order.
  QTRY_COMPARE_WITH_TIMEOUT(watcher.statuses.value(watcher.statuses.size() - 1), QString("Stopped"),
                            kWaitMs);
  // Next and Previous changed the track but not the status, so they add no entry: four entries for
  // six calls.
  QCOMPARE(watcher.statuses, (QStringList{"Playing", "Paused", "Playing", "Stopped"}));
  // One title for each start. What Stop adds behind them is left open.
  QCOMPARE(watcher.titles.mid(0, 3), (QStringList{"Alpha", "Beta", "Alpha"}));
  // Named connections are kept by Qt until they are closed by name.
  QDBusConnection::disconnectFromBus("panel");
}

QTEST_MAIN(TestMpris)
#include "test_mpris.moc"
