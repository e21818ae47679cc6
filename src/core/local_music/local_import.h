#pragma once
// Importing found music files into the catalog: their signature and identity, the keys that
// say a file is already catalogued, the preview's classification, the copy into the music
// cache, and the append to the catalog.
//
// The import runs in two steps so that no other writer's records are lost: first every file
// is classified and copied (long, without the catalog lock), then the new records are appended
// in one rewrite of a fresh read, with the known keys checked again against that read.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/catalog/catalog_store.h"
#include "core/foundation/result.h"

namespace sonvale {

// SHA-1 (lower-case hex) of the case-folded absolute resolved path, "|" and the size in bytes;
// the first 20 digits.
std::string local_signature(const QString& resolved_path, qint64 size);

// A music file that can be imported.
struct LocalFile {
  QString path;  // absolute and resolved
  qint64 size = 0;
  std::string signature;
  std::string track_id;  // "local-" + signature
  QString url;           // its "file:" address
};

enum class LocalFileProblem { resolve, type };
// The file behind `path`, or why it cannot be imported: an empty path cannot be made absolute;
// anything but an existing regular file with a music extension is the wrong type.
std::expected<LocalFile, LocalFileProblem> local_music_file(const QString& path);

// The keys of a catalog's records that make a file known: every identity alias, the trimmed
// `download_url`, `local_path` and `original_source_path`, and the resolved absolute paths of
// the files the records own (`local_path`, `preview_path` and the compression's original and
// compressed files), all case-folded. `root` is the working folder relative paths lie under.
class LocalKnownKeys {
 public:
  LocalKnownKeys() = default;
  LocalKnownKeys(const std::vector<Record*>& records, const QString& root);
  bool is_known(const LocalFile& file) const;
  // The keys a newly imported record brings (its aliases, its address and its paths).
  void add_import(const LocalFile& file, const QString& stored_path);
  std::size_t size() const { return keys_.size(); }
  bool contains(const std::string& key) const { return keys_.contains(key); }

 private:
  void add(std::string_view text);
  void add_path(const QString& path);
  std::unordered_set<std::string> keys_;
};

// The catalog's records' known keys, as the import's name for them.
LocalKnownKeys local_music_known_keys(const std::vector<Record*>& records, const QString& root);

struct PreviewRow {
  std::string status;  // new, known, duplicate, invalid
  QString path;
  std::string reason;  // "", "catalog", "selection", "resolve", "type"
};
struct ImportPreview {
  std::vector<PreviewRow> rows;
  std::map<std::string, int> counts{{"new", 0}, {"known", 0}, {"duplicate", 0}, {"invalid", 0}};
};
ImportPreview preview_local_music(const QStringList& paths, const LocalKnownKeys& known);
// The same against the catalog file (a missing or unreadable one knows nothing).
ImportPreview preview_local_music(const QStringList& paths, const QString& catalog_path,
                                  const QString& root);
// The status text of a row in `lang` (`scan_status_new`, ...).
QString preview_status_text(const std::string& status, const QString& lang);

// Where the import puts things.
struct ImportPlaces {
  QString catalog_path;
  QString root;
  QString cache_dir;
  QString tracks_dir;
};

// One file ready to be appended.
struct PreparedFile {
  LocalFile file;
  QString stored_path;  // the file the record points at
  bool copied = false;  // copied by this import
};
struct PreparedImport {
  std::vector<PreparedFile> files;
  int known = 0;
};

// Called before each file: files done, total, the file.
using ImportProgress = std::function<void(int done, int total, const QString& path)>;

// Step one: classifies `paths` against the catalog and copies the new files into the tracks
// folder (or takes a file inside the cache where it is). Fails with the message for the person
// when the catalog is missing or unreadable, or a copy fails (files copied before stay).
Result<PreparedImport> prepare_local_import(const QStringList& paths, const ImportPlaces& places,
                                            const QString& lang,
                                            const ImportProgress& progress = {});

// The stored file for a source outside the cache: CACHE_DIR/tracks/local_<signature><ext>, a
// counter added while a file of that name has another size; copied unless that file exists.
Result<PreparedFile> store_local_file(const LocalFile& file, const QString& tracks_dir);

struct ImportCounts {
  int added = 0;
  int known = 0;
};

// Step two: appends the prepared files' records to a fresh read of the catalog in one rewrite;
// files the fresh catalog already knows are counted as known. Writes nothing when nothing is
// added. `tracks` becomes the record count, `last_local_scan_import` the time.
Result<ImportCounts> append_local_imports(const PreparedImport& prepared, CatalogStore& store,
                                          const QString& root, const QString& lang,
                                          const QDateTime& now = QDateTime::currentDateTime());

// The record an imported file becomes.
void build_local_record(json::Value& record, const PreparedFile& file, const QString& root,
                        const QString& lang, const std::string& now, json::Allocator& allocator);

// Both steps with the snapshot between them and the log line after them; the caller runs the
// generator when something was added.
Result<ImportCounts> import_local_music(const QStringList& paths, const ImportPlaces& places,
                                        const QString& lang, const ImportProgress& progress = {});

// Test seam: called before each chunk of a copy with the bytes written so far; returning
// false makes the copy fail there, as a full disk would.
void set_local_copy_fault(std::function<bool(qint64 written)> fault);

}  // namespace sonvale
