/*
 * Puts a media player on the session bus through two adaptors on one holder object and keeps the
 * desktop informed of its state. Status and metadata reads are answered from shown_, the last
 * state taken over, while play and pause decide from a fresh hooks_.state(). Commands leave
 * through run(), which queues one refresh() on the event loop; refresh() compares the fresh state
 * with shown_ and sends a PropertiesChanged signal for what differs. An empty service_name_ means
 * that registration did not succeed, and refresh() and the destructor then leave the bus alone.
 */
#include "ui/playback/mpris_service.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>

namespace sonvale {

namespace {

// MPRIS fixes this path for all players; both interfaces are served from it, and change signals
// are sent from it too.
const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kBaseName = QStringLiteral("org.mpris.MediaPlayer2.sonvale");
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// org.mpris.MediaPlayer2: who the player is.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ can_quit)
  Q_PROPERTY(bool CanRaise READ can_raise)
  Q_PROPERTY(bool HasTrackList READ has_track_list)
  Q_PROPERTY(QString Identity READ identity)
  Q_PROPERTY(QString DesktopEntry READ desktop_entry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ supported)
  Q_PROPERTY(QStringList SupportedMimeTypes READ supported)

 public:
  // Qt finds adaptors as children of the registered object, so the holder has to be the parent; it
  // also deletes them.
  MprisRootAdaptor(QObject* holder, MprisService& service)
      : QDBusAbstractAdaptor(holder), service_(service) {}
  bool can_quit() const { return false; }  // closing goes through the window, which saves first
  bool can_raise() const { return true; }
  bool has_track_list() const { return false; }
  QString identity() const { return QStringLiteral("Sonvale"); }
  QString desktop_entry() const { return QStringLiteral("sonvale"); }
  // Serves both the URI schemes and the MIME types: empty lists tell the desktop not to offer
  // files or links to this player.
  QStringList supported() const { return {}; }

 public slots:
  void Raise() { service_.raise(); }
  void Quit() {}

 private:
  MprisService& service_;
};

// org.mpris.MediaPlayer2.Player: what plays, and the buttons.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ playback_status)
  Q_PROPERTY(double Rate READ rate)
  Q_PROPERTY(double MinimumRate READ rate)
  Q_PROPERTY(double MaximumRate READ rate)
  Q_PROPERTY(QVariantMap Metadata READ metadata)
  Q_PROPERTY(bool CanGoNext READ yes)
  Q_PROPERTY(bool CanGoPrevious READ yes)
  Q_PROPERTY(bool CanPlay READ yes)
  Q_PROPERTY(bool CanPause READ yes)
  Q_PROPERTY(bool CanSeek READ no)
  Q_PROPERTY(bool CanControl READ yes)

 public:
  MprisPlayerAdaptor(QObject* holder, MprisService& service)
      : QDBusAbstractAdaptor(holder), service_(service) {}
  // Read from the stored state, not from the player, so a desktop that asks gets the same answer
  // as the last change signal gave.
  QString playback_status() const { return service_.playback_status(); }
  // Rate, MinimumRate and MaximumRate all read this one value, which tells the desktop that the
  // speed cannot be changed.
  double rate() const { return 1.0; }
  QVariantMap metadata() const { return service_.metadata(); }
  // The capabilities that read this are constant, so refresh() has no changes of them to report. A
  // Pause that does not fit the current state is dropped in pause().
  bool yes() const { return true; }
  bool no() const { return false; }  // the player seeks by restarting; the slider does that

 public slots:
  void Play() { service_.play(); }
  void Pause() { service_.pause(); }
  void PlayPause() { service_.play_pause(); }
  void Stop() { service_.stop(); }
  void Next() { service_.next(); }
  void Previous() { service_.previous(); }
  void Seek(qlonglong) {}  // CanSeek is false: ignored, as MPRIS asks
  void SetPosition(const QDBusObjectPath&, qlonglong) {}
  void OpenUri(const QString&) {}  // no URI schemes are supported

 private:
  MprisService& service_;
};

// A session bus is used only where one runs: none is ever started (autolaunched) for this.
bool session_bus_running() {
  // An address in the environment is taken as a running bus; otherwise the socket file in the
  // runtime directory must exist. The constructor asks this before it touches
  // QDBusConnection::sessionBus(), since connecting is what could launch a bus.
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// A new title under the same identity counts as a change too, so edited details of the playing
// track reach the desktop.
bool same_track(const MprisTrack& a, const MprisTrack& b) {
  return a.identity == b.identity && a.title == b.title && a.creator == b.creator &&
         a.license == b.license && a.duration_seconds == b.duration_seconds;
}

}  // namespace

QString mpris_status_text(MprisState::Status status) {
  switch (status) {
    case MprisState::Status::playing:
      return QStringLiteral("Playing");
    case MprisState::Status::paused:
      return QStringLiteral("Paused");
    case MprisState::Status::stopped:
      break;
  }
  return QStringLiteral("Stopped");
}

// The same identity gives the same path in every run. Sixteen hex digits are the first 8 of the 20
// digest bytes, enough to tell tracks apart while the path stays short.
QString mpris_track_path(const QString& identity) {
  // Object paths allow only [A-Za-z0-9_]; an identity may hold anything.
  const QByteArray digest =
      QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  return QStringLiteral("/org/sonvale/track/t") + QString::fromLatin1(digest);
}

