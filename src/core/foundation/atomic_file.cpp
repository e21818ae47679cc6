/*
 * Replaces files by writing a temporary one in the same folder and renaming it over the target,
 * and looks after what failed writes leave behind. Both write_file_atomic forms end in the one
 * taking a producer: it checks the target, creates the temporary file, streams the pieces, syncs,
 * copies the permissions and renames, in that order. remove_abandoned_temporaries recognises
 * leftovers by the name pattern create_temporary uses. The sole shared state is the write fault
 * hook, guarded by its mutex.
 */
#include "core/foundation/atomic_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <mutex>

#include "platform/platform.h"

namespace sonvale {

namespace {
std::mutex fault_mutex;
std::function<bool(qint64)> write_fault;

// The hook runs with fault_mutex held, so it must not call set_atomic_write_fault itself.
bool fault_allows(qint64 written) {
  std::lock_guard lock(fault_mutex);
  return !write_fault || write_fault(written);
}

constexpr qint64 kChunk = 1 << 20;

// A new file beside `target` under a name nobody can guess: created exclusively, never through
// a link somebody left at a temporary name.
QString create_temporary(const QString& target, QFile& temp, QString& temp_path) {
  QString error;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const QString path =
        QStringLiteral("%1.%2.tmp")
            .arg(target)
            .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    bool taken = false;
    const int fd = platform::create_new_file(path, taken, error);
    if (fd >= 0) {
      temp_path = path;
      // AutoCloseHandle gives the descriptor to temp, whose close() then closes it too.
      if (temp.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) return {};
      error = temp.errorString();
      QFile::remove(path);
      return QStringLiteral("%1: %2").arg(path, error);
    }
    // A taken name is worth another random try; a different error would come back each time, so it
    // ends the loop.
    if (!taken) return QStringLiteral("%1: %2").arg(path, error);
  }
  return QStringLiteral("%1: %2").arg(target, error);
}
}  // namespace

QString keep_unreadable_file(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile() || info.size() == 0) return {};
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
  QString kept = path + QStringLiteral(".unreadable-") + stamp;
  // A second file kept within the same second gets "-1" after the stamp, the next "-2".
  for (int n = 1; QFileInfo::exists(kept); ++n)
    kept = path + QStringLiteral(".unreadable-") + stamp + QStringLiteral("-%1").arg(n);
  if (QFile::rename(path, kept) || QFile::copy(path, kept)) return kept;
  return {};
}

QStringList remove_abandoned_temporaries(const QString& folder, qint64 min_age_seconds) {
  // Must stay in step with the name made in create_temporary: "a.json.00000000000000ff.tmp"
  // matches, "notes.tmp" does not.
  static const QRegularExpression temporary_name(QStringLiteral("^.+\\.[0-9a-f]{16}\\.tmp$"));
  const QDateTime now = QDateTime::currentDateTime();
  QStringList removed;
  const QFileInfoList entries = QDir(folder).entryInfoList(
      {QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
  for (const QFileInfo& entry : entries) {
    if (entry.isSymLink() || !entry.isFile()) continue;
    if (!temporary_name.match(entry.fileName()).hasMatch()) continue;
    // A modification time in the future gives a negative age, so with a minimum of zero or more
    // that file stays.
    if (entry.lastModified().secsTo(now) < min_age_seconds) continue;
    if (QFile::remove(entry.filePath())) removed << entry.filePath();
  }
  return removed;
}

void set_atomic_write_fault(std::function<bool(qint64)> fault) {
  std::lock_guard lock(fault_mutex);
  write_fault = std::move(fault);
}

Result<void> write_file_atomic(const QString& target, std::string_view data) {
  return write_file_atomic(target, [data](const PieceWriter& write) { return write(data); });
}

Result<void> write_file_atomic(const QString& target,
                               const std::function<bool(const PieceWriter&)>& produce) {
  const QFileInfo info(target);
  if (!QDir().mkpath(info.absolutePath()))
    return failure(QStringLiteral("%1: cannot create folder %2").arg(target, info.absolutePath()));
  QFile::Permissions permissions{};
  if (info.exists()) {
    permissions = QFile::permissions(target);
    // Tested up front because a rename can replace a read-only file where the folder allows it.
    if (!(permissions & QFileDevice::WriteOwner))
      return failure(QStringLiteral("%1: Permission denied (file is read-only)").arg(target));
  }
  QFile temp;
  QString temp_path;
  if (QString error = create_temporary(target, temp, temp_path); !error.isEmpty())
    return failure(error);
  // For use between creating the temporary file and renaming it: closes it first, then removes it.
  const auto fail = [&](const QString& reason) {
    temp.close();
    QFile::remove(temp_path);
    return failure(QStringLiteral("%1: %2").arg(temp_path, reason));
  };
  qint64 written = 0;
  QString failed;  // the first write's error; nothing is written after it
  const PieceWriter write = [&](std::string_view piece) {
    // A 2.5 MiB first piece goes out in chunks of 1, 1 and 0.5 MiB if each write is taken whole.
    // After a failure the loop is skipped, so a producer that ignores the false result adds
    // nothing more.
    for (qint64 done = 0, size = qint64(piece.size()); done < size && failed.isEmpty();) {
      if (!fault_allows(written)) {
        failed = QStringLiteral("No space left on device");
        break;
      }
      const qint64 n = temp.write(piece.data() + done, std::min(kChunk, size - done));
      if (n <= 0) {
        failed = temp.errorString();
        break;
      }
      done += n;
      written += n;
    }
    return failed.isEmpty();
  };
  const bool complete = produce(write);
  // Comes before the test of complete, because a producer stopped by a failed write also returns
  // false and the system's reason would be lost.
  if (!failed.isEmpty()) return fail(failed);
  if (!complete) return fail(QStringLiteral("the text was not made whole"));
  // The flush empties Qt's buffer and the sync pushes the data to the disk. Both come before the
  // rename, or a crash could leave the final name on incomplete contents.
  if (!temp.flush() || !platform::sync_to_disk(temp.handle())) return fail(temp.errorString());
  temp.close();
  // Set before the rename, so the target does not appear with the temporary file's permissions.
  // Empty permissions mean there was no target to copy them from.
  if (permissions) QFile::setPermissions(temp_path, permissions);
  if (const auto replaced = platform::replace_file(temp_path, target); !replaced)
    return failure(QStringLiteral("%1: %2").arg(target, replaced.error()));
  return {};
}

}  // namespace sonvale
