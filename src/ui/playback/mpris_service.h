#pragma once
// The desktop's media controls and media keys: an MPRIS 2 player on the session bus
// ("org.mpris.MediaPlayer2.sonvale"). Its methods run the playback commands exactly as the
// toolbar buttons do, and it tells the desktop what plays (status and the track's title,
// creator, length and licence). Without a session bus it stays silent and the program works
// as before.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

#include "core/session/command_ids.h"

namespace sonvale {

class PlaybackController;
struct ControllerContext;

struct MprisTrack {
  QString identity;  // the record's identity; empty when nothing plays
  QString title, creator, license;
  double duration_seconds = 0.0;  // 0 when unknown
};

struct MprisState {
  enum class Status { stopped, playing, paused };
  Status status = Status::stopped;
  MprisTrack track;
};

// What the service reads and drives: the playback controller and the command registry in the
// program, probes in tests.
struct MprisHooks {
  std::function<MprisState()> state;
  std::function<void(CommandId)> run;  // a playback command, as its button runs it
  std::function<void()> raise;         // brings the main window forward
};

class MprisService : public QObject {
  Q_OBJECT
 public:
  explicit MprisService(MprisHooks hooks, QObject* parent = nullptr);
  ~MprisService() override;

  // False without a session bus or when no name could be had; the service is then inert.
  bool registered() const { return !service_name_.isEmpty(); }
  QString service_name() const { return service_name_; }

  // Reads the state again and tells the desktop what changed (called on every player tick and
  // after every method).
  void refresh();

  // ---- what the D-Bus interfaces show and do ----
  QString playback_status() const;
  QVariantMap metadata() const;
  void raise() const;
  void play();
  void pause();
  void play_pause();
  void stop();
  void next();
  void previous();

 private:
  void run(CommandId id);
  void after_method();

  MprisHooks hooks_;
  MprisState shown_;  // the state last told to the desktop
  QString service_name_;
  bool refresh_queued_ = false;
};

// The service for the playback controller, refreshed on each player tick; a child of the window.
MprisService* install_mpris(const ControllerContext& context, PlaybackController& playback);

// The MPRIS form of a state's status and metadata (the metadata's trackid is an object path
// made from the identity, so that any identity gives a valid one).
QString mpris_status_text(MprisState::Status status);
QString mpris_track_path(const QString& identity);

}  // namespace sonvale
