#pragma once
// Whole-file replacement that never leaves a half-written file under the final name.

#include <QString>
#include <QStringList>
#include <functional>
#include <string_view>

#include "core/foundation/result.h"

namespace sonvale {

// Writes `data` to a new temporary file of a unique name beside `target` (creating missing
// folders; created exclusively, never through a link), flushes it to the disk and renames it
// over `target` in one step. An existing target keeps its
// permissions; a target without write permission is refused, as an in-place write would be.
// A failure names the file and the system's reason. On failure the previous target is
// untouched; a temporary file that could not be renamed stays behind.
Result<void> write_file_atomic(const QString& target, std::string_view data);
// The same for a text made in pieces, so that a large one is never whole in memory: `produce`
// hands each piece, in order, to the writer it is given, stops when the writer returns false
// (the write failed) and returns whether it made the whole text.
using PieceWriter = std::function<bool(std::string_view piece)>;
Result<void> write_file_atomic(const QString& target,
                               const std::function<bool(const PieceWriter&)>& produce);

// Moves an unusable file (invalid, unreadable, of the wrong type) aside to
// "<name>.unreadable-YYYYMMDD_HHMMSS" (copied when it cannot be moved) before a fresh file takes
// its name, so what it held is never lost. An empty file is left alone. Returns the name it was
// kept under, or an empty string when nothing was kept.
QString keep_unreadable_file(const QString& path);

// Removes the temporary files of writes that never finished (a killed or crashed program) in
// `folder`: regular files named "<target>.<16 hex digits>.tmp" that nothing has touched for
// `min_age_seconds`, so a write in progress elsewhere is never taken. Links and other names
// stay. Returns the paths removed.
QStringList remove_abandoned_temporaries(const QString& folder, qint64 min_age_seconds);

// Test seam: called before each chunk with the bytes written so far; returning false makes the
// write fail at that point, as a full disk would.
void set_atomic_write_fault(std::function<bool(qint64 written)> fault);

}  // namespace sonvale
