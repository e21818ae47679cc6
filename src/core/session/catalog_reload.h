#pragma once
// Reading the catalog for the window, as one piece of work that may run on a worker: parse,
// take in the curation store, adopt renamed local files, compute the in-memory fields, the
// record keys, the identity index, the search index and the order of the table's sort column.
// The event loop then swaps the result in at once.

#include <QString>
#include <string>

#include "core/catalog/catalog_store.h"
#include "core/catalog/curation_store.h"
#include "core/scoring/quality.h"
#include "core/session/session.h"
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
  std::string sort_key;  // the table's sort column and direction; empty: no order prepared
  bool sort_reverse = false;
};

struct PreparedCatalog {
  CatalogLoad load;  // not ok: nothing else is set
  CurationStore curation;
  RecordKeys keys;
  SearchIndex search_index;
  QString lang;  // the language of the in-memory fields and the index
  AliasIndex identity_index;
  // Every record in the order of the inputs' sort column, with that column's keys; empty when
  // no order was asked for. The window takes them only if it still sorts the same way.
  std::vector<Record*> sorted_records;
  SortKeyCache sort_keys{SortKeyCache::kDefaultBudgetBytes};
  std::string sort_key;
  bool sort_reverse = false;
  std::string profile_key;
};

PreparedCatalog prepare_catalog(const CatalogReadInputs& in);

}  // namespace sonvale
