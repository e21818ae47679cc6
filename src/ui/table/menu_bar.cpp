// The menu bar: the application's command map, rebuilt whole in the current language.
#include "ui/table/menu_bar.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

#include "core/table/columns.h"
#include "ui/ui_shell/music_library_app.h"

namespace sonvale {

namespace {

// Builds the whole menu bar from constant entry tables, plus two menus made at run time from the
// column table and the language choices. _build_menu creates a new bar, fills one cascade after
// another through the add_ helpers and installs the bar last. Command actions come from the
// command registry and are shared, while the column, profile and language actions belong to their
// menu and are deleted with it. Check marks and profile names are read only while building, so
// code that changes them from elsewhere calls _build_menu again.
constexpr MenuEntry kFile[] = {
    {text_key("reload"), "F5", CommandId::load_records},
    {text_key("refresh"), "", CommandId::run_builder_refresh},
    {text_key("html_window"), "", CommandId::open_html_window},
    {text_key("working_folder_change"), "", CommandId::choose_working_folder},
    {"", "", std::nullopt},
    {text_key("exit"), "", CommandId::close_app},
};

constexpr MenuEntry kAudio[] = {
    {text_key("play"), "Enter", CommandId::play_selected},
    {text_key("autoplay"), "", CommandId::toggle_autoplay},
    {text_key("previous_track"), "", CommandId::play_previous_track},
    {text_key("next_track"), "", CommandId::play_next_track},
    {text_key("middle_track"), "", CommandId::play_middle_track},
    {text_key("pause"), "Space", CommandId::pause_resume_audio},
    {text_key("stop"), "", CommandId::stop_audio},
    {text_key("open_file"), "", CommandId::open_selected_file},
};

constexpr MenuEntry kEdit[] = {
    {text_key("undo_curation"), "", CommandId::undo_curation},
    {text_key("redo_curation"), "", CommandId::redo_curation},
};

constexpr MenuEntry kInternet[] = {
    {text_key("search_more"), "", CommandId::search_more_music},
    {text_key("local_scan"), "", CommandId::show_local_music_scan},
    {text_key("search_queue"), "", CommandId::show_search_queue},
    {text_key("review_new_tracks"), "", CommandId::show_new_tracks_review},
    {text_key("scan_log_export"), "", CommandId::export_scan_logs},
};

constexpr MenuEntry kTools[] = {
    {text_key("log_window"), "", CommandId::show_log_window},
    {text_key("start_diagnostics"), "", CommandId::show_start_diagnostics},
    {text_key("gui_regression_test"), "", CommandId::show_gui_regression_test},
    {text_key("audio_dependency"), "", CommandId::check_audio_dependency},
    {text_key("cache_cleanup"), "", CommandId::clean_music_cache},
    {text_key("repair_catalog"), "", CommandId::repair_catalog},
    {text_key("catalog_recovery_review"), "", CommandId::recover_catalog_from_known_sources},
    {text_key("row_color_legend"), "", CommandId::show_row_color_legend},
    {text_key("duplicate_search"), "", CommandId::show_duplicates},
    {text_key("fingerprint_duplicates"), "", CommandId::show_fingerprint_duplicates},
    {text_key("fingerprint_clusters"), "", CommandId::show_fingerprint_clusters},
    {text_key("best_version_assistant"), "", CommandId::show_best_version_assistant},
    {text_key("license_audit"), "", CommandId::export_license_audit},
    {text_key("attribution_export"), "", CommandId::generate_attribution},
    {text_key("rebuild_search_index"), "", CommandId::rebuild_search_index_action},
    {text_key("backup_create"), "", CommandId::create_backup},
    {text_key("backup_restore"), "", CommandId::restore_backup},
    {text_key("catalog_snapshot"), "", CommandId::create_manual_snapshot},
    {"", "", std::nullopt},
    {text_key("quality_profile"), "", CommandId::choose_quality_profile},
    {text_key("quality_rules"), "", CommandId::show_quality_rules},
    {text_key("waveform_preview"), "", CommandId::show_waveform_preview},
    {text_key("track_structure"), "", CommandId::show_track_structure},
    {text_key("loudness_normalization"), "", CommandId::show_loudness_normalization},
    {text_key("source_rating"), "", CommandId::show_source_rating},
    {text_key("quarantine_window"), "", CommandId::show_quarantine_window},
    {text_key("automatic_shortlists"), "", CommandId::generate_automatic_shortlists},
    {text_key("release_self_test"), "", CommandId::show_release_self_test},
    {text_key("error_package"), "", CommandId::create_error_package},
    {text_key("compression_profile"), "", CommandId::choose_compression_profile},
    {text_key("gpu_compression"), "", CommandId::show_gpu_compression_info},
    {text_key("show_database_size"), "", CommandId::show_database_size},
    {text_key("compress_selected"), "", CommandId::compress_selected_records},
    {text_key("recompress_original"), "", CommandId::recompress_selected_from_original},
    {text_key("compress_over_mb"), "", CommandId::compress_over_mb},
    {text_key("compress_largest"), "", CommandId::compress_largest},
    {text_key("compress_until_mb"), "", CommandId::compress_until_size},
};

constexpr MenuEntry kStats[] = {
    {text_key("stats_all"), "", CommandId::show_stats_all},
    {text_key("stats_visible"), "", CommandId::show_stats_visible},
    {text_key("stats_selected"), "", CommandId::show_stats_selected},
};

constexpr MenuEntry kHelp[] = {
    {text_key("update_check"), "", CommandId::check_for_updates},
    {text_key("release_health"), "", CommandId::show_release_health},
    {text_key("code_signing_setup"), "", CommandId::show_code_signing_setup},
    {text_key("website"), "", CommandId::open_website},
    {"", "", std::nullopt},
    {text_key("about"), "", CommandId::show_about},
};

// The entries are the commands' shared actions, relabelled in the current language.
void add_entries(MusicLibraryApp& app, QMenu* menu, std::span<const MenuEntry> entries) {
  for (const MenuEntry& e : entries) {
    // Tested before the key is translated, because a separator's key is empty.
    if (!e.command) {
      menu->addSeparator();
      continue;
    }
    // The accelerator is only shown; the keys are bound by the window itself.
    QString label = app.t(e.key);
    // A menu draws the text after a tab in its shortcut column, so the entry "reload" shows F5
    // there. An empty accelerator must be "" and not null, since its first character is read here.
    if (*e.accelerator) label += QLatin1Char('\t') + QString::fromLatin1(e.accelerator);
    // One action serves a command wherever it appears. The row menu of the table uses the action
    // of compress_selected too, so a text set here shows there as well, and the last text set
    // wins.
    QAction* action = app.command_registry().action(*e.command);
    action->setText(label);
    // Adding an existing action does not hand it to the menu, so deleting the old bar on a rebuild
    // leaves the command's action alive.
    menu->addAction(action);
  }
}

// Fills the menu in three parts: show all columns, the submenu of profiles (built-in, then custom,
// then save), and one checkable entry for each column. The handlers use app as their context
// object, so their connections end with it.
void add_columns_menu(MusicLibraryApp& app, QMenu* menu) {
  menu->addAction(app.t("show_all_columns"), &app, [&app] { app.table().show_all_columns(); });
  QMenu* profiles = menu->addMenu(app.t("column_profiles"));
  for (const auto& p : COLUMN_PROFILES()) {
    // The key is a view with a length and need not end in a zero character. The QString made from
    // it is copied into the handler, which runs long after this loop.
    const QString key = QString::fromUtf8(p.key.data(), qsizetype(p.key.size()));
    profiles->addAction(app.t(p.label_key), &app,
                        [&app, key] { app.table().apply_column_profile(key); });
  }
  const json::Value* custom =
      json::member(app.session().settings().map(), settings_keys::custom_column_profiles);
  // A missing, malformed or empty set of custom profiles adds neither entries nor a second
  // separator.
  if (custom && custom->IsObject() && custom->MemberCount() > 0) {
    profiles->addSeparator();
    // The names are copied out because sorting the settings object itself would change what is
    // stored.
    std::vector<std::string> names;
    for (const auto& m : custom->GetObject())
      names.emplace_back(m.name.GetString(), m.name.GetStringLength());
    std::sort(names.begin(), names.end());  // by character code: upper case first
    for (const auto& n : names) {
      const QString name = QString::fromStdString(n);
      profiles->addAction(name, &app, [&app, name] { app.table().apply_column_profile(name); });
    }
  }
  profiles->addSeparator();
  profiles->addAction(app.t("profile_save"), &app,
                      [&app] { app.table().save_current_column_profile(); });
  menu->addSeparator();
  // Has to run before the loop: column_vars[key] would create a missing flag as false, and the
  // column would be unchecked whatever the settings say.
  app.table().ensure_column_flags();
  for (const auto& c : COLUMNS) {
    const std::string key(c.key);
    QAction* action = menu->addAction(column_label(app.session().lang(), c.key));
    // The object name is the untranslated column key, so an entry can be found in whichever
    // language the menu is shown.
    action->setObjectName(QString::fromStdString(key));
    action->setCheckable(true);
    // Set before toggled is connected. Otherwise each checked column would run the handler while
    // the menu is being built, applying the visibility and saving the settings every time.
    action->setChecked(app.table().state().column_vars[key]);
    // The action already shows its new state, so this handler only stores the flag and applies it.
    // The profile functions change many flags at once and therefore rebuild the menu.
    QObject::connect(action, &QAction::toggled, &app, [&app, key](bool on) {
      app.table().state().column_vars[key] = on;
      app.table().apply_column_visibility();
    });
  }
}

void add_language_menu(MusicLibraryApp& app, QMenu* menu) {
  // The group is a child of the menu and is deleted with it, so each rebuild stores a new group
  // here.
  app.widgets().language_group = new QActionGroup(menu);
  app.widgets().language_group->setExclusive(true);
  const std::pair<std::string_view, const char*> choices[] = {
      {text_key("auto"), "auto"}, {text_key("german"), "de"}, {text_key("english"), "en"}};
  for (const auto& [key, value] : choices) {
    QAction* action = menu->addAction(app.t(key));
    action->setCheckable(true);
    action->setData(QString::fromLatin1(value));
    // Compares with the choice and not with the language in use: under "auto" the automatic entry
    // stays checked, whichever language that leads to.
    action->setChecked(app.session().language_choice() == QLatin1String(value));
    app.widgets().language_group->addAction(action);
    const QString choice = QString::fromLatin1(value);
    // Listens to triggered because toggled would also fire for the entry that the exclusive group
    // unchecks, which would ask for two languages on one click.
    QObject::connect(action, &QAction::triggered, &app, [&app, choice] {
      // Rebuilding the menu deletes this action: switch after the click has finished.
      QMetaObject::invokeMethod(
          &app, [&app, choice] { app.set_language(choice); }, Qt::QueuedConnection);
    });
  }
}

}  // namespace

// The spans point at the constant arrays above, so nothing is copied except the list of cascades,
// and the entries stay valid for the whole run. _build_menu uses the arrays directly and does not
// read this table, so a new cascade has to be added in both places.
std::vector<MenuCascade> menu_table() {
  return {{text_key("file"), kFile},   {text_key("audio"), kAudio},
          {text_key("edit"), kEdit},   {text_key("internet"), kInternet},
          {text_key("tools"), kTools}, {text_key("stats"), kStats},
          {text_key("help"), kHelp}};
}

void MusicLibraryApp::_build_menu() {
  // Made without a parent; setMenuBar at the end takes ownership.
  auto* bar = new QMenuBar;
  // Adds an empty menu with a translated title and the plain key as its object name. The order of
  // the calls below is the order of the menus on screen.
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
