// The playback commands of the window: the toolbar, the Audio and Tools menus, the shortcuts,
// the 250 ms timer and closing all reach the controller through these keys.
#include "core/playback/ffplay_processes.h"
#include "ui/playback/playback_controller.h"
#include "ui/ui_shell/music_library_app.h"

namespace sonvale {

PlaybackController* install_playback(MusicLibraryApp& app) {
  auto* c = new PlaybackController(app);
  const std::pair<CommandId, MusicLibraryApp::Command> commands[] = {
      {CommandId::play_selected, [c] { c->play_selected(); }},
      {CommandId::toggle_autoplay, [c] { c->toggle_autoplay(); }},
      {CommandId::play_previous_track, [c] { c->play_previous_track(); }},
      {CommandId::play_next_track, [c] { c->play_next_track(); }},
      {CommandId::play_middle_track, [c] { c->play_middle_track(); }},
      {CommandId::pause_resume_audio, [c] { c->pause_resume_audio(); }},
      {CommandId::stop_audio, [c] { c->stop_audio(); }},
      {CommandId::open_selected_file, [c] { c->open_selected_file(); }},
      {CommandId::_player_tick, [c] { c->_player_tick(); }},
      {CommandId::check_audio_dependency, [c] { c->check_audio_dependency(); }},
      {CommandId::show_waveform_preview, [c] { c->show_waveform_preview(); }},
      {CommandId::end_own_ffplay_processes, [] { kill_ffplay_processes(); }},
  };
  for (const auto& [key, command] : commands) app.register_command(key, command);
  return c;
}

}  // namespace sonvale
