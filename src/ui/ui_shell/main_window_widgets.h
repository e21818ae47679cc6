#pragma once
// The controls of the main window. The window builds them and keeps them; its own parts (the
// table, toolbar and player code) and the tests of the real window reach them through
// MusicLibraryApp::widgets(). Controllers never do: they see the table through RecordView.

#include <QPointer>

class QActionGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QSplitter;
class QTableView;
class QTreeWidget;

namespace sonvale {

class CatalogTableModel;
class PlayerBar;
class StatusLine;
class ToneCanvas;
class ToolTip;

struct MainWindowWidgets {
  // The line above the toolbar.
  QLabel* current_file_label = nullptr;
  QLabel* working_folder_label = nullptr;
  QPushButton* working_folder_button = nullptr;
  QLabel* logo_label = nullptr;

  // The toolbar: filter, curation filter, exports; player buttons and curation marks.
  QLabel* filter_label = nullptr;
  QLineEdit* filter_entry = nullptr;
  QPushButton* play_button = nullptr;
  QPushButton* autoplay_button = nullptr;
  QPushButton* previous_button = nullptr;
  QPushButton* next_button = nullptr;
  QPushButton* middle_button = nullptr;
  QPushButton* pause_button = nullptr;
  QPushButton* stop_button = nullptr;
  QPushButton* favorite_button = nullptr;
  QPushButton* reject_button = nullptr;
  QPushButton* neutral_button = nullptr;
  QLabel* curation_filter_label = nullptr;
  QComboBox* curation_filter_combo = nullptr;
  QPushButton* html_button = nullptr;
  QPushButton* stats_button = nullptr;
  QPushButton* search_button = nullptr;

  // The player bar (the playback controller's view) and its controls.
  PlayerBar* player_bar = nullptr;
  QLabel* position_label = nullptr;
  QSlider* position_slider = nullptr;
  QLabel* volume_label = nullptr;
  QSlider* volume_slider = nullptr;
  ToneCanvas* tone_canvas = nullptr;

  // The table with its details pane, and the status line.
  QSplitter* pane = nullptr;
  QTableView* tree = nullptr;
  CatalogTableModel* table_model = nullptr;
  QTreeWidget* details = nullptr;
  StatusLine* status_label = nullptr;
  ToolTip* tree_tooltip = nullptr;  // owned by the table's pointer handling
  QPointer<QMenu> row_menu;         // the row menu last opened

  QActionGroup* language_group = nullptr;
};

}  // namespace sonvale
