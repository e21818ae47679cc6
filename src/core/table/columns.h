#pragma once
// The main table's columns in table order, and the built-in column profiles.

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace sonvale {

enum class ColumnKind { Text, Number };

struct ColumnSpec {
  std::string_view key;
  int width;  // default width in pixels
  ColumnKind kind;
};

inline constexpr std::array<ColumnSpec, 25> COLUMNS{{
    {"curation_status", 78, ColumnKind::Text},
    {"is_new", 60, ColumnKind::Text},
    {"added_at", 96, ColumnKind::Text},
    {"title", 230, ColumnKind::Text},
    {"creator", 160, ColumnKind::Text},
    {"music_direction", 140, ColumnKind::Text},
    {"quality_signal", 92, ColumnKind::Text},
    {"quality_score", 70, ColumnKind::Number},
    {"duration", 85, ColumnKind::Number},
    {"source", 145, ColumnKind::Text},
    {"license", 95, ColumnKind::Text},
    {"license_risk", 120, ColumnKind::Text},
    {"keywords", 210, ColumnKind::Text},
    {"playback_fit_reason", 220, ColumnKind::Text},
    {"repeatability_score", 80, ColumnKind::Number},
    {"spectral_flatness", 80, ColumnKind::Number},
    {"spectral_centroid_hz", 95, ColumnKind::Number},
    {"zero_crossing_rate", 75, ColumnKind::Number},
    {"energy_variation", 75, ColumnKind::Number},
    {"size_mb", 70, ColumnKind::Number},
    {"fingerprint_group", 105, ColumnKind::Text},
    {"audio_fingerprint", 210, ColumnKind::Text},
    {"local_path", 250, ColumnKind::Text},
    {"page_url", 250, ColumnKind::Text},
    {"video_cli", 330, ColumnKind::Text},
}};

// Position of a column key in table order, or nothing for an unknown key.
std::optional<int> column_index(std::string_view key);
inline bool is_column_key(std::string_view key) { return column_index(key).has_value(); }

struct ColumnProfile {
  std::string_view key;
  std::string_view label_key;  // text key of its menu label
  std::vector<std::string_view> columns;
};

const std::vector<ColumnProfile>& COLUMN_PROFILES();

}  // namespace sonvale
