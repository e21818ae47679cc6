// The settings file: the read (an unusable file is kept aside), the migration to the current
// layout with its save, and the typed reads of every key.
#include <QDir>

#include "../fuzz_support.h"
#include "core/foundation/settings_store.h"
#include "core/table/settings_migration.h"

using namespace sonvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const PathGlobals& at = fuzz::working_folder();
  fuzz::empty_folder(QFileInfo(at.SETTINGS_PATH).absolutePath() + QStringLiteral("/settings_fuzz"));
  const QString path =
      QFileInfo(at.SETTINGS_PATH).absolutePath() + QStringLiteral("/settings_fuzz/settings.json");
  fuzz::put_file(path, fuzz::bytes(data, size));
  SettingsMap map = load_settings(path);
  fuzz::check(map.IsObject(), "settings that are no object");
  migrate_settings(map, path);
  fuzz::check(map.IsObject(), "a migration that leaves no object");
  for (const auto& m : map.GetObject()) {
    const std::string_view key(m.name.GetString(), m.name.GetStringLength());
    (void)setting_text(map, key);
    (void)setting_bool(map, key, false);
    (void)setting_number(map, key);
    (void)whole_number(m.value);
  }
  fuzz::check_round_trip(map);
  // What the migration saved reads back as an object.
  const SettingsMap saved = load_settings(path);
  fuzz::check(saved.IsObject(), "saved settings do not read back");
  return 0;
}
