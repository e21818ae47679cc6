#pragma once
// SEARCH_PROFILES: the search window's profiles, whose query, shortest duration and largest
// size the generator uses when the command line gives none.

#include <QString>

#include <array>

namespace sonvale::search {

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
    {"archive", "Internet Archive", "Internet Archive", "Internet Archive public domain music", 10, 40},
}};

// The profile of a key; null for a key that is not in the table.
const SearchProfile* find_search_profile(const QString& key);

// The profile's query joined with the extra query (trimmed) when one is given.
QString search_text(const SearchProfile& profile, const QString& extra_query);

}  // namespace sonvale::search
