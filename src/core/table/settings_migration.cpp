/*
 * Brings stored table settings up to the current schema version. Settings that are already current
 * are returned untouched; otherwise the visible list, or failing that the hidden list, is
 * rewritten so that the license_risk and added_at columns are shown. The new version number is
 * then stored and the map written to disk, which keeps the migration from running again on the
 * next load.
 */
#include "core/table/settings_migration.h"

#include <algorithm>

#include "core/foundation/build_constants.h"
#include "core/foundation/paths.h"
#include "core/table/columns.h"

namespace sonvale {

namespace {

// `list` must be an array. Items that are not strings are skipped, as are those the json helpers
// class as big integers.
std::vector<std::string> string_items(const json::Value& list) {
  std::vector<std::string> items;
  for (const auto& item : list.GetArray())
    if (item.IsString() && !json::is_big_integer(item))
      items.emplace_back(item.GetString(), item.GetStringLength());
  return items;
}

json::Value string_list(const std::vector<std::string>& items, json::Allocator& allocator) {
  json::Value list(rapidjson::kArrayType);
  for (const auto& item : items) list.PushBack(json::make_string(item, allocator), allocator);
  return list;
}

bool contains(const std::vector<std::string>& items, std::string_view key) {
  return std::find(items.begin(), items.end(), key) != items.end();
}

// Rebuilds both lists from the visible one; a stored hidden list is overwritten. `visible` must
// not point into `map`, whose members are replaced here.
void migrate_visible_columns(SettingsMap& map, const json::Value& visible) {
  std::vector<std::string> result;
  for (auto& item : string_items(visible))
    if (is_column_key(item)) result.push_back(item);
  const std::pair<std::string_view, std::string_view> required[] = {{"license_risk", "license"},
                                                                    {"added_at", "is_new"}};
  // A missing column goes right after its anchor, or without one to its table position, capped at
  // the list's end. From "title, license", license_risk lands behind license at 2; added_at finds
  // no is_new and takes its table index 2, giving "title, license, added_at, license_risk".
  for (const auto& [column, anchor] : required) {
    if (contains(result, column)) continue;
    auto at = std::find(result.begin(), result.end(), anchor);
    std::size_t position = at != result.end()
                               ? std::size_t(at - result.begin()) + 1
                               : std::min(std::size_t(*column_index(column)), result.size());
    result.insert(result.begin() + std::ptrdiff_t(position), std::string(column));
  }
  // The hidden list is the complement of the visible one, in table order, so each known column is
  // in exactly one of the two.
  std::vector<std::string> hidden;
  for (const auto& c : COLUMNS)
    if (!contains(result, c.key)) hidden.emplace_back(c.key);
  auto& a = map.GetAllocator();
  json::set_member(map, settings_keys::visible_columns, string_list(result, a), a);
  json::set_member(map, settings_keys::hidden_columns, string_list(hidden, a), a);
}

// Used when there is no visible list, and none is created. Unknown keys drop out, and the rest
// take table order.
void migrate_hidden_columns(SettingsMap& map, const json::Value& hidden_value) {
  const auto stored = string_items(hidden_value);
  std::vector<std::string> hidden;
  for (const auto& c : COLUMNS)
    if (c.key != "license_risk" && c.key != "added_at" && contains(stored, c.key))
      hidden.emplace_back(c.key);
  auto& a = map.GetAllocator();
  json::set_member(map, settings_keys::hidden_columns, string_list(hidden, a), a);
}

}  // namespace

SettingsMap& migrate_settings(SettingsMap& map, const QString& save_path) {
  // Anything but an object is replaced by an empty one, since members can only be read from and
  // set on an object.
  if (!map.IsObject()) map.SetObject();
  const json::Value* version = json::member(map, settings_keys::ui_schema_version);
  // A missing version, or one that is not a whole number, counts as 0 and so as older than any
  // positive schema version.
  const long long current = version ? whole_number(*version).value_or(0) : 0;
  if (current >= APP_UI_SCHEMA_VERSION) return map;

  const json::Value* visible = json::member(map, settings_keys::visible_columns);
  const json::Value* hidden = json::member(map, settings_keys::hidden_columns);
  if (visible && visible->IsArray()) {
    // A deep copy, because the migration sets members of the same map and the pointer into it
    // might not survive that.
    const json::Value copy(*visible, map.GetAllocator());
    migrate_visible_columns(map, copy);
  } else if (hidden && hidden->IsArray()) {
    const json::Value copy(*hidden, map.GetAllocator());
    migrate_hidden_columns(map, copy);
  }
  // Set even when neither list was stored; such a map gets nothing but the new version.
  set_setting_int(map, settings_keys::ui_schema_version, APP_UI_SCHEMA_VERSION);
  // On a failed write the migrated map is still used; the file is written again with the next
  // change.
  (void)write_json_atomic(save_path, map);
  return map;
}

SettingsMap& migrate_settings(SettingsMap& map) {
  return migrate_settings(map, paths()->SETTINGS_PATH);
}

}  // namespace sonvale