MprisService::MprisService(MprisHooks hooks, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)) {
  // Each early return from here on leaves service_name_ empty, so registered() stays false.
  if (!hooks_.state || !session_bus_running()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Order matters: the adaptors are attached before the object is registered, and the object is
  // there before a name is taken, so a desktop that sees the name appear finds a complete player
  // behind it.
  auto* holder = new QObject(this);
  new MprisRootAdaptor(holder, *this);
  new MprisPlayerAdaptor(holder, *this);
  if (!bus.registerObject(kObjectPath, holder)) return;
  // A second copy of the program takes the instance name MPRIS provides for that.
  const QString instance =
      kBaseName + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
  // The plain name is tried first, then the one ending in the process id, such as ".instance4242";
  // the first that the bus grants is kept for the destructor to give back.
  for (const QString& name : {kBaseName, instance}) {
    if (bus.registerService(name)) {
      service_name_ = name;
      break;
    }
  }
  // Without a name the object is withdrawn at once, because the destructor returns early for an
  // unregistered service and would not do it.
  if (!registered()) bus.unregisterObject(kObjectPath);
  shown_ = hooks_.state();
}

// This body runs before QObject deletes the holder and its adaptors, so the object leaves the bus
// while they still exist.
MprisService::~MprisService() {
  if (!registered()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.unregisterObject(kObjectPath);
  bus.unregisterService(service_name_);
}

QString MprisService::playback_status() const { return mpris_status_text(shown_.status); }

QVariantMap MprisService::metadata() const {
  const MprisTrack& t = shown_.track;
  // The track id must be an object path even when nothing plays; MPRIS reserves the NoTrack path
  // for that.
  if (shown_.status == MprisState::Status::stopped || t.identity.isEmpty())
    return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(QStringLiteral(
                                                  "/org/mpris/MediaPlayer2/TrackList/NoTrack")))}};
  QVariantMap out{{QStringLiteral("mpris:trackid"),
                   QVariant::fromValue(QDBusObjectPath(mpris_track_path(t.identity)))},
                  {QStringLiteral("xesam:title"), t.title}};
  // MPRIS defines artist and comment as lists of strings, so a single value is wrapped in a list.
  if (!t.creator.isEmpty()) out.insert(QStringLiteral("xesam:artist"), QStringList{t.creator});
  if (!t.license.isEmpty()) out.insert(QStringLiteral("xesam:comment"), QStringList{t.license});
  // MPRIS counts in microseconds: 215.5 seconds become 215500000. An unknown length leaves the key
  // out instead of claiming 0.
  if (t.duration_seconds > 0)
    out.insert(QStringLiteral("mpris:length"), qlonglong(t.duration_seconds * 1e6));
  return out;
}

void MprisService::refresh() {
  // Cleared first, so a command run from now on can queue another refresh. A player tick may also
  // come here while one is queued; the queued one then runs as well and sends nothing if nothing
  // changed.
  refresh_queued_ = false;
  if (!registered()) return;
  const MprisState now = hooks_.state();
  QVariantMap changed;
  if (now.status != shown_.status)
    changed.insert(QStringLiteral("PlaybackStatus"), mpris_status_text(now.status));
  // Going to or from stopped swaps the metadata for the NoTrack form or back, so it counts as a
  // track change even with equal fields. Playing to paused sends the status alone.
  const bool track_changed =
      !same_track(now.track, shown_.track) ||
      (now.status == MprisState::Status::stopped) != (shown_.status == MprisState::Status::stopped);
  // Has to come before metadata(), which builds its map from shown_.
  shown_ = now;
  if (track_changed) changed.insert(QStringLiteral("Metadata"), metadata());
  if (changed.isEmpty()) return;
  QDBusMessage signal =
      QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"));
  // The arguments are the interface, the changed properties with their values, and the names of
  // properties to be read again; the last list is empty because the values are sent along.
  signal << kPlayerInterface << changed << QStringList();
  QDBusConnection::sessionBus().send(signal);
}

void MprisService::raise() const {
  if (hooks_.raise) hooks_.raise();
}

void MprisService::run(CommandId id) {
  if (hooks_.run) hooks_.run(id);
  after_method();
}

// The state is read again once the command has had its effect on the event loop.
void MprisService::after_method() {
  // Several commands before the event loop gets its turn share one refresh.
  if (refresh_queued_) return;
  refresh_queued_ = true;
  QTimer::singleShot(0, this, [this] { refresh(); });
}

// The command is a toggle, so it runs only from paused; a Play while a track already plays does
// nothing and cannot pause it by mistake.
void MprisService::play() {
  const MprisState now = hooks_.state();
  if (now.status == MprisState::Status::paused)
    run(CommandId::pause_resume_audio);
  else if (now.status == MprisState::Status::stopped)
    run(CommandId::play_selected);
}

// The same toggle would resume a paused track, hence the check for playing.
void MprisService::pause() {
  if (hooks_.state().status == MprisState::Status::playing) run(CommandId::pause_resume_audio);
}

void MprisService::play_pause() {
  if (hooks_.state().status == MprisState::Status::playing)
    pause();
  else
    play();
}

void MprisService::stop() { run(CommandId::stop_audio); }
void MprisService::next() { run(CommandId::play_next_track); }
void MprisService::previous() { run(CommandId::play_previous_track); }

}  // namespace sonvale

#include "mpris_service.moc"
