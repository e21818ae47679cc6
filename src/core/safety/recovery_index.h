#pragma once
// What catalog recovery remembers of each source between checks: the identity aliases of its
// records, keyed by the source file's path, size and modification time, so that a check parses
// only the archives that are new since the last one.
//
// Snapshots of one catalog hold nearly the same records, so each distinct alias list is stored
// once and a source is a list of runs of consecutive list numbers.

#include <QString>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/foundation/result.h"

namespace sonvale {

// Where the index lies: "recovery_index.json" in the backups folder.
QString recovery_index_path(const QString& backup_dir);

struct SourceStamp {
  QString path;
  qint64 size = 0;
  qint64 mtime_ms = 0;
  bool operator==(const SourceStamp&) const = default;
};

struct IndexedSource {
  SourceStamp stamp;
  bool readable = false;  // an unreadable source stays skipped until the file changes
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;  // (first id, count), in record order
  std::uint32_t record_count() const;
};

class RecoveryIndex {
 public:
  // A missing, damaged or older index is an empty one: the next check rebuilds it.
  static RecoveryIndex load(const QString& file);
  // Writes only the sources of this check and the alias lists they use.
  Result<> save(const QString& file) const;

  // The entry for a source, when its path, size and time are unchanged.
  const IndexedSource* find(const SourceStamp& stamp) const;
  // Records a freshly read source: its records' alias lists in order (nothing when unreadable).
  const IndexedSource& add(const SourceStamp& stamp,
                           const std::vector<std::vector<std::string>>* records);
  // Forgets every source that is not among `current` (an archive removed or changed).
  void keep_only(const std::vector<SourceStamp>& current);

  const std::vector<std::string>& aliases(std::uint32_t id) const { return lists_[id]; }
  std::size_t list_count() const { return lists_.size(); }

 private:
  std::uint32_t intern(const std::vector<std::string>& aliases);
  std::vector<std::vector<std::string>> lists_;
  std::unordered_map<std::string, std::uint32_t> by_key_;
  std::vector<IndexedSource> sources_;
};

}  // namespace sonvale
