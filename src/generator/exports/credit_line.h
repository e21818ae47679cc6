#pragma once
// The one credit line of a track, as the search writes it into `license_notice` and every
// export repeats it: title, creator, source page, source, licence with its deed address.

#include <QString>

#include "core/catalog/record.h"

namespace sonvale::generator {

struct CreditFacts {
  QString title;
  QString creator;
  QString page_url;                   // empty: the line says there is no source page
  QString source;                     // "Internet Archive", ...; empty when unknown
  QString license_name;               // empty: the line says no licence is given
  QString license_url;                // the deed; empty when there is none
  bool attribution_required = false;  // CC BY and BY-SA ask to be credited "licensed under"
};

// "\"Song\" by Ann (https://page), via Internet Archive, licensed under CC BY 4.0
// (https://creativecommons.org/licenses/by/4.0/)."
QString credit_line(const CreditFacts& facts);

// The credit line of a catalog record from its fields. The deed of a Creative Commons licence
// comes from `license_url`, else from the licence's name, so records written by hand or by
// other tools get it too.
QString record_credit_line(const Record& record);

}  // namespace sonvale::generator
