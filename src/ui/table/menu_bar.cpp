// The menu bar: the application's command map, rebuilt whole in the current language.
#include "ui_shell/music_library_app.h"

#include "table/columns.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

namespace sonvale {

namespace {

// One entry: its text key, the accelerator shown beside it, and the command it runs.
// An empty key is a separator.
struct MenuEntry {
  std::string_view key;
  const char* accelerator;
  const char* command;
};

constexpr MenuEntry kFile[] = {
    {text_key("reload"), "F5", "load_records"},
    {text_key("refresh"), "", "run_builder_refresh"},
    {text_key("html_window"), "", "open_html_window"},
    {text_key("working_folder_change"), "", "choose_working_folder"},
    {"", "", ""},
    {text_key("exit"), "", "close_app"},
};

constexpr MenuEntry kAudio[] = {
    {text_key("play"), "Enter", "play_selected"},
    {text_key("autoplay"), "", "toggle_autoplay"},
    {text_key("previous_track"), "", "play_previous_track"},
    {text_key("next_track"), "", "play_next_track"},
    {text_key("middle_track"), "", "play_middle_track"},
    {text_key("pause"), "Space", "pause_resume_audio"},
    {text_key("stop"), "", "stop_audio"},
    {text_key("open_file"), "", "open_selected_file"},
};

constexpr MenuEntry kEdit[] = {
    {text_key("undo_curation"), "", "undo_curation"},
    {text_key("redo_curation"), "", "redo_curation"},
};

constexpr MenuEntry kInternet[] = {
    {text_key("search_more"), "", "search_more_music"},
    {text_key("local_scan"), "", "show_local_music_scan"},
    {text_key("search_queue"), "", "show_search_queue"},
    {text_key("review_new_tracks"), "", "show_new_tracks_review"},
    {text_key("scan_log_export"), "", "export_scan_logs"},
};

constexpr MenuEntry kTools[] = {
    {text_key("log_window"), "", "show_log_window"},
    {text_key("start_diagnostics"), "", "show_start_diagnostics"},
    {text_key("gui_regression_test"), "", "show_gui_regression_test"},
    {text_key("audio_dependency"), "", "check_audio_dependency"},
    {text_key("cache_cleanup"), "", "clean_music_cache"},
    {text_key("repair_catalog"), "", "repair_catalog"},
    {text_key("catalog_recovery_review"), "", "recover_catalog_from_known_sources"},
    {text_key("row_color_legend"), "", "show_row_color_legend"},
    {text_key("duplicate_search"), "", "show_duplicates"},
    {text_key("fingerprint_duplicates"), "", "show_fingerprint_duplicates"},
    {text_key("fingerprint_clusters"), "", "show_fingerprint_clusters"},
    {text_key("best_version_assistant"), "", "show_best_version_assistant"},
    {text_key("license_audit"), "", "export_license_audit"},
    {text_key("attribution_export"), "", "generate_attribution"},
    {text_key("rebuild_search_index"), "", "rebuild_search_index_action"},
    {text_key("backup_create"), "", "create_backup"},
    {text_key("backup_restore"), "", "restore_backup"},
    {text_key("catalog_snapshot"), "", "create_manual_snapshot"},
    {"", "", ""},
    {text_key("quality_profile"), "", "choose_quality_profile"},
    {text_key("quality_rules"), "", "show_quality_rules"},
    {text_key("waveform_preview"), "", "show_waveform_preview"},
    {text_key("track_structure"), "", "show_track_structure"},
    {text_key("loudness_normalization"), "", "show_loudness_normalization"},
    {text_key("source_rating"), "", "show_source_rating"},
    {text_key("quarantine_window"), "", "show_quarantine_window"},
    {text_key("automatic_shortlists"), "", "generate_automatic_shortlists"},
    {text_key("release_self_test"), "", "show_release_self_test"},
    {text_key("error_package"), "", "create_error_package"},
    {text_key("compression_profile"), "", "choose_compression_profile"},
    {text_key("gpu_compression"), "", "show_gpu_compression_info"},
    {text_key("show_database_size"), "", "show_database_size"},
    {text_key("compress_selected"), "", "compress_selected_records"},
    {text_key("recompress_original"), "", "recompress_selected_from_original"},
    {text_key("compress_over_mb"), "", "compress_over_mb"},
    {text_key("compress_largest"), "", "compress_largest"},
    {text_key("compress_until_mb"), "", "compress_until_size"},
};

constexpr MenuEntry kStats[] = {
    {text_key("stats_all"), "", "show_stats_all"},
    {text_key("stats_visible"), "", "show_stats_visible"},
    {text_key("stats_selected"), "", "show_stats_selected"},
};

constexpr MenuEntry kHelp[] = {
    {text_key("update_check"), "", "check_for_updates"},
    {text_key("release_health"), "", "show_release_health"},
    {text_key("code_signing_setup"), "", "show_code_signing_setup"},
    {text_key("website"), "", "open_website"},
    {"", "", ""},
    {text_key("about"), "", "show_about"},
};

template <std::size_t N>
void add_entries(MusicLibraryApp& app, QMenu* menu, const MenuEntry (&entries)[N]) {
  for (const MenuEntry& e : entries) {
    if (e.key.empty()) {
      menu->addSeparator();
      continue;
    }
    // The accelerator is only shown; the keys are bound by the window itself.
    QString label = app.t(e.key);
    if (*e.accelerator) label += QLatin1Char('\t') + QString::fromLatin1(e.accelerator);
    QAction* action = menu->addAction(label);
    action->setObjectName(QString::fromUtf8(e.key.data(), qsizetype(e.key.size())));
    const std::string command = e.command;
    action->setEnabled(app.commands.count(command) > 0);
    QObject::connect(action, &QAction::triggered, &app, [&app, command] { app.run_command(command); });
  }
}

void add_columns_menu(MusicLibraryApp& app, QMenu* menu) {
  menu->addAction(app.lang == QStringLiteral("de") ? QStringLiteral("Alle Spalten anzeigen")
                                                   : QStringLiteral("Show all columns"),
                  &app, [&app] { app.show_all_columns(); });
  QMenu* profiles = menu->addMenu(app.t("column_profiles"));
  for (const auto& p : COLUMN_PROFILES()) {
    const QString key = QString::fromUtf8(p.key.data(), qsizetype(p.key.size()));
    profiles->addAction(app.t(p.label_key), &app, [&app, key] { app.apply_column_profile(key); });
  }
  const json::Value* custom = json::member(app.settings, settings_keys::custom_column_profiles);
  if (custom && custom->IsObject() && custom->MemberCount() > 0) {
    profiles->addSeparator();
    std::vector<std::string> names;
    for (const auto& m : custom->GetObject()) names.emplace_back(m.name.GetString(), m.name.GetStringLength());
    std::sort(names.begin(), names.end());  // by character code: upper case first
    for (const auto& n : names) {
      const QString name = QString::fromStdString(n);
      profiles->addAction(name, &app, [&app, name] { app.apply_column_profile(name); });
    }
  }
  profiles->addSeparator();
  profiles->addAction(app.t("profile_save"), &app, [&app] { app.save_current_column_profile(); });
  menu->addSeparator();
  app.ensure_column_flags();
  for (const auto& c : COLUMNS) {
    const std::string key(c.key);
    QAction* action = menu->addAction(column_label(app.lang, c.key));
    action->setObjectName(QString::fromStdString(key));
    action->setCheckable(true);
    action->setChecked(app.column_vars[key]);
    QObject::connect(action, &QAction::toggled, &app, [&app, key](bool on) {
      app.column_vars[key] = on;
      app.apply_column_visibility();
    });
  }
}

void add_language_menu(MusicLibraryApp& app, QMenu* menu) {
  app.language_group = new QActionGroup(menu);
  app.language_group->setExclusive(true);
  const std::pair<std::string_view, const char*> choices[] = {
      {text_key("auto"), "auto"}, {text_key("german"), "de"}, {text_key("english"), "en"}};
  for (const auto& [key, value] : choices) {
    QAction* action = menu->addAction(app.t(key));
    action->setCheckable(true);
    action->setData(QString::fromLatin1(value));
    action->setChecked(app.language_setting == QLatin1String(value));
    app.language_group->addAction(action);
    const QString choice = QString::fromLatin1(value);
    QObject::connect(action, &QAction::triggered, &app, [&app, choice] {
      // Rebuilding the menu deletes this action: switch after the click has finished.
      QMetaObject::invokeMethod(&app, [&app, choice] { app.set_language(choice); }, Qt::QueuedConnection);
    });
  }
}

}  // namespace

void MusicLibraryApp::_build_menu() {
  auto* bar = new QMenuBar;
  const auto cascade = [&](std::string_view key) {
    QMenu* menu = bar->addMenu(t(key));
    menu->setObjectName(QString::fromUtf8(key.data(), qsizetype(key.size())));
    menu->setTearOffEnabled(false);
    return menu;
  };
  add_entries(*this, cascade(text_key("file")), kFile);
  add_entries(*this, cascade(text_key("audio")), kAudio);
  add_entries(*this, cascade(text_key("edit")), kEdit);
  add_entries(*this, cascade(text_key("internet")), kInternet);
  add_entries(*this, cascade(text_key("tools")), kTools);
  add_entries(*this, cascade(text_key("stats")), kStats);
  add_columns_menu(*this, cascade(text_key("columns")));
  add_language_menu(*this, cascade(text_key("language")));
  add_entries(*this, cascade(text_key("help")), kHelp);
  setMenuBar(bar);  // the old bar is deleted
}

}  // namespace sonvale
