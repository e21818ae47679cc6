/*
 * Scans SEARCH_PROFILES from the front for a key and sends the key and label functions through one
 * fallback, so an unknown or empty key behaves like "custom".
 */
#include "core/search/search_profiles.h"

namespace sonvale {

const SearchProfile* find_search_profile(const QString& key) {
  for (const SearchProfile& p : SEARCH_PROFILES)
    if (key == QLatin1String(p.key)) return &p;
  return nullptr;
}

const SearchProfile& search_profile_or_custom(const QString& key) {
  const SearchProfile* p = find_search_profile(key);
  // The fallback goes by position, so "custom" must stay the first row.
  return p ? *p : SEARCH_PROFILES[0];
}

QString search_profile_key(const QString& key) {
  return QString::fromLatin1(search_profile_or_custom(key).key);
}

QString search_profile_label(const QString& key, const QString& lang) {
  const SearchProfile& p = search_profile_or_custom(key);
  return QString::fromUtf8(lang == QLatin1String("de") ? p.de : p.en);
}

}  // namespace sonvale
