#pragma once
// Deleting records from the catalog, and on request their audio and preview files and their
// curation entries. The catalog is written first: when that fails nothing else changes.

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "core/catalog/catalog_store.h"
#include "core/catalog/record.h"
#include "core/foundation/paths.h"
#include "core/foundation/result.h"

namespace sonvale {

// What deletion needs of a selected record, taken on the GUI thread so the work can run on a
// worker after a reload has replaced the records.
struct DeletionTarget {
  std::string identity;
  std::vector<std::string> aliases;
  QString local_path;  // as the record holds it
  QString preview_path;
};

DeletionTarget deletion_target(const Record& record);

struct DeletionOutcome {
  int records_removed = 0;  // catalog entries removed (duplicates of a selected one included)
  int files_removed = 0;
  int curation_removed = 0;  // curation entries removed (one per alias)
  QStringList file_errors;   // files inside the cache that could not be removed
  QString curation_error;    // the curation file could not be written
};

// Removes every catalog record whose identity is one of the targets' and writes the catalog.
// With `delete_data`, then removes the targets' curation entries (aliases a kept record shares
// stay) and their files: only files that resolve, links followed, to a regular file inside
// CACHE_DIR and that no kept record names. Failure: the catalog could not be read or written,
// and nothing was changed. Later failures are in the outcome; the catalog has changed then.
Result<DeletionOutcome> delete_records(const std::vector<DeletionTarget>& targets, bool delete_data,
                                       const PathGlobals& at, CatalogStore& store);

// The file a record's path field names: absolute as given, else under `root`; empty for none.
QString record_file_path(const QString& field_value, const QString& root);

}  // namespace sonvale
