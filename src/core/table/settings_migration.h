#pragma once
// Older settings files brought to the current layout of the table's columns.

#include <QString>

#include "core/foundation/settings_store.h"

namespace sonvale {

// Brings an older settings map to the current layout; saves it (a failed save is ignored).
SettingsMap& migrate_settings(SettingsMap& map);
SettingsMap& migrate_settings(SettingsMap& map, const QString& save_path);

}  // namespace sonvale
