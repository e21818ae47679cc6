/*
 * Loads settings as a JSON object, reads and sets single keys by type, and saves the map through
 * an atomic file write. SettingsStore holds one map in memory: load fills it, changed marks it
 * dirty and restarts a timer, and flush writes it when the timer fires or the store is destroyed.
 * The text and boolean getters answer a missing key and an unsuitable type alike with the
 * fallback, so one bad entry does not spoil the rest.
 */
#include "core/foundation/settings_store.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/foundation/app_log.h"
#include "core/foundation/atomic_file.h"
#include "core/foundation/build_constants.h"
#include "core/foundation/paths.h"

namespace sonvale {

SettingsMap load_settings(const QString& path) {
  SettingsMap map;
  const json::ReadResult read = json::read_file(path, map);
  const bool usable = read.status == json::ReadStatus::Ok && map.IsObject();
  if (!usable) {
    // Content that cannot serve as settings is handed to keep_unreadable_file before an empty map
    // takes its place, because the next save goes to the same path. Any other status simply gives
    // the empty map.
    if (read.status == json::ReadStatus::Invalid || read.status == json::ReadStatus::Unreadable ||
        (read.status == json::ReadStatus::Ok && !map.IsObject()))
      keep_unreadable_file(path);
    map.SetObject();
  }
  return map;
}

SettingsMap load_settings() { return load_settings(paths()->SETTINGS_PATH); }

Result<void> write_json_atomic(const QString& path, const json::Value& map) {
  return write_file_atomic(path, json::dump(map));
}

Result<void> save_settings(const SettingsMap& map) {
  return write_json_atomic(paths()->SETTINGS_PATH, map);
}

std::optional<long long> whole_number(const json::Value& value) {
  if (value.IsBool()) return value.GetBool() ? 1 : 0;
  if (value.IsInt64()) return value.GetInt64();
  if (value.IsNumber()) {
    const double d = value.GetDouble();
    if (!std::isfinite(d)) return std::nullopt;
    // Cuts toward zero: 3.9 gives 3 and -3.9 gives -3. The clamp stays just inside the range of
    // long long, since converting a larger double would be undefined.
    return (long long)std::trunc(std::clamp(d, -9.2e18, 9.2e18));
  }
  if (!value.IsString() || json::is_big_integer(value)) return std::nullopt;
  const QString text = QString::fromUtf8(value.GetString(), int(value.GetStringLength())).trimmed();
  if (text.isEmpty()) return std::nullopt;
  const QByteArray bytes = text.toLatin1();
  const char* begin = bytes.constData();
  // from_chars does not accept a leading plus sign.
  if (*begin == '+') ++begin;
  long long n = 0;
  auto [ptr, ec] = std::from_chars(begin, bytes.constData() + bytes.size(), n);
  // The whole text has to be consumed: "12" gives 12, while "12a" stops early and gives nothing,
  // as does a number too large for long long.
  if (ec != std::errc() || ptr != bytes.constData() + bytes.size()) return std::nullopt;
  return n;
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
  // Booleans are no numbers here, unlike in whole_number, where true counts as 1.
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

SettingsStore::SettingsStore(Migration migrate, QObject* parent)
    : QObject(parent), migrate_(migrate) {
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
  // Drops a pending save together with the old map, so edits that must survive a reload need a
  // flush first.
  dirty_ = false;
  path_ = path.isEmpty() ? paths()->SETTINGS_PATH : path;
  map_ = load_settings(path_);
  if (migrate_) migrate_(map_, path_);
}

void SettingsStore::changed() {
  dirty_ = true;
  // Starting a running timer begins its delay anew, so a burst of changes ends in one write after
  // the last of them.
  timer_.start();
}

Result<void> SettingsStore::flush() {
  timer_.stop();
  if (!dirty_) return {};
  // Still empty when load was never called; the path is then fixed at the first write.
  if (path_.isEmpty()) path_ = paths()->SETTINGS_PATH;
  if (Result<void> saved = write_file_atomic(path_, json::dump(map_)); !saved) {
    const QString error = saved.error();
    // Still unsaved: the next change or the flush at closing tries again.
    if (!failure_told_) {
      failure_told_ = true;
      append_app_log(QStringLiteral("Einstellungen nicht gespeichert: ") + error);
      emit save_failed(error);
    }
    return failure(error);
  }
  dirty_ = false;
  // A success ends the silence: repeated failures are reported once, but a failure after this
  // point is reported again.
  failure_told_ = false;
  return {};
}

}  // namespace sonvale
