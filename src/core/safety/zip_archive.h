#pragma once
// ZIP archives of the catalog's files: writing them whole or not at all, and reading their
// members with a size limit, so that a damaged or hostile archive can only fail.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "core/foundation/result.h"

struct zip;
class QIODevice;

namespace sonvale {

// A file to pack and the bare name it gets in the archive.
struct ZipInput {
  QString source;
  QString name;
};

// Deflate level of snapshots and backups: level 1 packs several times faster than the default
// and the catalog's JSON still shrinks to a fraction.
inline constexpr int kFastDeflateLevel = 1;

// Writes `inputs` in order into a new archive at `target`, every member deflated at `level`.
// The archive is written under a temporary name in the same folder and renamed over `target`
// only when complete: on failure no partial archive is left and an older `target` stays.
// No inputs give an empty archive.
Result<> write_zip_archive(const QString& target, const std::vector<ZipInput>& inputs,
                           int level = kFastDeflateLevel);

// One member as the archive's central directory lists it.
struct ZipEntry {
  quint64 index = 0;
  QString name;      // full path inside the archive, as stored
  quint64 size = 0;  // uncompressed size the archive claims
};

// The last component of a member's path ("a/b\c.json" gives "c.json"): archives made on
// Windows may separate with backslashes.
QString zip_member_base_name(const QString& member_path);

// An archive opened for reading; the central directory is checked when it is opened.
class ZipReader {
 public:
  static Result<ZipReader> open(const QString& path);
  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  const std::vector<ZipEntry>& entries() const { return entries_; }

  // The member's bytes, refused when they pass `max_bytes` (whatever size the archive claims)
  // or when the data is damaged (the checksum is verified at the end).
  Result<QByteArray> read(const ZipEntry& entry, qint64 max_bytes) const;
  // The same, streamed into an open file.
  Result<> extract_to(const ZipEntry& entry, qint64 max_bytes, QIODevice& out) const;

 private:
  ZipReader() = default;
  struct Closer {
    void operator()(zip* archive) const;
  };
  using Sink = std::function<bool(const char* data, qint64 size)>;
  Result<> read_chunks(const ZipEntry& entry, qint64 max_bytes, const Sink& sink) const;
  std::unique_ptr<zip, Closer> archive_;
  QString path_;
  std::vector<ZipEntry> entries_;
};

}  // namespace sonvale
