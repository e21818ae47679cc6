/*
 * Joins a profile's query and the extra query with one blank; an empty side adds no blank.
 */
#include "generator/search/search_profiles.h"

namespace sonvale::search {

QString search_text(const SearchProfile& profile, const QString& extra_query) {
  const QString base = QString::fromUtf8(profile.query);
  const QString extra = extra_query.simplified();
  if (extra.isEmpty()) return base;
  if (base.isEmpty()) return extra;
  return base + u' ' + extra;
}

}  // namespace sonvale::search
