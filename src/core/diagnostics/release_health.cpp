/*
 * Collects facts about the running program, its catalog, the published version and the signing
 * setup as rows of text for display. release_health_rows builds one list by calling the area
 * helpers in turn, and each appends to the same vector, so the order of the calls is the order on
 * screen. A source that cannot be read puts its error text into a row, and the areas after it
 * still follow. code_signing_rows is a separate, shorter table that shares the search for
 * signtool.
 */
#include "core/diagnostics/release_health.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/foundation/build_constants.h"
#include "core/foundation/json_io.h"
#include "core/foundation/texts.h"

namespace sonvale {

Result<QString> sha256_file(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return failure(QStringLiteral("%1: %2").arg(path, file.errorString()));
  QCryptographicHash hash(QCryptographicHash::Sha256);
  constexpr qint64 block = 1024 * 1024;
  // Hashing block by block keeps memory use at about one block, however large the file is. An
  // empty file skips the loop and yields the digest of zero bytes.
  while (!file.atEnd()) {
    const QByteArray piece = file.read(block);
    // read() returns an empty array both on an error and when no data is left, so the error state
    // has to tell them apart. Without this test a failed read could pass off the digest of a
    // partial file as the result.
    if (piece.isEmpty() && file.error() != QFileDevice::NoError) {
      return failure(QStringLiteral("%1: %2").arg(path, file.errorString()));
    }
    hash.addData(piece);
  }
  return QString::fromLatin1(hash.result().toHex().toUpper());
}

QString find_signtool(const QProcessEnvironment& env) {
  const QString program_files = env.value(QStringLiteral("ProgramFiles(x86)"));
  // With an empty value QDir would mean the current directory, and the search would look for the
  // kits below it.
  if (!program_files.isEmpty()) {
    const QString kits = QDir(program_files).filePath(QStringLiteral("Windows Kits/10/bin"));
    // The first hit wins: the folder without a version number comes before the two versioned ones,
    // and all three come before the PATH.
    for (const QString& sub : {QStringLiteral("x64"), QStringLiteral("10.0.22621.0/x64"),
                               QStringLiteral("10.0.19041.0/x64")}) {
      const QString candidate = QDir(kits).filePath(sub + QStringLiteral("/signtool.exe"));
      if (QFileInfo(candidate).isFile()) return QDir::toNativeSeparators(candidate);
    }
  }
  // Empty parts are dropped for the same reason: an empty folder name would stand for the current
  // directory.
  const QStringList folders =
      env.value(QStringLiteral("PATH")).split(QDir::listSeparator(), Qt::SkipEmptyParts);
  // The name is the outer loop, so "signtool.exe" in the last folder is preferred to "signtool" in
  // the first.
  for (const QString& name : {QStringLiteral("signtool.exe"), QStringLiteral("signtool")}) {
    for (const QString& folder : folders) {
      const QFileInfo candidate(QDir(folder).filePath(name));
      if (candidate.isFile() && candidate.isExecutable()) return candidate.absoluteFilePath();
    }
  }
  return {};
}

namespace {
QString or_text(const QString& value, const QString& fallback) {
  return value.isEmpty() ? fallback : value;
}

// The last component of a path written on any system ("/" or "\").
QString last_path_component(const QString& path) {
  // lastIndexOf gives -1 when a separator is missing, so a bare name has cut -1 and is returned
  // whole from index 0. For "build/out\Setup.exe" the positions are 5 and 9, and the text from 10
  // on is "Setup.exe". A path that ends in a separator gives an empty name.
  const qsizetype cut =
      std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(cut + 1);
}

void add_hash_list_rows(std::vector<QStringList>& rows, const QString& root) {
  const QString list_path = QDir(root).filePath(QStringLiteral("release/release_hashes.json"));
  // An absent list adds no row at all, whereas one that exists but cannot be used is reported.
  if (!QFileInfo::exists(list_path)) return;
  const QString release = QStringLiteral("Release");
  json::Document doc;
  const json::ReadResult read = json::read_file(list_path, doc);
  if (read.status != json::ReadStatus::Ok) {
    rows.push_back({release, QStringLiteral("release_hashes.json"), read.detail});
    return;
  }
  if (!doc.IsArray()) {
    rows.push_back({release, QStringLiteral("release_hashes.json"),
                    QStringLiteral("not a JSON array of objects")});
    return;
  }
  for (const json::Value& entry : doc.GetArray()) {
    // Stops at the first entry that is not an object but keeps the rows already added: [object, 5,
    // object] gives one hash row and one error row.
    if (!entry.IsObject()) {
      rows.push_back({release, QStringLiteral("release_hashes.json"),
                      QStringLiteral("not a JSON array of objects")});
      return;
    }
    const QString name = last_path_component(QString::fromUtf8(json::text_member(entry, "File")));
    rows.push_back({release, or_text(name, QStringLiteral("file")),
                    QString::fromUtf8(json::text_member(entry, "SHA256"))});
  }
}

void add_website_rows(std::vector<QStringList>& rows, const ReleaseHealthInputs& in) {
  const QString website = QStringLiteral("Website");
  const Result<VersionFile> file =
      in.fetch_version ? in.fetch_version() : failure(QStringLiteral("no fetch"));
  // One row with the reason replaces the six rows of a fetched file.
  if (!file) {
    rows.push_back({website, QStringLiteral("version.json"), file.error()});
    return;
  }
  rows.push_back({website, QStringLiteral("Version"), file->version});
  rows.push_back({website, QStringLiteral("Build"), file->build});
  rows.push_back({website, QStringLiteral("Setup SHA256"), file->setup_sha256});
  rows.push_back({website, QStringLiteral("Setup bytes"), file->setup_bytes});
  rows.push_back({website, QStringLiteral("VirusTotal"), file->virustotal_hash_lookup});
  rows.push_back({website, QStringLiteral("Signed"), file->signed_text});
}

void add_signing_rows(std::vector<QStringList>& rows, const QProcessEnvironment& env) {
  const QString area = QStringLiteral("Code-Signing");
  const QString not_set = QStringLiteral("(not set)");
  const QString pfx = env.value(QStringLiteral("SONVALE_SIGN_PFX"));
  rows.push_back({area, QStringLiteral("SONVALE_SIGN_PFX"), or_text(pfx, not_set)});
  // An unset variable counts as not existing, without asking the file system about an empty path.
  const bool pfx_exists = !pfx.isEmpty() && QFileInfo::exists(pfx);
  rows.push_back({area, QStringLiteral("SONVALE_SIGN_PFX exists"),
                  pfx_exists ? QStringLiteral("True") : QStringLiteral("False")});
  rows.push_back({area, QStringLiteral("SONVALE_SIGN_CERT_SHA1"),
                  or_text(env.value(QStringLiteral("SONVALE_SIGN_CERT_SHA1")), not_set)});
  rows.push_back({area, QStringLiteral("signtool"),
                  or_text(find_signtool(env), QStringLiteral("(not found)"))});
}
}  // namespace

std::vector<QStringList> release_health_rows(const ReleaseHealthInputs& in) {
  std::vector<QStringList> rows;
  const QString app = QStringLiteral("App");
  rows.push_back({app, QStringLiteral("Version"), APP_VERSION});
  rows.push_back({app, QStringLiteral("Build"), APP_BUILD});
  rows.push_back({app, QStringLiteral("Root"), in.root});
  rows.push_back({app, QStringLiteral("EXE"), in.executable});
  // An executable that cannot be read does not end the table; the error text takes the place of
  // the digest.
  const Result<QString> digest = sha256_file(in.executable);
  rows.push_back({app, QStringLiteral("SHA256"), digest ? *digest : digest.error()});

  const QString catalog = text(in.lang, "diagnostics_catalog_area");
  rows.push_back({catalog, QStringLiteral("Tracks"), QString::number(in.record_count)});
  const QFileInfo json(in.json_path);
  // Without a catalog file both JSON rows are left out, while the track count above still shows
  // the records the caller counted.
  if (json.exists()) {
    rows.push_back({catalog, QStringLiteral("JSON"), in.json_path});
    rows.push_back({catalog, QStringLiteral("JSON bytes"), QString::number(json.size())});
  }
  add_hash_list_rows(rows, in.root);
  add_website_rows(rows, in);
  add_signing_rows(rows, in.env);
  return rows;
}

// Unset variables appear here as empty values, not as "(not set)" as in add_signing_rows; only a
// missing signtool gets a placeholder.
std::vector<QStringList> code_signing_rows(const QString& lang, const QProcessEnvironment& env) {
  const QString hint = text(lang, "diagnostics_hint_field");
  return {
      {hint, text(lang, "code_signing_hint")},
      {QStringLiteral("SONVALE_SIGN_PFX"), env.value(QStringLiteral("SONVALE_SIGN_PFX"))},
      {QStringLiteral("SONVALE_SIGN_CERT_SHA1"),
       env.value(QStringLiteral("SONVALE_SIGN_CERT_SHA1"))},
      {QStringLiteral("signtool"), or_text(find_signtool(env), QStringLiteral("(not found)"))},
      {QStringLiteral("Build"), text(lang, "code_signing_build_note")},
  };
}

}  // namespace sonvale
