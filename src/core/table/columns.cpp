/*
 * Looks up columns by key in the fixed table order and supplies the built-in profiles, each an
 * ordered choice of those columns.
 */
#include "core/table/columns.h"

namespace sonvale {

// Exact, case-sensitive match by linear scan: "is_new" gives 1, "title" gives 3.
std::optional<int> column_index(std::string_view key) {
  for (std::size_t i = 0; i < COLUMNS.size(); ++i)
    if (COLUMNS[i].key == key) return int(i);
  return std::nullopt;
}

// Built on the first call and shared afterwards, so the returned reference stays valid. A
// profile's column order is its own: "compact" puts quality_signal before title, the table after
// it.
const std::vector<ColumnProfile>& COLUMN_PROFILES() {
  static const std::vector<ColumnProfile> profiles{
      {"compact",
       "profile_compact",
       {"curation_status", "is_new", "added_at", "quality_signal", "quality_score", "license_risk",
        "title", "creator", "duration", "license", "size_mb"}},
      {"analysis",
       "profile_analysis",
       {"curation_status", "quality_signal", "quality_score", "title", "music_direction",
        "duration", "playback_fit_reason", "repeatability_score", "spectral_flatness",
        "spectral_centroid_hz", "zero_crossing_rate", "energy_variation", "fingerprint_group"}},
      {"license",
       "profile_license",
       {"curation_status", "quality_signal", "license_risk", "title", "creator", "source",
        "license", "page_url", "local_path"}},
      {"download",
       "profile_download",
       {"curation_status", "is_new", "added_at", "title", "source", "size_mb", "local_path",
        "page_url", "video_cli"}},
  };
  return profiles;
}

}  // namespace sonvale
