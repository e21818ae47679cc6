// Switching the language and relabelling the main window.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "core/foundation/build_constants.h"
#include "platform/platform.h"
#include "ui/playback/playback_controller.h"
#include "ui/table/catalog_table_model.h"
#include "ui/ui_shell/music_library_app.h"
#include "ui/ui_shell/qt_dialogs.h"

namespace sonvale {

void MusicLibraryApp::set_language(const QString& choice) {
  session_->set_language_choice(choice);
  session_->settings().set_text(settings_keys::language, choice);
  enrich_runtime_fields();
  catalog_table_->labels_changed();
  catalog_table_->build_search_index();
  setWindowTitle(APP_NAME);
  _build_menu();
  apply_language_text();
  catalog_table_->refresh_tree();
  // The previous language's texts and search index are gone.
  platform::release_free_memory();
}

// The pause and autoplay buttons show the player's state: the playback controller relabels
// them itself when the language changes.
void MusicLibraryApp::apply_language_text() {
  ui_.filter_label->setText(t("filter"));
  ui_.play_button->setText(t("play"));
  ui_.previous_button->setText(t("previous_track"));
  ui_.next_button->setText(t("next_track"));
  ui_.middle_button->setText(t("middle_track"));
  ui_.stop_button->setText(t("stop"));
  ui_.curation_filter_label->setText(t("curation_filter"));
  catalog_table_->configure_curation_filter_combo();
  ui_.html_button->setText(t("html_window"));
  ui_.stats_button->setText(t("stats"));
  ui_.search_button->setText(t("search_more"));
  update_working_folder_label();
  ui_.details->setHeaderLabels({t("field"), t("value")});
  update_current_file(playback_->playing_record());
  ui_.table_model->relabel();
}

}  // namespace sonvale
