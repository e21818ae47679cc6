#pragma once
// Every command of the application, declared once. Menus, toolbar buttons, the row menu,
// shortcuts and timers name a command by its id; the registry holds one QAction per id, so a
// command that is not built yet shows disabled instead of being looked up and ignored.

#include <array>
#include <optional>
#include <string_view>

namespace sonvale {

// X(name): the id and, spelled the same, the operation it runs.
// The table keeps one menu per line; the formatter would fold it into one block.
// clang-format off
#define SONVALE_COMMANDS(X)                                                                        \
  /* File */                                                                                       \
  X(load_records) X(run_builder_refresh) X(open_html_window) X(choose_working_folder) X(close_app) \
  /* Audio */                                                                                      \
  X(play_selected) X(toggle_autoplay) X(play_previous_track) X(play_next_track)                    \
  X(play_middle_track) X(pause_resume_audio) X(stop_audio) X(open_selected_file)                   \
  /* Edit and the curation buttons */                                                              \
  X(undo_curation) X(redo_curation) X(curate_favorite) X(curate_reject) X(curate_neutral)          \
  /* Internet */                                                                                   \
  X(search_more_music) X(show_local_music_scan) X(show_search_queue) X(show_new_tracks_review)     \
  X(export_scan_logs)                                                                              \
  /* Tools */                                                                                      \
  X(show_log_window) X(show_start_diagnostics) X(show_gui_regression_test)                         \
  X(check_audio_dependency) X(clean_music_cache) X(repair_catalog)                                 \
  X(recover_catalog_from_known_sources) X(show_row_color_legend) X(show_duplicates)                \
  X(show_fingerprint_duplicates) X(show_fingerprint_clusters) X(show_best_version_assistant)       \
  X(export_license_audit) X(generate_attribution) X(rebuild_search_index_action)                   \
  X(create_backup) X(restore_backup) X(create_manual_snapshot) X(choose_quality_profile)           \
  X(show_quality_rules) X(show_waveform_preview) X(show_track_structure)                           \
  X(show_loudness_normalization) X(show_source_rating) X(show_quarantine_window)                   \
  X(generate_automatic_shortlists) X(show_release_self_test) X(create_error_package)               \
  X(choose_compression_profile) X(show_gpu_compression_info) X(show_database_size)                 \
  X(compress_selected_records) X(recompress_selected_from_original) X(compress_over_mb)            \
  X(compress_largest) X(compress_until_size)                                                       \
  /* Statistics (the toolbar button opens the whole catalog's) */                                  \
  X(show_stats) X(show_stats_all) X(show_stats_visible) X(show_stats_selected)                     \
  /* Help */                                                                                       \
  X(check_for_updates) X(show_release_health) X(show_code_signing_setup) X(open_website)           \
  X(show_about)                                                                                    \
  /* Row menu */                                                                                   \
  X(delete_selected_records_prompt)                                                                \
  /* Timers and closing */                                                                         \
  X(_player_tick) X(check_for_updates_on_start) X(check_catalog_recovery_sources_on_start)         \
  X(end_own_ffplay_processes)
// clang-format on

enum class CommandId {
#define SONVALE_COMMAND_ENUM(name) name,
  SONVALE_COMMANDS(SONVALE_COMMAND_ENUM)
#undef SONVALE_COMMAND_ENUM
};

inline constexpr std::array kCommandNames = {
#define SONVALE_COMMAND_NAME(name) std::string_view(#name),
    SONVALE_COMMANDS(SONVALE_COMMAND_NAME)
#undef SONVALE_COMMAND_NAME
};

inline constexpr std::size_t kCommandCount = kCommandNames.size();

// The operation name of a command, e.g. "undo_curation" (for logs and object names).
constexpr std::string_view command_name(CommandId id) { return kCommandNames[std::size_t(id)]; }

// The command of an operation name, for the command line and tests; nothing for an unknown name.
std::optional<CommandId> command_by_name(std::string_view name);

}  // namespace sonvale
