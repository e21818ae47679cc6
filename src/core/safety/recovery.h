#pragma once
// Catalog recovery: entries that exist in another installation's catalog or in a backup or
// snapshot, but not in the current catalog, found for review and merged on the person's word.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/catalog/alias_set.h"
#include "core/catalog/catalog_store.h"
#include "core/catalog/record.h"
#include "core/foundation/paths.h"
#include "core/foundation/result.h"
#include "core/safety/recovery_index.h"

namespace sonvale {

// One place recovery reads records from.
struct RecoverySourceFile {
  QString label;  // full path of the catalog file or the archive
  QString root;   // the installation's working folder; empty for archives
  SourceStamp stamp;
  QDateTime modified;
};

// Working folders of other installations on this computer, in the order they are asked: the
// per-user data folder (the default working folder), the application's folder, the current
// folder. Not yet checked for existence.
QStringList default_installation_roots(const PathGlobals& at);

// The sources in order: catalogs of the existing `installation_roots` (duplicates and the
// current catalog left out), then every ".zip" below BACKUP_DIR, newest modification first.
std::vector<RecoverySourceFile> recovery_source_files(const PathGlobals& at,
                                                      const QStringList& installation_roots);

// A source's catalog as read: the records are the object entries of its `records` list.
struct SourceCatalog {
  QByteArray text;
  json::Document document;
  std::vector<Record*> records;
};
// Largest catalog member or file recovery reads.
inline constexpr qint64 kRecoveryCatalogLimit = qint64(1) << 30;
Result<std::unique_ptr<SourceCatalog>> read_source_catalog(const RecoverySourceFile& source,
                                                           qint64 limit = kRecoveryCatalogLimit);

// Every identity alias of the records.
AliasSet alias_set(const std::vector<Record*>& records);

// A row of the review window's sources tab.
struct RecoverySourceRow {
  qint64 count = 0;  // records in the source
  QString modified;  // "%Y-%m-%d %H:%M:%S", empty when unknown
  QString path;      // the label
};

struct RecoveryFinding {
  std::shared_ptr<json::Document> entries;  // an array of the entries taken over, in finding order
  QStringList source_labels;                // "<count>: <label>" for each source that gave entries
  std::vector<RecoverySourceRow> source_rows;  // all readable sources, most records first
  qsizetype size() const { return entries ? qsizetype(entries->Size()) : 0; }
};

// Finds the entries missing from `known` (the aliases of the loaded records) in the sources,
// carries files of other installations over into the tracks folder, and keeps the alias index
// in BACKUP_DIR up to date so that the next call reads only new archives. Fails only when a
// file cannot be carried over or `cancel` was set; unreadable sources are skipped.
Result<RecoveryFinding> recovery_records_from_sources(const PathGlobals& at, AliasSet known,
                                                      const QStringList& installation_roots,
                                                      const std::atomic<bool>* cancel = nullptr);

// Copies an entry's audio file from another installation's root into the tracks folder (a file
// of the same name and size there is reused; a different one makes the name "_2", "_3", ...)
// and points its `local_path` at the copy. Nothing happens when the file is here already or
// missing there.
Result<> carry_file_over(Record& entry, json::Allocator& allocator, const QString& source_root,
                         const PathGlobals& at);

struct RecoveryMerge {
  int added = 0;  // entries appended
  int total = 0;  // records of the catalog afterwards
};

// Appends the entries that the fresh catalog does not hold yet (by aliases), sets `tracks` and
// `catalog_recovery`, writes the catalog and logs the sources. With nothing left to append the
// catalog is not written.
Result<RecoveryMerge> merge_recovered_entries(const json::Value& entries,
                                              const QStringList& source_labels,
                                              const PathGlobals& at, CatalogStore& store);

}  // namespace sonvale
