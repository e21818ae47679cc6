#include "generator/search/search_profiles.h"

namespace sonvale::search {

const SearchProfile* find_search_profile(const QString& key) {
  for (const SearchProfile& p : SEARCH_PROFILES)
    if (key == QLatin1String(p.key)) return &p;
  return nullptr;
}

QString search_text(const SearchProfile& profile, const QString& extra_query) {
  const QString base = QString::fromUtf8(profile.query);
  const QString extra = extra_query.simplified();
  if (extra.isEmpty()) return base;
  if (base.isEmpty()) return extra;
  return base + u' ' + extra;
}

}  // namespace sonvale::search
