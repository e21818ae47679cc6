/*
 * Packs the catalog files found in the cache folder into one timestamped ZIP in the snapshot
 * folder and reports the result as either a path or an error text. take_catalog_snapshot does the
 * work: it creates the folder, builds the name, passes the present files to write_zip_archive,
 * then logs, with the path deciding between the success and the failure line.
 * create_catalog_snapshot supplies the current paths and the clock.
 */
#include "core/safety/snapshots.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

#include "core/foundation/app_log.h"
#include "core/foundation/texts.h"
#include "core/safety/snapshot_retention.h"
#include "core/safety/zip_archive.h"

namespace sonvale {

namespace {

constexpr int kMaxReasonChars = 40;

// Goes through UTF-16, so folder names with non-ASCII letters do not depend on the local code
// page.
std::filesystem::path fs_path(const QString& path) {
  return std::filesystem::path(path.toStdU16String());
}

}  // namespace

std::vector<ZipInput> present_cache_files(const PathGlobals& at,
                                          std::span<const char* const> names) {
  std::vector<ZipInput> inputs;
  for (const char* member : names) {
    const QString name = QString::fromUtf8(member);
    const QString source = QDir(at.CACHE_DIR).filePath(name);
    // Absent files are left out here because a single unreadable member would fail the whole
    // archive.
    if (QFileInfo(source).isFile()) inputs.push_back({source, name});
  }
  return inputs;
}

QString sanitize_snapshot_reason(const QString& reason) {
  QString out;
  // Counted in code points, so a letter outside the basic plane is one character.
  const QList<uint> code_points = reason.toUcs4();
  // One code point in gives one out, so cutting the input also limits the result: "vor Import/2"
  // becomes "vor_Import_2".
  for (qsizetype i = 0; i < code_points.size() && i < kMaxReasonChars; ++i) {
    const char32_t ch = char32_t(code_points[i]);
    if (QChar::isLetterOrNumber(ch) || ch == U'-' || ch == U'_')
      out += QString::fromUcs4(&ch, 1);
    else
      out += QLatin1Char('_');
  }
  return out.isEmpty() ? QStringLiteral("snapshot") : out;
}

QString snapshot_file_name(const QString& reason, const QDateTime& local_time) {
  return QStringLiteral("catalog_") + local_time.toString(QStringLiteral("yyyyMMdd_HHmmss")) +
         QLatin1Char('_') + sanitize_snapshot_reason(reason) + QStringLiteral(".zip");
}

SnapshotOutcome take_catalog_snapshot(const QString& reason, const PathGlobals& at,
                                      const QDateTime& local_time) {
  SnapshotOutcome outcome;
  try {
    const QString folder = at.snapshot_dir();
    std::error_code ec;
    // A folder that already exists is no error; ec is set only when it cannot be created.
    std::filesystem::create_directories(fs_path(folder), ec);
    if (ec) {
      outcome.error = QString::fromLocal8Bit(ec.message().c_str()) + QStringLiteral(": ") + folder;
    } else {
      const QString target = QDir(folder).filePath(snapshot_file_name(reason, local_time));
      // With none of the files present this still succeeds and leaves an empty archive.
      const Result<> written = write_zip_archive(target, present_cache_files(at, SNAPSHOT_MEMBERS));
      if (written)
        outcome.path = target;
      else
        outcome.error = written.error();
    }
  } catch (const std::exception& e) {
    outcome.error = QString::fromLocal8Bit(e.what());
  } catch (...) {
    outcome.error = QStringLiteral("unknown error");
  }
  if (outcome.path) {
    append_app_log(at.APP_LOG_PATH, QStringLiteral("Katalog-Snapshot: ") + *outcome.path);
    // Thinning follows only a written archive, so a failed snapshot does not cost an older one.
    if (snapshot_thinning_enabled(at)) thin_snapshots(at, local_time);
  } else {
    // An exception may carry an empty text; a failed outcome still needs one to log and return.
    if (outcome.error.isEmpty()) outcome.error = QStringLiteral("unknown error");
    append_app_log(at.APP_LOG_PATH,
                   QStringLiteral("Katalog-Snapshot fehlgeschlagen: ") + outcome.error);
  }
  return outcome;
}

std::optional<QString> create_catalog_snapshot(const QString& reason) {
  return take_catalog_snapshot(reason, *paths(), QDateTime::currentDateTime()).path;
}

QString catalog_snapshot_done_text(const QString& lang, const QString& path) {
  return text_filled(lang, "catalog_snapshot_done", {TextArg("path", path)});
}

}  // namespace sonvale
