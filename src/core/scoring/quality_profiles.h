#pragma once
// The quality profiles: how a profile weights duration, repeatability, licence and size
// when it adjusts a record's base score.

#include <QString>
#include <array>
#include <string_view>

#include "core/foundation/settings_store.h"

namespace sonvale {

struct QualityProfile {
  std::string_view key;
  std::string_view de;  // label
  std::string_view en;
  std::string_view desc_de;  // description
  std::string_view desc_en;
  double duration;
  double loop;
  double license;
  double size;
};

// In the order the profile dialog lists them.
inline constexpr std::array<QualityProfile, 5> QUALITY_PROFILES = {{
    {"general", "Allgemein", "General", "Ausgewogene Bewertung fuer normale Hintergrundmusik.",
     "Balanced scoring for ordinary background music.", 0.1, 0.1, 0.25, 0.05},
    {"video_bed", "Video-Hintergrund", "Video bed",
     "Bevorzugt lange, ruhige und gut wiederholbare Titel.",
     "Prefers long, calm, repeatable tracks.", 0.25, 0.2, 0.2, 0.05},
    {"loop", "Loop", "Loop", "Bewertet Wiederholbarkeit und Loop-Hinweise staerker.",
     "Weights repeatability and loop signals more strongly.", 0.15, 0.35, 0.2, 0.05},
    {"snippet", "Kurzer Effekt", "Short effect",
     "Akzeptiert kurze Schnipsel, achtet aber staerker auf Dateigroesse.",
     "Accepts short snippets and weights file size more strongly.", -0.1, 0.05, 0.25, 0.1},
    {"classical", "Klassik", "Classical",
     "Bevorzugt laengere klassische Stuecke mit sauberer Lizenzlage.",
     "Prefers longer classical pieces with clear licensing.", 0.2, 0.05, 0.25, 0.02},
}};

// The profile of `key`; a key that is not in the table gives "general".
const QualityProfile& quality_profile(std::string_view key);
bool is_quality_profile(std::string_view key);

// The current profile key from the settings' `quality_profile`: missing, empty or unknown
// values give "general".
std::string_view quality_profile_key(const SettingsMap& settings);

// Label and description of the profile in `lang` (unknown keys give "general").
QString quality_profile_label(std::string_view key, const QString& lang);
QString quality_profile_description(std::string_view key, const QString& lang);

}  // namespace sonvale
