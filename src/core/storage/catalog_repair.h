#pragma once
// Catalog repair: records whose local file is missing are relinked to a compressed variant
// left on disk, or their original is downloaded again. The dry run changes nothing; carrying
// it out merges only the records it touched into a fresh read of the catalog.

#include <QString>
#include <optional>
#include <vector>

#include "core/catalog/record.h"
#include "core/foundation/paths.h"
#include "core/storage/record_merge.h"

namespace sonvale {

struct RepairRow {
  QString action;  // "relink", "download", "missing"
  QString title;
  QString path;    // the missing file's expected path
  QString target;  // the variant, the download address, or empty
};

// One row per record whose local file is missing, in catalog order.
std::vector<RepairRow> analyze_catalog_repair(const std::vector<const Record*>& records,
                                              const QString& root);

// For a record whose file is missing and that has an existing compressed variant: points the
// record at the variant and returns that change for the catalog. Nothing otherwise.
std::optional<RecordChange> relink_compressed_variant(Record& record, const QString& root,
                                                      json::Allocator& allocator);

// The records of the repair that are still missing and have a `download_url`.
bool has_download_url(const Record& record);

// Where the original of a record is downloaded to: its present file when that lies in the
// cache, else "tracks/redownload_<16 hex><ext>" in the cache folder.
QString cache_target_for_record(const Record& record, const PathGlobals& at);

// The counts of the closing report.
struct RepairCounts {
  int relinked = 0;
  int downloaded = 0;
  int missing = 0;
};

// Records whose local file still does not exist.
int count_missing_files(const std::vector<const Record*>& records, const QString& root);

}  // namespace sonvale
