// The MPRIS player of the main window: what plays comes from the playback controller, and the
// desktop's buttons run the same commands as the toolbar.
#include "core/catalog/record.h"
#include "core/session/command_registry.h"
#include "ui/playback/mpris_service.h"
#include "ui/playback/playback_controller.h"
#include "ui/ui_shell/music_library_app.h"

namespace sonvale {

namespace {

QString field(const Record& record, std::string_view key) {
  return QString::fromStdString(record_value(record, key));
}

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

MprisService* install_mpris(MusicLibraryApp& app) {
  MprisHooks hooks;
  hooks.state = [&app] { return playback_state(app.playback()); };
  hooks.run = [&app](CommandId id) { app.command_registry().run(id); };
  hooks.raise = [&app] {
    app.showNormal();
    app.raise();
    app.activateWindow();
  };
  auto* service = new MprisService(std::move(hooks), &app);
  QObject::connect(&app.playback(), &PlaybackController::ticked, service, &MprisService::refresh);
  return service;
}

}  // namespace sonvale
