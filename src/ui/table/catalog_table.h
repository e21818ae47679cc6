#pragma once
// The main table of the window: filter, sort, refresh, selection, details pane, columns
// (visibility, widths, profiles, heading menu), and the pointer on the table (links, hover, the
// curation cell, the row menu). It keeps the table's view state and works on the window's
// controls; the window builds those controls and forwards to this class.

#include <QObject>
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/record.h"
#include "core/session/session.h"
#include "core/table/table_state.h"
#include "core/table/table_view.h"
#include "core/table/tree_link.h"

class QMenu;
class QPoint;

namespace sonvale {

class ColumnStretch;
class Dialogs;
class MusicLibraryApp;
class Session;
struct MainWindowWidgets;

class CatalogTable : public QObject {
  Q_OBJECT

 public:
  CatalogTable(MusicLibraryApp& window, Session& session, MainWindowWidgets& widgets);

  TableState& state() { return table_; }
  const TableState& state() const { return table_; }
  // Sort, filters, profile and column widths as the settings give them.
  void init_state_from_settings();

  // ---- cells, filter and sort ----
  // The context of cells for the current language, profile and thresholds; `files` is the
  // folder listing of one refresh pass (null tests the file system directly).
  TableContext table_context(FileExistenceCache* files = nullptr) const;
  QString table_value(const Record& record, std::string_view key) const;
  void build_search_index();
  void rebuild_search_index_action();
  void apply_filter();
  void on_search_filter_changed();
  void configure_curation_filter_combo();
  void on_curation_filter_changed(int index);
  void sort_records();
  void sort_by(const std::string& key);
  void refresh_tree();
  // After records changed in memory (curation, fields): the sort keys and rows of `affected`
  // (the changed records and those sharing an alias with them) are computed again.
  void records_changed(const std::vector<Record*>& affected,
                       ChangedFields what = ChangedFields::Any);
  // After a record's local path changed: its identity keys too.
  void record_changed(Record* record);
  // After a reload replaced `affected` in place: whether the rows shown are still the right
  // ones in the right order (none of them moved in the order or entered or left the filter),
  // so that only their cells need showing again.
  bool rows_still_match(const std::vector<Record*>& affected) const;
  // After anything that changes many cells at once (language, quality profile or rules).
  void cells_changed();
  // After a change of language: only the columns whose text follows it sort again.
  void labels_changed();
  // After a change of marks (records_changed has drawn their rows again): filters again only
  // when the curation filter picks by mark, a filter text is set or the order is out of date.
  void refilter_after_marks();
  void show_row_color_legend();

  // ---- columns ----
  void apply_column_visibility();
  void show_all_columns();
  void ensure_column_flags();         // the visibility flags, from the settings when first made
  void apply_stored_column_widths();  // stored widths, else the defaults
  ColumnStretch& column_stretch();    // the columns' own widths, stretched to the table's width
  void save_column_state();
  void apply_column_profile(const QString& key);
  void save_current_column_profile();
  std::vector<std::string> visible_column_keys() const;
  void autofit_columns(const std::vector<std::string>& keys);
  void show_column_header_menu(const QPoint& global_pos, int logical_column);

  // ---- selection and details ----
  Record* selected_record() const;
  std::vector<Record*> selected_records() const;
  Record* record_for_item(const QString& row_id) const;
  // The selection, else the rows shown, else every record.
  std::vector<Record*> action_records() const;
  int visible_index_for_record(const Record& record) const;
  void select_record_in_tree(const Record& record);
  void select_records_by_keys(const std::vector<std::string>& keys,
                              const std::string& focus_key = {});
  // The rows of `records` that are shown; the cursor on the row of `focus`, else the first.
  void select_records(const std::vector<Record*>& records, const Record* focus = nullptr);
  void select_all_visible();
  void update_details();

  // ---- the pointer on the table; positions are in the table's viewport ----
  std::optional<std::string> tree_display_column(const QPoint& pos) const;
  Record* tree_record_at(const QPoint& pos) const;
  std::optional<TreeLink> tree_link_info(const QPoint& pos);
  void on_tree_motion(const QPoint& pos, const QPoint& global_pos);
  void on_tree_left_click(const QPoint& pos);
  void open_tree_link(const TreeLink& link);
  void on_tree_right_click(const QPoint& pos, const QPoint& global_pos);
  QMenu* build_row_menu(const std::vector<Record*>& list);
  void open_record_local(Record* record);
  void open_record_url(const Record* record);

 private:
  std::vector<std::string> flagged_column_keys() const;
  // Selects `rows` (ascending, each once, not empty) as one selection; the cursor on
  // `focus_row`, scrolled into view.
  void select_rows(const std::vector<int>& rows, int focus_row);
  QString t(std::string_view key) const;
  void set_status(const QString& text);
  Dialogs& dialogs();
  Session& session() { return *session_; }

  MusicLibraryApp& app_;
  Session* session_;
  MainWindowWidgets& ui_;
  TableState table_;
};

}  // namespace sonvale
