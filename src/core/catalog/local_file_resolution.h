#pragma once
// Finding a record's usable local file when its `local_path` has gone stale (a compressed
// variant beside it, or a path remembered by the compression run), adopting that variant into
// the in-memory record, and writing the adopted path into the catalog file.
//
// Resolution is a pure function: it never changes the record or the catalog, so a worker may
// call it. Adopting the result (`adopt_record_local_path`) and persisting it
// (`persist_record_path_update`) belong to the event loop.

#include <QHash>
#include <QString>
#include <QStringList>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/catalog/catalog_store.h"
#include "core/catalog/record.h"

namespace sonvale {

// A variant found for a record during one pass, to be adopted on the event loop afterwards.
struct LocalPathAdoption {
  const Record* record = nullptr;
  QString path;  // the existing variant, absolute
};

// Existence answers for one pass over many records (one table refresh): every folder is listed
// at most once and later questions about it are answered from that listing. Nothing is kept
// across passes: make a new one for every pass. Not shared between threads.
class FileExistenceCache {
 public:
  FileExistenceCache();

  // True when `path` names an existing file (a symbolic link to a file counts).
  bool file_exists(const QString& path);
  // The same for a path known to be clean (QDir::cleanPath), skipping the cleaning.
  bool clean_file_exists(const QString& path);
  bool folder_exists(const QString& folder);
  // The names of the files directly in `folder`, sorted (empty for a missing folder).
  const QStringList& file_names(const QString& folder);

  // Variants found during the pass (the last one per record), in the order first found.
  void note_adoption(const Record* record, const QString& path);
  std::vector<LocalPathAdoption> take_adoptions();

  // The working folder resolved once per pass.
  const QString& resolved_root(const QString& root);

  int folders_listed() const { return folders_listed_; }

 private:
  struct Folder {
    bool exists = false;
    QStringList names;            // sorted
    QHash<QString, bool> lookup;  // name (folded where names ignore case) -> present
  };
  const Folder& folder(const QString& path);

  std::unordered_map<QString, Folder> folders_;  // nodes stay put, so references stay valid
  QHash<QString, QString> roots_;
  std::vector<LocalPathAdoption> adoptions_;
  std::unordered_map<const Record*, std::size_t> adoption_index_;
  int folders_listed_ = 0;
};

// Where the record's file may have gone, in the order they are tried: the `compression`
// object's `compressed_path` and `target_path`, the older `compression_compressed_path`, then
// the files named "<stem>_sonvale*.opus" beside the expected file, then "<stem>_sonvale*.flac",
// each group sorted by name. `root` is the working folder for relative paths.
QStringList local_path_candidates(const Record& record, const QString& root,
                                  FileExistenceCache* cache = nullptr);

// A compressed file still being written ("<stem>_sonvale[N].part.<ext>"): never a variant.
bool is_partial_compression_name(const QString& file_name);

// The repair's dry run: the first candidate that exists, or empty. Changes nothing.
QString find_local_path_variant(const Record& record, const QString& root,
                                FileExistenceCache* cache = nullptr);

struct LocalPathResolution {
  QString path;  // the usable file, or the expected (missing) path; empty when the record has none
  bool exists = false;
  bool adopt = false;  // `path` is a variant that the record should adopt
};

// The record's usable local file: the expected path when it exists, else the first existing
// candidate (with `adopt` set), else the expected path. Changes nothing; with a cache, an
// adoption is also noted in it, and paths are cleaned but their symbolic links not resolved.
LocalPathResolution resolve_record_local_path(const Record& record, const QString& root,
                                              FileExistenceCache* cache = nullptr);

// Sets the in-memory record's `local_path` to `path`, relative to `root` when it lies inside
// it. Returns the identity the record had before the change, for persisting.
std::string adopt_record_local_path(Record& record, const QString& path, const QString& root,
                                    json::Allocator& allocator);

enum class PathUpdateStatus { Written, NoMatch, Failed };

struct PathUpdateResult {
  PathUpdateStatus status = PathUpdateStatus::Written;
  QString error;
};

// Writes the changed record's `local_path` into the first catalog entry whose identity is
// `identity_before`, with `last_gui_edit` set to now. No matching entry: nothing is written.
PathUpdateResult persist_record_path_update(CatalogStore& store, const std::string& identity_before,
                                            const Record& changed);

// The whole resolution on the event loop: resolve, and when a variant is found adopt it and
// write it into the catalog (failures of the write are ignored; the record keeps the new
// path). Returns the usable file or the expected path.
QString resolve_and_adopt_local_path(Record& record, const QString& root,
                                     json::Allocator& allocator, CatalogStore& store);

}  // namespace sonvale
