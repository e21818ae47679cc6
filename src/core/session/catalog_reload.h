#pragma once
// Reading the catalog for the window, as one piece of work that may run on a worker: parse,
// take in the curation store, adopt renamed local files, compute the in-memory fields, the
// record keys and the search index. The event loop then swaps the result in at once.

#include <QString>
#include <string>

#include "core/catalog/catalog_store.h"
#include "core/catalog/curation_store.h"
#include "core/scoring/quality.h"
#include "core/table/table_view.h"

namespace sonvale {

// Everything the preparation needs, copied, so that it never reads the session.
struct CatalogReadInputs {
  QString json_path;
  QString curation_path;
  QString root;
  QString lang;
  std::string profile_key;
  QualityThresholds thresholds;
};

struct PreparedCatalog {
  CatalogLoad load;  // not ok: nothing else is set
  CurationStore curation;
  RecordKeys keys;
  SearchIndex search_index;
  QString lang;  // the language of the in-memory fields and the index
};

PreparedCatalog prepare_catalog(const CatalogReadInputs& in);

}  // namespace sonvale
