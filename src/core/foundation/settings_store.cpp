#include "foundation/settings_store.h"

#include "foundation/app_log.h"
#include "foundation/atomic_file.h"
#include "foundation/build_constants.h"
#include "foundation/paths.h"
#include "table/columns.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace sonvale {

namespace {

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

void migrate_visible_columns(SettingsMap& map, const json::Value& visible) {
  std::vector<std::string> result;
  for (auto& item : string_items(visible))
    if (is_column_key(item)) result.push_back(item);
  const std::pair<std::string_view, std::string_view> required[] = {
      {"license_risk", "license"}, {"added_at", "is_new"}};
  for (const auto& [column, anchor] : required) {
    if (contains(result, column)) continue;
    auto at = std::find(result.begin(), result.end(), anchor);
    std::size_t position = at != result.end()
                               ? std::size_t(at - result.begin()) + 1
                               : std::min(std::size_t(*column_index(column)), result.size());
    result.insert(result.begin() + std::ptrdiff_t(position), std::string(column));
  }
  std::vector<std::string> hidden;
  for (const auto& c : COLUMNS)
    if (!contains(result, c.key)) hidden.emplace_back(c.key);
  auto& a = map.GetAllocator();
  json::set_member(map, settings_keys::visible_columns, string_list(result, a), a);
  json::set_member(map, settings_keys::hidden_columns, string_list(hidden, a), a);
}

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

SettingsMap load_settings(const QString& path) {
  SettingsMap map;
  const json::ReadResult read = json::read_file(path, map);
  const bool usable = read.status == json::ReadStatus::Ok && map.IsObject();
  if (!usable) {
    if (read.status == json::ReadStatus::Invalid || read.status == json::ReadStatus::Unreadable ||
        (read.status == json::ReadStatus::Ok && !map.IsObject()))
      keep_unreadable_file(path);
    map.SetObject();
  }
  return map;
}

SettingsMap load_settings() { return load_settings(paths()->SETTINGS_PATH); }

void write_json_atomic(const QString& path, const json::Value& map) {
  const QString error = write_file_atomic(path, json::dump(map));
  if (!error.isEmpty()) throw WriteError(error);
}

void save_settings(const SettingsMap& map) { write_json_atomic(paths()->SETTINGS_PATH, map); }

std::optional<long long> whole_number(const json::Value& value) {
  if (value.IsBool()) return value.GetBool() ? 1 : 0;
  if (value.IsInt64()) return value.GetInt64();
  if (value.IsNumber()) {
    const double d = value.GetDouble();
    if (!std::isfinite(d)) return std::nullopt;
    return (long long)std::trunc(std::clamp(d, -9.2e18, 9.2e18));
  }
  if (!value.IsString() || json::is_big_integer(value)) return std::nullopt;
  const QString text = QString::fromUtf8(value.GetString(), int(value.GetStringLength())).trimmed();
  if (text.isEmpty()) return std::nullopt;
  const QByteArray bytes = text.toLatin1();
  const char* begin = bytes.constData();
  if (*begin == '+') ++begin;
  long long n = 0;
  auto [ptr, ec] = std::from_chars(begin, bytes.constData() + bytes.size(), n);
  if (ec != std::errc() || ptr != bytes.constData() + bytes.size()) return std::nullopt;
  return n;
}

SettingsMap& migrate_settings(SettingsMap& map, const QString& save_path) {
  if (!map.IsObject()) map.SetObject();
  const json::Value* version = json::member(map, settings_keys::ui_schema_version);
  const long long current = version ? whole_number(*version).value_or(0) : 0;
  if (current >= APP_UI_SCHEMA_VERSION) return map;

  const json::Value* visible = json::member(map, settings_keys::visible_columns);
  const json::Value* hidden = json::member(map, settings_keys::hidden_columns);
  if (visible && visible->IsArray()) {
    const json::Value copy(*visible, map.GetAllocator());
    migrate_visible_columns(map, copy);
  } else if (hidden && hidden->IsArray()) {
    const json::Value copy(*hidden, map.GetAllocator());
    migrate_hidden_columns(map, copy);
  }
  set_setting_int(map, settings_keys::ui_schema_version, APP_UI_SCHEMA_VERSION);
  try {
    write_json_atomic(save_path, map);
  } catch (const WriteError&) {
    // The migrated map is still used; the file is written again with the next change.
  }
  return map;
}

SettingsMap& migrate_settings(SettingsMap& map) {
  return migrate_settings(map, paths()->SETTINGS_PATH);
}

QString setting_text(const SettingsMap& map, std::string_view key, const QString& fallback) {
  const json::Value* v = json::member(map, key);
  if (!v || !v->IsString() || json::is_big_integer(*v)) return fallback;
  return QString::fromUtf8(v->GetString(), int(v->GetStringLength()));
}

bool setting_bool(const SettingsMap& map, std::string_view key, bool fallback) {
  const json::Value* v = json::member(map, key);
  if (!v) return fallback;
  if (v->IsBool()) return v->GetBool();
  if (v->IsNumber()) return v->GetDouble() != 0;
  return fallback;
}

std::optional<double> setting_number(const SettingsMap& map, std::string_view key) {
  const json::Value* v = json::member(map, key);
  if (!v || v->IsBool()) return std::nullopt;
  return json::number(*v);
}

void set_setting_text(SettingsMap& map, std::string_view key, const QString& value) {
  const QByteArray utf8 = value.toUtf8();
  auto& a = map.GetAllocator();
  json::set_member(map, key, json::make_string({utf8.constData(), std::size_t(utf8.size())}, a), a);
}

void set_setting_bool(SettingsMap& map, std::string_view key, bool value) {
  json::set_member(map, key, json::Value(value), map.GetAllocator());
}

void set_setting_int(SettingsMap& map, std::string_view key, long long value) {
  json::set_member(map, key, json::Value(int64_t(value)), map.GetAllocator());
}

void set_setting_real(SettingsMap& map, std::string_view key, double value) {
  json::set_member(map, key, json::Value(value), map.GetAllocator());
}

SettingsStore::SettingsStore(QObject* parent) : QObject(parent) {
  map_.SetObject();
  timer_.setSingleShot(true);
  timer_.setInterval(kSaveDelayMs);
  connect(&timer_, &QTimer::timeout, this, [this] { (void)flush(); });
}

// Nothing the person changed is lost when the store goes without a flush. Whoever listens to
// save_failed may be gone already (the window is being destroyed): the log still says it.
SettingsStore::~SettingsStore() {
  blockSignals(true);
  (void)flush();
}

void SettingsStore::load(const QString& path) {
  timer_.stop();
  dirty_ = false;
  path_ = path.isEmpty() ? paths()->SETTINGS_PATH : path;
  map_ = load_settings(path_);
  migrate_settings(map_, path_);
}

void SettingsStore::changed() {
  dirty_ = true;
  timer_.start();
}

Result<void> SettingsStore::flush() {
  timer_.stop();
  if (!dirty_) return {};
  if (path_.isEmpty()) path_ = paths()->SETTINGS_PATH;
  const QString error = write_file_atomic(path_, json::dump(map_));
  if (!error.isEmpty()) {
    // Still unsaved: the next change or the flush at closing tries again.
    if (!failure_told_) {
      failure_told_ = true;
      append_app_log(QStringLiteral("Einstellungen nicht gespeichert: ") + error);
      emit save_failed(error);
    }
    return failure(error);
  }
  dirty_ = false;
  failure_told_ = false;
  return {};
}

}  // namespace sonvale
