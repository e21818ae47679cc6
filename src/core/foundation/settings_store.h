#pragma once
// The settings file of the working folder: one JSON object, read whole and written whole.

#include <QObject>
#include <QString>
#include <QTimer>
#include <stdexcept>
#include <string_view>

#include "core/foundation/json_io.h"
#include "core/foundation/result.h"

namespace sonvale {

// Settings keys, declared once.
namespace settings_keys {
inline constexpr std::string_view ui_schema_version = "ui_schema_version";
inline constexpr std::string_view language = "language";
inline constexpr std::string_view sort_key = "sort_key";
inline constexpr std::string_view sort_reverse = "sort_reverse";
inline constexpr std::string_view search_filter = "search_filter";
inline constexpr std::string_view curation_filter = "curation_filter";
inline constexpr std::string_view visible_columns = "visible_columns";
inline constexpr std::string_view hidden_columns = "hidden_columns";
inline constexpr std::string_view column_widths = "column_widths";
inline constexpr std::string_view column_state_saved_at = "column_state_saved_at";
inline constexpr std::string_view custom_column_profiles = "custom_column_profiles";
inline constexpr std::string_view last_column_profile = "last_column_profile";
inline constexpr std::string_view volume = "volume";
inline constexpr std::string_view quality_profile = "quality_profile";
inline constexpr std::string_view compression_profile = "compression_profile";
inline constexpr std::string_view quality_green_min = "quality_green_min";
inline constexpr std::string_view quality_yellow_min = "quality_yellow_min";
inline constexpr std::string_view search_profile = "search_profile";
inline constexpr std::string_view search_query = "search_query";
inline constexpr std::string_view search_new_tracks = "search_new_tracks";
inline constexpr std::string_view search_max_mb = "search_max_mb";
inline constexpr std::string_view search_min_duration = "search_min_duration";
inline constexpr std::string_view search_goal_new_tracks = "search_goal_new_tracks";
inline constexpr std::string_view search_goal_growth_percent = "search_goal_growth_percent";
inline constexpr std::string_view search_goal_max_minutes = "search_goal_max_minutes";
inline constexpr std::string_view local_scan_scope = "local_scan_scope";
inline constexpr std::string_view local_scan_path = "local_scan_path";
inline constexpr std::string_view local_scan_recursive = "local_scan_recursive";
inline constexpr std::string_view local_scan_exclude_system = "local_scan_exclude_system";
inline constexpr std::string_view last_update_check = "last_update_check";
inline constexpr std::string_view last_update_seen_version = "last_update_seen_version";
}  // namespace settings_keys

// The settings map: always a JSON object.
using SettingsMap = json::Document;

// Reads the settings file. Missing, unreadable or invalid content gives an empty map; a
// non-empty file that cannot be used is first kept beside itself as
// "<name>.unreadable-YYYYMMDD_HHMMSS", so the person's settings are never lost.
SettingsMap load_settings(const QString& path);
SettingsMap load_settings();  // SETTINGS_PATH

// Serialises `map` to a temporary file beside `path` and renames it over `path`; a failure
// names the file and the system's reason.
Result<void> write_json_atomic(const QString& path, const json::Value& map);
Result<void> save_settings(const SettingsMap& map);  // to SETTINGS_PATH

// Python-style whole number of a settings value: numbers are truncated, true/false are 1/0,
// a text counts only when it spells an integer; anything else gives nothing.
std::optional<long long> whole_number(const json::Value& value);

// Typed reads with defaults.
QString setting_text(const SettingsMap& map, std::string_view key, const QString& fallback = {});
bool setting_bool(const SettingsMap& map, std::string_view key, bool fallback);
std::optional<double> setting_number(const SettingsMap& map, std::string_view key);
void set_setting_text(SettingsMap& map, std::string_view key, const QString& value);
void set_setting_bool(SettingsMap& map, std::string_view key, bool value);
void set_setting_int(SettingsMap& map, std::string_view key, long long value);
void set_setting_real(SettingsMap& map, std::string_view key, double value);

// The settings map of the running program with its saving: a change is saved a moment later
// (changes in quick succession, such as filter keystrokes, are written once), and everything
// still unsaved is written by flush() when the program closes or the working folder changes. A
// failed save is reported once through save_failed (and the log) until a save succeeds again.
class SettingsStore : public QObject {
  Q_OBJECT

 public:
  // Brings a map read from `path` to the current layout. The layout belongs to the layers
  // above (the table's columns), so the owner of the store passes it in.
  using Migration = SettingsMap& (*)(SettingsMap& map, const QString& path);
  explicit SettingsStore(Migration migrate = nullptr, QObject* parent = nullptr);
  ~SettingsStore() override;

  // Reads and migrates the settings file (SETTINGS_PATH, or `path`); nothing unsaved is kept.
  void load(const QString& path = {});
  const QString& path() const { return path_; }

  SettingsMap& map() { return map_; }
  const SettingsMap& map() const { return map_; }

  QString text(std::string_view key, const QString& fallback = {}) const {
    return setting_text(map_, key, fallback);
  }
  bool flag(std::string_view key, bool fallback) const { return setting_bool(map_, key, fallback); }
  std::optional<double> number(std::string_view key) const { return setting_number(map_, key); }
  void set_text(std::string_view key, const QString& value) {
    set_setting_text(map_, key, value);
    changed();
  }
  void set_flag(std::string_view key, bool value) {
    set_setting_bool(map_, key, value);
    changed();
  }
  void set_int(std::string_view key, long long value) {
    set_setting_int(map_, key, value);
    changed();
  }
  void set_real(std::string_view key, double value) {
    set_setting_real(map_, key, value);
    changed();
  }

  // After a change made to map() directly: schedules the save.
  void changed();
  bool has_unsaved() const { return dirty_; }
  // Writes now when anything is unsaved.
  Result<void> flush();
  // How long a change waits for the next one before it is written.
  static constexpr int kSaveDelayMs = 400;

 signals:
  // The reason a save failed, for the status line; once until a save succeeds again.
  void save_failed(const QString& message);

 private:
  Migration migrate_ = nullptr;
  SettingsMap map_;
  QString path_;
  QTimer timer_;
  bool dirty_ = false;
  bool failure_told_ = false;
};

}  // namespace sonvale
