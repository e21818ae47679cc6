/*
 * Gathers the program's state for troubleshooting: a start table read partly from the catalog
 * file, a release self-test table, and a zip package of settings, log and data files. In the
 * tables a failed check becomes a warning row and the remaining checks still run, as far as they
 * have data. Only the package writer reports failure to its caller. Start rows have three columns,
 * self-test rows four.
 */
#include "core/diagnostics/diagnostics_rows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/foundation/build_constants.h"
#include "core/foundation/json_io.h"
#include "core/foundation/texts.h"
#include "core/safety/zip_archive.h"

namespace sonvale {

namespace {

QString status_text(const QString& lang, bool ok) {
  return text(lang, ok ? "test_ok" : "test_warn");
}

bool exists(const QString& path) { return QFileInfo::exists(path); }

// Strings come back without quotes and other values as JSON text, so 12 gives "12"; a missing or
// null member gives an empty text.
QString member_text(const json::Value& doc, std::string_view key) {
  const json::Value* value = doc.IsObject() ? json::member(doc, key) : nullptr;
  if (!value || value->IsNull()) return {};
  if (value->IsString()) return QString::fromUtf8(value->GetString(), value->GetStringLength());
  std::string out;
  json::dump_to(out, *value);
  return QString::fromStdString(out);
}

qsizetype catalog_record_count(const json::Value& doc) {
  const json::Value* records = doc.IsObject() ? json::member(doc, "records") : nullptr;
  return records && records->IsArray() ? qsizetype(records->Size()) : 0;
}

// Updated 3 and added 1 give "3 / added=1"; without a recovery object the same pattern appears
// with both numbers left out.
QString recovery_text(const json::Value& doc) {
  const json::Value* recovery = doc.IsObject() ? json::member(doc, "catalog_recovery") : nullptr;
  if (!recovery || !recovery->IsObject()) return QStringLiteral(" / added=");
  return member_text(*recovery, "updated") + QStringLiteral(" / added=") +
         member_text(*recovery, "added");
}

void add_root_hint_rows(std::vector<QStringList>& rows, const StartDiagnosticsInputs& in) {
  for (const QString& anchor : in.hint_anchors) {
    const QString hint = QDir(anchor).filePath(ROOT_HINT_NAME);
    // A folder without a hint file is normal and gets no row; a hint that exists but cannot be
    // opened gets a warning with the error.
    if (!QFileInfo(hint).isFile()) continue;
    const QString field = QStringLiteral("Root hint ") + anchor;
    QFile file(hint);
    if (!file.open(QIODevice::ReadOnly)) {
      rows.push_back({field, status_text(in.lang, false), file.errorString()});
      continue;
    }
    // Reads at most 65536 bytes, so an unexpectedly large file cannot flood the table.
    rows.push_back(
        {field, status_text(in.lang, true), QString::fromUtf8(file.read(64 * 1024)).trimmed()});
  }
}

}  // namespace

std::vector<QStringList> start_diagnostics_rows(const StartDiagnosticsInputs& in) {
  std::vector<QStringList> rows;
  const PathGlobals& at = in.at;
  const QString ok = status_text(in.lang, true);
  json::Document doc;
  const json::ReadResult read = json::read_file(at.JSON_PATH, doc);
  if (read.status != json::ReadStatus::Ok) {
    rows.push_back({QStringLiteral("Katalog"), status_text(in.lang, false), read.detail});
    // An empty object replaces the unusable document, so the lookups below find no members and the
    // table is still completed.
    doc.SetObject();
  } else if (!doc.IsObject()) {
    rows.push_back({QStringLiteral("Katalog"), status_text(in.lang, false),
                    QStringLiteral("%1: not a JSON object").arg(at.JSON_PATH)});
    doc.SetObject();
  }
  rows.push_back({QStringLiteral("App"), ok, APP_VERSION + QStringLiteral(" / ") + APP_BUILD});
  // The working folder is judged by whether the catalog file exists, not by the folder itself.
  rows.push_back(
      {text(in.lang, "working_folder"), status_text(in.lang, exists(at.JSON_PATH)), at.ROOT});
  rows.push_back({QStringLiteral("APP_DIR"), ok, at.APP_DIR});
  rows.push_back(
      {QStringLiteral("JSON"), status_text(in.lang, exists(at.JSON_PATH)), at.JSON_PATH});
  const qsizetype in_file = catalog_record_count(doc);
  // Falls back to the count in memory when the file yields none: 0 in the file and 120 in memory
  // shows 120.
  rows.push_back({text(in.lang, "diagnostics_tracks_field"), ok,
                  QString::number(in_file > 0 ? in_file : in.records_in_memory)});
  rows.push_back(
      {QStringLiteral("last_output_refresh"), ok, member_text(doc, "last_output_refresh")});
  rows.push_back({QStringLiteral("catalog_recovery"), ok, recovery_text(doc)});
  rows.push_back({QStringLiteral("Settings"), status_text(in.lang, exists(at.SETTINGS_PATH)),
                  at.SETTINGS_PATH});
  rows.push_back({QStringLiteral("Column saved"), ok, in.column_state_saved_at});
  rows.push_back({QStringLiteral("Curation"), status_text(in.lang, exists(at.CURATION_PATH)),
                  at.CURATION_PATH});
  add_root_hint_rows(rows, in);
  rows.push_back(
      {QStringLiteral("HTML"), status_text(in.lang, exists(at.HTML_PATH)), at.HTML_PATH});
  const QString sqlite = QDir(at.CACHE_DIR).filePath(QStringLiteral("music_library.sqlite"));
  rows.push_back({QStringLiteral("SQLite"), status_text(in.lang, exists(sqlite)), sqlite});
  return rows;
}

namespace {

// The status words are fixed here, whereas status_text takes them from the language texts.
QStringList self_test_row(const QString& area, const QString& check, bool ok,
                          const QString& detail) {
  return {area, check, ok ? QStringLiteral("OK") : QStringLiteral("WARN"), detail};
}

// Asks for the permission only; no trial file is written. A missing folder fails the isDir test.
bool folder_writable(const QString& folder) {
  const QFileInfo info(folder);
  return info.isDir() && info.isWritable();
}

}  // namespace

std::vector<QStringList> release_self_test_rows(const SelfTestInputs& in) {
  const PathGlobals& at = in.at;
  std::vector<QStringList> rows;
  rows.push_back(self_test_row(QStringLiteral("App"), QStringLiteral("Version"), true,
                               APP_VERSION + QStringLiteral(" / ") + APP_BUILD));
  rows.push_back(self_test_row(QStringLiteral("Katalog"), QStringLiteral("JSON"),
                               exists(at.JSON_PATH), at.JSON_PATH));
  const QString sqlite = QDir(at.CACHE_DIR).filePath(QStringLiteral("music_library.sqlite"));
  rows.push_back(
      self_test_row(QStringLiteral("Katalog"), QStringLiteral("SQLite"), exists(sqlite), sqlite));
  // A non-empty path is enough to pass; the program is not started. The same holds for ffmpeg.
  rows.push_back(self_test_row(QStringLiteral("Audio"), QStringLiteral("ffplay"),
                               !in.ffplay.isEmpty(), in.ffplay));
  rows.push_back(self_test_row(QStringLiteral("Audio"), QStringLiteral("ffmpeg"),
                               !in.ffmpeg.isEmpty(), in.ffmpeg));
  rows.push_back(self_test_row(QStringLiteral("Daten"), QStringLiteral("Schreibrecht Cache"),
                               folder_writable(at.CACHE_DIR), at.CACHE_DIR));
  rows.push_back(self_test_row(QStringLiteral("Daten"), QStringLiteral("Tracks"),
                               in.records_in_memory > 0, QString::number(in.records_in_memory)));
  rows.push_back(self_test_row(in.start_menu_area, QStringLiteral("Startmenue"),
                               exists(in.start_menu_entry), in.start_menu_entry));
  // An unset fetch function is turned into a failure, so it takes the same branch as a failed
  // download instead of being called.
  const Result<VersionFile> file =
      in.fetch_version ? in.fetch_version() : failure(QStringLiteral("no fetch"));
  if (!file) {
    rows.push_back(self_test_row(QStringLiteral("Website"), QStringLiteral("version.json"), false,
                                 file.error()));
    // One version.json warning stands in for the two website rows below, which need the fetched
    // data: nine rows in all instead of ten.
    return rows;
  }
  // Compares for equality, not order, so a website version newer than this build also gives WARN.
  rows.push_back(self_test_row(QStringLiteral("Website"), QStringLiteral("Version"),
                               file->version == APP_VERSION, file->version));
  // A payload that is not an object cannot promise a setup without music.
  const bool without_music =
      !file->payload_present || (file->payload_is_object && !file->payload_contains_music_files);
  // A missing payload passes, an object passes only if it reports no music files, and any other
  // kind of payload fails.
  rows.push_back(self_test_row(QStringLiteral("Website"), QStringLiteral("Setup ohne Musik"),
                               without_music, file->payload_text));
  return rows;
}

namespace {

// Regular files only: a link placed at one of these names is not followed into the package.
bool plain_file(const QString& path) {
  // QFileInfo::isFile follows links and is true for a link to a file, so the link test is needed
  // as well.
  const QFileInfo info(path);
  return info.isFile() && !info.isSymLink();
}

QByteArray system_info(const PathGlobals& at, qsizetype records, const QDateTime& now) {
  json::Document doc;
  doc.SetObject();
  auto& a = doc.GetAllocator();
  const auto add_text = [&](const char* key, const QString& value) {
    json::set_member(doc, key, json::make_string(value.toStdString(), a), a);
  };
  add_text("app", APP_NAME);
  add_text("version", APP_VERSION);
  add_text("build", APP_BUILD);
  // The explicit 64-bit type selects a definite json::Value constructor, whatever integer type
  // qsizetype is on the platform.
  json::set_member(doc, "records", json::Value(static_cast<int64_t>(records)), a);
  add_text("root", at.ROOT);
  add_text("created", now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
  return QByteArray::fromStdString(json::dump(doc));
}

}  // namespace

Result<QString> write_error_package(const PathGlobals& at, qsizetype records_in_memory,
                                    const QDateTime& now) {
  // The name is exact to the second: 12:30:45 on 1 May 2024 gives
  // sonvale_error_package_20240501_123045.zip, and a second call within that second has the same
  // target.
  const QString target =
      QDir(at.CACHE_DIR)
          .filePath(QStringLiteral("sonvale_error_package_") +
                    now.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".zip"));
  // The folder and its contents are deleted when this object goes out of scope, so the archive
  // must be written before the function returns.
  QTemporaryDir scratch;
  if (!scratch.isValid())
    return failure(QStringLiteral("%1: %2").arg(target, scratch.errorString()));
  QFile info(scratch.filePath(QStringLiteral("system_info.json")));
  const QByteArray info_bytes = system_info(at, records_in_memory, now);
  // A short write, as on a full disk, counts as a failure just like a failed open.
  if (!info.open(QIODevice::WriteOnly) || info.write(info_bytes) != info_bytes.size()) {
    return failure(QStringLiteral("%1: %2").arg(info.fileName(), info.errorString()));
  }
  // Closing flushes the buffered bytes; the archive step reads this file by its path and could
  // otherwise find it incomplete.
  info.close();
  std::vector<ZipInput> inputs{{info.fileName(), QStringLiteral("system_info.json")}};
  const QStringList files{at.APP_LOG_PATH,
                          at.JSON_PATH,
                          at.CURATION_PATH,
                          at.SETTINGS_PATH,
                          QDir(at.CACHE_DIR).filePath(QStringLiteral("music_library.sqlite")),
                          QDir(at.ROOT).filePath(QStringLiteral("versionen.txt")),
                          QDir(at.ROOT).filePath(QStringLiteral("NEXT_CHAT_PROMPT.md"))};
  for (const QString& path : files) {
    // Files that do not exist are left out without an error. Entries carry the bare file name, so
    // files added to the list need names that differ from one another and from system_info.json.
    if (plain_file(path)) inputs.push_back({path, QFileInfo(path).fileName()});
  }
  // Written under a temporary name and renamed when complete: a failure leaves no partial package.
  if (Result<> written = write_zip_archive(target, inputs); !written) {
    return failure(QStringLiteral("%1: %2").arg(target, written.error()));
  }
  return target;
}

}  // namespace sonvale
