#pragma once
// The search profiles as the generator uses them: the table itself is the application's
// (SEARCH_PROFILES), the query the generator sends is built here.

#include <QString>

#include "core/search/search_profiles.h"

namespace sonvale::search {

using sonvale::find_search_profile;
using sonvale::SEARCH_PROFILES;
using sonvale::SearchProfile;

// The profile's query joined with the extra query (trimmed) when one is given.
QString search_text(const SearchProfile& profile, const QString& extra_query);

}  // namespace sonvale::search
