// The MPRIS player of the main window: what plays comes from the playback controller, and the
// desktop's buttons run the same commands as the toolbar.
#include <QPointer>
#include <QWidget>

#include "core/catalog/record.h"
#include "core/session/command_registry.h"
#include "ui/playback/mpris_service.h"
#include "ui/playback/playback_controller.h"

namespace sonvale {

namespace {

QString field(const Record& record, std::string_view key) {
  return QString::fromStdString(record_value(record, key));
}

// A state without a playing record is the default one: stopped, with an empty track. A record
// without a usable duration gives 0, which the metadata later leaves out.
MprisState playback_state(const PlaybackController& playback) {
  MprisState state;
  const Record* record = playback.playing_record();
  if (!record) return state;
  state.status = playback.is_paused() ? MprisState::Status::paused : MprisState::Status::playing;
  state.track.identity = QString::fromStdString(record_identity(*record));
  state.track.title = field(*record, "title");
  state.track.creator = field(*record, "creator");
  state.track.license = field(*record, "license");
  state.track.duration_seconds = numeric_value(*record, "duration").value_or(0.0);
  return state;
}

}  // namespace

// The state and run hooks keep plain references to the controller and the command registry, so
// neither hook may be called once its object is gone.
MprisService* install_mpris(const ControllerContext& context, PlaybackController& playback) {
  MprisHooks hooks;
  hooks.state = [&playback] { return playback_state(playback); };
  hooks.run = [&commands = context.commands](CommandId id) { commands.run(id); };
  // Unlike the other two hooks, this one holds a QPointer, which turns null when the window is
  // destroyed; a late raise then does nothing.
  hooks.raise = [window = QPointer<QWidget>(context.window)] {
    if (!window) return;
    window->showNormal();
    window->raise();
    window->activateWindow();
  };
  auto* service = new MprisService(std::move(hooks), context.window);
  // With the service as receiver, Qt drops the connection when either end is destroyed.
  QObject::connect(&playback, &PlaybackController::ticked, service, &MprisService::refresh);
  return service;
}

}  // namespace sonvale
