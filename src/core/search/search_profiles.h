#pragma once
// SEARCH_PROFILES: the search profiles of the search window, in the order its drop-down lists
// them. The generator uses a profile's query, shortest duration and largest size when its
// command line gives none.

#include <QString>
#include <array>

namespace sonvale {

struct SearchProfile {
  const char* key;
  const char* de;
  const char* en;
  const char* query;
  double min_duration;
  double max_mb;
};

inline constexpr std::array<SearchProfile, 9> SEARCH_PROFILES = {{
    {"custom", "Eigen", "Custom", "", 10, 25},
    {"ambient", "Ambient/Raum", "Ambient/space", "ambient space", 20, 35},
    {"loop", "Loop/nahtlos", "Loop/seamless", "loop seamless", 10, 25},
    {"classical", "Klassik", "Classical", "classical instrumental", 30, 50},
    {"piano", "Piano/ruhig", "Piano/calm", "calm piano", 20, 35},
    {"cinematic", "Cinematic", "Cinematic", "cinematic instrumental", 20, 40},
    {"short", "Kurze Schnipsel", "Short snippets", "short loop", 10, 20},
    {"wikimedia", "Wikimedia", "Wikimedia", "Wikimedia Commons music", 10, 30},
    {"archive", "Internet Archive", "Internet Archive", "Internet Archive public domain music", 10,
     40},
}};

// The profile of a key; null for a key that is not in the table.
const SearchProfile* find_search_profile(const QString& key);
// The profile of a key, "custom" for a key that is not in the table.
const SearchProfile& search_profile_or_custom(const QString& key);
// The key itself when it is in the table, else "custom".
QString search_profile_key(const QString& key);
// The label in the language ("de" German, anything else English).
QString search_profile_label(const QString& key, const QString& lang);

}  // namespace sonvale
