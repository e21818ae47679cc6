// The working folder in the window: its label and the command that changes it.
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include "core/foundation/build_constants.h"
#include "core/foundation/paths.h"
#include "ui/ui_shell/music_library_app.h"
#include "ui/ui_shell/on_worker.h"

namespace sonvale {

namespace {

// The label's text, shortened to its first 52 and last 55 characters beyond 110.
QString shortened_label(const QString& full) {
  if (full.size() <= 110) return full;
  return full.left(52) + QStringLiteral("...") + full.right(55);
}

}  // namespace

void MusicLibraryApp::update_working_folder_label() {
  if (!ui_.working_folder_label) return;
  ui_.working_folder_label->setText(
      shortened_label(t("working_folder") + QStringLiteral(": ") + paths()->ROOT));
}

void MusicLibraryApp::add_folder_change_blocker(std::function<QString()> blocker) {
  folder_change_blockers_.push_back(std::move(blocker));
}

void MusicLibraryApp::choose_working_folder() {
  if (folder_change_running_) {
    dialogs().show_warning(APP_NAME, t("working_folder_change_running"));
    return;
  }
  for (const auto& blocker : folder_change_blockers_) {
    if (const QString reason = blocker(); !reason.isEmpty()) {
      dialogs().show_warning(APP_NAME, reason);
      return;
    }
  }
  const QString chosen = dialogs().choose_folder(t("working_folder_change"), paths()->ROOT);
  if (chosen.isEmpty()) return;
  const QString folder = resolve_path(chosen);
  if (folder == resolve_path(paths()->ROOT)) {
    set_status(text_filled(session_->lang(), "working_folder_changed", {{"path", folder}}));
    return;
  }
  if (holds_catalog(folder)) {
    switch_working_folder(folder);
    return;
  }
  if (!dialogs().ask_yes_no(APP_NAME, t("working_folder_copy_prompt"))) {
    dialogs().show_warning(APP_NAME, t("working_folder_missing_catalog"));
    return;
  }
  // The cache may hold many tracks: the copy runs on a worker while the window stays usable.
  folder_change_running_ = true;
  set_status(t("working_folder_copying"));
  const QString source = paths()->CACHE_DIR;
  on_worker<QString>(
      this,
      [source, folder] {
        const QString target = QDir(folder).filePath(QStringLiteral("assets/music_cache"));
        return QDir().mkpath(target) ? copy_tree(source, target)
                                     : QStringLiteral("%1: cannot create folder").arg(target);
      },
      [this, folder](const QString& error) {
        if (!error.isEmpty()) {
          folder_change_running_ = false;
          set_status({});
          dialogs().show_error(APP_NAME, error);
          return;
        }
        dialogs().show_info(APP_NAME, t("working_folder_copy_done"));
        switch_working_folder(folder);
      });
}

// The new folder's settings, menus and texts take effect at once; its catalog is read on a
// worker. Until it is swapped in, the table is empty, so that nothing of the old folder's
// records (a curation mark, a path) can be written into the new folder's files.
void MusicLibraryApp::switch_working_folder(const QString& folder) {
  folder_change_running_ = true;
  const QStringList hints = write_project_root_hint(folder);
  // What is still unsaved belongs to the old folder's settings file.
  (void)session_->settings().flush();
  configure_paths(folder);
  refresh_settings_from_current_root();
  _build_menu();
  apply_language_text();
  update_working_folder_label();
  adopt_prepared_catalog(PreparedCatalog{});
  set_status(t("loading"));
  reload_records([this, hints] {
    folder_change_running_ = false;
    const QString remembered = hints.isEmpty()
                                   ? text_filled(session_->lang(), "working_folder_hint_failed",
                                                 {{"name", ROOT_HINT_NAME}})
                                   : text_filled(session_->lang(), "working_folder_hint_stored",
                                                 {{"files", hints.join(QStringLiteral(", "))}});
    set_status(text_filled(session_->lang(), "working_folder_changed", {{"path", paths()->ROOT}}) +
               QLatin1Char(' ') + remembered);
  });
}

void MusicLibraryApp::refresh_settings_from_current_root() {
  session_->settings().load();
  session_->set_language_choice(
      setting_text(session_->settings().map(), settings_keys::language, QStringLiteral("auto")));
  catalog_table_->init_state_from_settings();
  if (ui_.filter_entry)
    ui_.filter_entry->setText(
        setting_text(session_->settings().map(), settings_keys::search_filter));
  catalog_table_->state().column_vars.clear();
  catalog_table_->apply_stored_column_widths();
}

}  // namespace sonvale
