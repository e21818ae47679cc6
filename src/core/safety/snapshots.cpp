#include "safety/snapshots.h"

#include "foundation/app_log.h"
#include "foundation/texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <zip.h>

#include <filesystem>
#include <system_error>

namespace sonvale {

namespace {

constexpr int kMaxReasonChars = 40;

std::filesystem::path fs_path(const QString& path) {
  return std::filesystem::path(path.toStdU16String());
}

// libzip takes UTF-8 file names on every platform.
QByteArray zip_path(const QString& path) { return path.toUtf8(); }

QString zip_error_text(zip_error_t* error) {
  return QString::fromLocal8Bit(zip_error_strerror(error));
}

// libzip removes an archive that ends up with no members, but an empty snapshot must still
// exist: an archive without members is just the 22-byte end-of-central-directory record.
QString write_empty_zip(const QString& target) {
  static const QByteArray kEmptyZip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly) || file.write(kEmptyZip) != kEmptyZip.size() ||
      !file.commit())
    return file.errorString();
  return {};
}

QString add_member(zip_t* archive, const QString& source, const char* name) {
  zip_source_t* src = zip_source_file(archive, zip_path(source).constData(), 0, -1);
  if (!src) return zip_error_text(zip_get_error(archive));
  const zip_int64_t index = zip_file_add(archive, name, src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(src);
    return zip_error_text(zip_get_error(archive));
  }
  if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) != 0)
    return zip_error_text(zip_get_error(archive));
  return {};
}

// Returns an empty string on success, else the failure's text.
QString write_snapshot_zip(const QString& target, const QStringList& sources,
                           const QStringList& names) {
  if (sources.isEmpty()) return write_empty_zip(target);
  int code = 0;
  zip_t* archive = zip_open(zip_path(target).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = zip_error_text(&error);
    zip_error_fini(&error);
    return text;
  }
  for (int i = 0; i < sources.size(); ++i) {
    const QString failure = add_member(archive, sources[i], names[i].toUtf8().constData());
    if (!failure.isEmpty()) {
      zip_discard(archive);
      return failure;
    }
  }
  // The members are read and compressed here; a file that cannot be read fails the close.
  if (zip_close(archive) != 0) {
    const QString text = zip_error_text(zip_get_error(archive));
    zip_discard(archive);
    return text;
  }
  return {};
}

}  // namespace

QString sanitize_snapshot_reason(const QString& reason) {
  QString out;
  // Counted in code points, so a letter outside the basic plane is one character.
  const QList<uint> code_points = reason.toUcs4();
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
    std::filesystem::create_directories(fs_path(folder), ec);
    if (ec) {
      outcome.error = QString::fromLocal8Bit(ec.message().c_str()) + QStringLiteral(": ") + folder;
    } else {
      const QString target = QDir(folder).filePath(snapshot_file_name(reason, local_time));
      QStringList sources, names;
      for (const char* member : SNAPSHOT_MEMBERS) {
        const QString source = QDir(at.CACHE_DIR).filePath(QString::fromUtf8(member));
        if (!QFileInfo(source).isFile()) continue;
        sources << source;
        names << QString::fromUtf8(member);
      }
      outcome.error = write_snapshot_zip(target, sources, names);
      if (outcome.error.isEmpty()) outcome.path = target;
    }
  } catch (const std::exception& e) {
    outcome.error = QString::fromLocal8Bit(e.what());
  } catch (...) {
    outcome.error = QStringLiteral("unknown error");
  }
  if (outcome.path) {
    append_app_log(at.APP_LOG_PATH, QStringLiteral("Katalog-Snapshot: ") + *outcome.path);
  } else {
    if (outcome.error.isEmpty()) outcome.error = QStringLiteral("unknown error");
    append_app_log(at.APP_LOG_PATH, QStringLiteral("Katalog-Snapshot fehlgeschlagen: ") + outcome.error);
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
