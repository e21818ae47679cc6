// The playback commands: the toolbar, the Audio and Tools menus, the shortcuts, the desktop's
// media keys, the 250 ms timer and closing all reach the controller through these ids.
#include "core/playback/ffplay_processes.h"
#include "core/session/command_registry.h"
#include "ui/playback/playback_controller.h"

namespace sonvale {

void PlaybackController::define_commands() {
  const std::pair<CommandId, std::function<void()>> commands[] = {
      {CommandId::play_selected, [this] { play_selected(); }},
      {CommandId::toggle_autoplay, [this] { toggle_autoplay(); }},
      {CommandId::play_previous_track, [this] { play_previous_track(); }},
      {CommandId::play_next_track, [this] { play_next_track(); }},
      {CommandId::play_middle_track, [this] { play_middle_track(); }},
      {CommandId::pause_resume_audio, [this] { pause_resume_audio(); }},
      {CommandId::stop_audio, [this] { stop_audio(); }},
      {CommandId::open_selected_file, [this] { open_selected_file(); }},
      {CommandId::_player_tick, [this] { _player_tick(); }},
      {CommandId::check_audio_dependency, [this] { check_audio_dependency(); }},
      {CommandId::show_waveform_preview, [this] { show_waveform_preview(); }},
      {CommandId::end_own_ffplay_processes, [] { kill_ffplay_processes(); }},
  };
  for (const auto& [id, command] : commands) c_.commands.define(id, command);
}

}  // namespace sonvale
