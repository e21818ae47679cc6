#pragma once
// Which records a compression run tries: the attempt memory kept in each record (a signature
// of the source file), the candidates largest first, the names of the new files, and the
// remaining-time text of the progress line.

#include <QString>
#include <optional>
#include <vector>

#include "core/catalog/record.h"
#include "core/foundation/paths.h"

namespace sonvale {

// "<resolved path>|<bytes>|<modification time in ns>", or "<resolved path>|missing".
QString compression_signature(const Record& record, const QString& root);
QString file_signature(const QString& path);

// True when the record's `compression` says "compressed", or was made from the file as it is now.
bool compression_attempted(const Record& record, const QString& root);

struct CompressionCandidate {
  const Record* record = nullptr;
  QString file;  // the local file, absolute
  qint64 bytes = 0;
};

// The records that qualify for a run, largest file first, equal sizes in the given order. A
// record qualifies when its file is a regular file inside the cache folder with a known
// extension and, without `force`, no attempt is remembered for it.
std::vector<CompressionCandidate> compression_candidates(const std::vector<const Record*>& records,
                                                         bool force, const PathGlobals& at);

// "42s", "2m 05s", "75m 00s"; nothing or a negative value: the text `eta_unknown`.
QString format_eta(std::optional<double> seconds, const QString& lang);

struct CompressedNames {
  QString final_path;  // <folder>/<stem>_sonvale[N]<ext>
  QString part_path;   // <folder>/<stem>_sonvale[N].part<ext>
};

// The first free name for the compressed file of `source`; `extension` with its dot.
CompressedNames compressed_file_names(const QString& source, const QString& extension);

// Removes "<stem>_sonvale*.part.*" files that an interrupted run left beside `source`, where
// they lie inside `cache_dir`.
void remove_stale_partial_files(const QString& source, const QString& cache_dir);

}  // namespace sonvale
