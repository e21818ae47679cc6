// Column visibility, widths, profiles, autofit and the heading menu of the main table.
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <QTimer>

#include "core/table/columns.h"
#include "ui/table/catalog_table_model.h"
#include "ui/table/column_stretch.h"
#include "ui/ui_shell/music_library_app.h"

namespace sonvale {

namespace {

// Decides which columns of the main table are shown and how wide they are, and stores both in the
// settings. The flags in table_.column_vars are the shared state: the menu and the profiles write
// them, apply_column_visibility carries them to the view, and save_column_state writes them to the
// settings together with the widths. Changes to many flags rebuild the menu before applying them,
// so that its check marks agree. Widths go through the one ColumnStretch attached to the view,
// which keeps the own widths apart from the drawn ones.
bool list_contains(const json::Value* list, std::string_view key) {
  if (!list || !list->IsArray()) return false;
  for (const auto& item : list->GetArray())
    if (json::text(item) == key) return true;
  return false;
}

// The strings and the list take their memory from the given allocator, which must be that of the
// document the list is stored in.
json::Value key_list(const std::vector<std::string>& keys, json::Allocator& a) {
  json::Value list(rapidjson::kArrayType);
  for (const auto& k : keys) list.PushBack(json::make_string(k, a), a);
  return list;
}

}  // namespace

// A column's flag as the settings give it when the flag is first made.
static bool stored_visibility(const SettingsMap& settings, std::string_view key) {
  // A stored visible list wins over a hidden list. With visible = ["title"] every other column is
  // off, even if the hidden list is empty. A column that neither list knows is therefore off when
  // a visible list exists, and on when only a hidden list does.
  const json::Value* visible = json::member(settings, settings_keys::visible_columns);
  if (visible && visible->IsArray()) return list_contains(visible, key);
  const json::Value* hidden = json::member(settings, settings_keys::hidden_columns);
  if (hidden && hidden->IsArray()) return !list_contains(hidden, key);
  return true;
}

std::vector<std::string> CatalogTable::visible_column_keys() const {
  std::vector<std::string> keys;
  for (const auto& c : COLUMNS) {
    const auto flag = table_.column_vars.find(std::string(c.key));
    // A column without a flag follows the view, or counts as shown while there is no view. The
    // index can be dereferenced unchecked because the key comes from COLUMNS itself.
    const bool shown =
        flag == table_.column_vars.end()
            ? (ui_.tree ? !ui_.tree->isColumnHidden(int(*column_index(c.key))) : true)
            : flag->second;
    if (shown) keys.emplace_back(c.key);
  }
  // With every column unchecked the table still shows the title.
  if (keys.empty()) keys = {"title"};
  return keys;
}

// The columns whose flag is set or not made yet, in column order.
std::vector<std::string> CatalogTable::flagged_column_keys() const {
  std::vector<std::string> keys;
  for (const auto& c : COLUMNS) {
    const auto flag = table_.column_vars.find(std::string(c.key));
    if (flag == table_.column_vars.end() || flag->second) keys.emplace_back(c.key);
  }
  // May be empty, unlike the result of visible_column_keys; each caller picks its own fallback.
  return keys;
}

void CatalogTable::apply_column_visibility() {
  if (!ui_.tree) return;
  std::vector<std::string> shown = flagged_column_keys();
  // The title is shown without setting its flag, so its menu entry stays unchecked like the
  // others.
  if (shown.empty()) shown = {"title"};
  bool changed = false;
  for (std::size_t i = 0; i < COLUMNS.size(); ++i) {
    const bool visible = std::find(shown.begin(), shown.end(), COLUMNS[i].key) != shown.end();
    // One side says visible and the other hidden, so equal values mean the view is in the wrong
    // state: true and true is a wanted column that is still hidden. Columns already right are left
    // alone, and the layout is redone only after a real change.
    if (visible == ui_.tree->isColumnHidden(int(i))) {
      ui_.tree->setColumnHidden(int(i), !visible);
      changed = true;
    }
  }
  if (changed) column_stretch().apply();
  // Saved even if no column changed, since the flags can differ from the settings while the view
  // already matches them.
  save_column_state();
}

// Creates the stretch on first use and finds the attached one afterwards. ui_.tree must be set,
// which the callers check, and the stretch keeps a reference to table_.column_widths, so that map
// has to outlive it.
ColumnStretch& CatalogTable::column_stretch() {
  if (ColumnStretch* attached = ColumnStretch::of(ui_.tree)) return *attached;
  return *new ColumnStretch(ui_.tree, table_.column_widths);
}

void CatalogTable::apply_stored_column_widths() {
  if (!ui_.tree) return;
  column_stretch().apply();
}

void CatalogTable::show_all_columns() {
  for (const auto& c : COLUMNS) table_.column_vars[std::string(c.key)] = true;
  app_._build_menu();
  apply_column_visibility();
}

void CatalogTable::save_column_state() {
  if (!ui_.tree) return;
  std::vector<std::string> visible = flagged_column_keys();
  // With all flags off, the columns the view really shows are stored. After
  // apply_column_visibility that is the title alone, so flags made from these settings later have
  // the title switched on. If the view hides everything too, all columns are stored, which keeps
  // the visible list from ever being written empty.
  if (visible.empty()) {
    for (std::size_t i = 0; i < COLUMNS.size(); ++i)
      if (!ui_.tree->isColumnHidden(int(i))) visible.emplace_back(COLUMNS[i].key);
    if (visible.empty())
      for (const auto& c : COLUMNS) visible.emplace_back(c.key);
  }
  std::vector<std::string> hidden;
  for (const auto& c : COLUMNS)
    if (std::find(visible.begin(), visible.end(), c.key) == visible.end())
      hidden.emplace_back(c.key);
  auto& a = session_->settings().map().GetAllocator();
  json::set_member(session_->settings().map(), settings_keys::visible_columns, key_list(visible, a),
                   a);
  json::set_member(session_->settings().map(), settings_keys::hidden_columns, key_list(hidden, a),
                   a);
  // The columns' own widths, not the stretched ones: a smaller window next time gets them back.
  const ColumnStretch& stretch = column_stretch();
  json::Value widths(rapidjson::kObjectType);
  // Hidden columns are included, so a column keeps its width while it is not shown.
  for (std::size_t i = 0; i < COLUMNS.size(); ++i)
    widths.AddMember(json::make_string(COLUMNS[i].key, a), json::Value(stretch.own_width(int(i))),
                     a);
  json::set_member(session_->settings().map(), settings_keys::column_widths, std::move(widths), a);
  session().settings().set_text(settings_keys::column_state_saved_at,
                                QString::fromStdString(local_timestamp_now()));
}

// Searches the built-in profiles by key first and then the custom ones by name, and turns the
// result into a flag for every column.
void CatalogTable::apply_column_profile(const QString& key) {
  const std::string k = key.toStdString();
  std::vector<std::string> columns;
  QString label;
  for (const auto& p : COLUMN_PROFILES())
    if (p.key == k) {
      for (auto c : p.columns) columns.emplace_back(c);
      label = t(p.label_key);
    }
  // An empty label means that no built-in profile matched. Stored keys that are not column keys
  // are dropped.
  if (label.isEmpty()) {
    const json::Value* custom =
        json::member(session_->settings().map(), settings_keys::custom_column_profiles);
    const json::Value* list = custom ? json::member(*custom, k) : nullptr;
    if (list && list->IsArray())
      for (const auto& item : list->GetArray())
        if (is_column_key(json::text(item))) columns.emplace_back(json::text(item));
    label = key;
  }
  // An unknown name or a list without a usable key leaves flags, menu and settings as they were,
  // instead of switching every column off.
  if (columns.empty()) return;
  for (const auto& c : COLUMNS)
    table_.column_vars[std::string(c.key)] =
        std::find(columns.begin(), columns.end(), c.key) != columns.end();
  app_._build_menu();
  apply_column_visibility();
  session().settings().set_text(settings_keys::last_column_profile, key);
  set_status(text_filled(session_->lang(), "profile_applied", {{"name", label}}));
}

void CatalogTable::save_current_column_profile() {
  const auto answer = dialogs().ask_text(t("column_profiles"), t("profile_name_prompt"));
  if (!answer) return;
  const QString name = answer->trimmed();
  if (name.isEmpty()) return;
  auto& a = session_->settings().map().GetAllocator();
  json::Value* custom =
      json::member(session_->settings().map(), settings_keys::custom_column_profiles);
  if (!custom || !custom->IsObject()) {
    json::set_member(session_->settings().map(), settings_keys::custom_column_profiles,
                     json::Value(rapidjson::kObjectType), a);
    // Fetched again because the earlier pointer was null or pointed at a value that was not an
    // object.
    custom = json::member(session_->settings().map(), settings_keys::custom_column_profiles);
  }
  // visible_column_keys falls back to the title, so a saved profile holds at least one column.
  json::set_member(*custom, name.toStdString(), key_list(visible_column_keys(), a), a);
  session().settings().changed();
  app_._build_menu();
  set_status(text_filled(session_->lang(), "profile_saved", {{"name", name}}));
}

void CatalogTable::autofit_columns(const std::vector<std::string>& keys) {
  if (keys.empty() || !ui_.tree) return;
  const QFontMetrics body(QApplication::font());
  const QFontMetrics heading(ui_.tree->horizontalHeader()->font());
  const TableContext ctx = table_context();
  for (const auto& key : keys) {
    const auto column = column_index(key);
    if (!column) continue;
    // The own width is the widest text plus a margin, kept between 56 and 640 pixels. A heading of
    // 40 pixels gives 72; a cell of 700 gives 728, cut to 640; a heading of 10 over empty cells
    // gives 42, raised to 56. Only the records now in the table are measured.
    int width = heading.horizontalAdvance(column_label(session_->lang(), key)) + 32;
    for (const Record* r : table_.visible_records)
      width = std::max(width, body.horizontalAdvance(sonvale::table_value(*r, key, ctx)) + 28);
    column_stretch().set_own_width(*column, std::clamp(width, 56, 640));
  }
  // Laid out once after all own widths are set, because the share of each column depends on the
  // sum.
  column_stretch().apply();
  save_column_state();
  set_status(text_filled(session_->lang(), "columns_fitted", {{"count", qint64(keys.size()), 0}}));
}

void CatalogTable::show_column_header_menu(const QPoint& global_pos, int logical_column) {
  if (logical_column < 0 || logical_column >= int(COLUMNS.size()) ||
      ui_.tree->isColumnHidden(logical_column))
    return;
  const std::string key(COLUMNS[std::size_t(logical_column)].key);
  // exec returns only when the menu has closed, so the menu can live on the stack.
  QMenu menu(&app_);
  menu.addAction(t("fit_column"), this, [this, key] { autofit_columns({key}); });
  menu.addAction(t("fit_visible_columns"), this, [this] {
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < COLUMNS.size(); ++i)
      if (!ui_.tree->isColumnHidden(int(i))) shown.emplace_back(COLUMNS[i].key);
    autofit_columns(shown);
  });
  menu.exec(global_pos);
}

// Flags are made from the settings the first time the menu is built, and kept afterwards.
void CatalogTable::ensure_column_flags() {
  for (const auto& c : COLUMNS) {
    const std::string key(c.key);
    // Tested with count because operator[] would itself create the flag.
    if (!table_.column_vars.count(key))
      table_.column_vars[key] = stored_visibility(session_->settings().map(), c.key);
  }
}

}  // namespace sonvale
