/*
 * Downloads the website's version file and turns its JSON into a VersionFile. fetch_version_file
 * passes a failed download on as its own failure and hands a good body to parse_version_file,
 * which also works alone on bytes already at hand. Once the root is known to be an object, a
 * missing field no longer fails the parse.
 */
#include "core/diagnostics/version_file.h"

#include "core/catalog/record.h"
#include "core/diagnostics/http_get.h"
#include "core/foundation/build_constants.h"
#include "core/foundation/json_io.h"

namespace sonvale {

namespace {
// Goes through the text form so that a field given as a number, such as setup_bytes, is accepted
// like a string.
QString field_text(const json::Value& object, std::string_view key) {
  return QString::fromStdString(python_str(json::member(object, key)));
}
}  // namespace

Result<VersionFile> parse_version_file(const QByteArray& body) {
  json::Document doc;
  const json::ParseError error =
      json::parse(std::string_view(body.constData(), std::size_t(body.size())), doc);
  if (error.failed) {
    return failure(QStringLiteral("version.json: line %1, column %2: %3")
                       .arg(error.line)
                       .arg(error.column)
                       .arg(error.reason));
  }
  if (!doc.IsObject()) return failure(QStringLiteral("version.json is not a JSON object"));

  VersionFile file;
  file.version = field_text(doc, "version").left(MAX_SHOWN_VERSION_LENGTH);
  file.release_date = field_text(doc, "release_date");
  file.build = field_text(doc, "build");
  file.setup_sha256 = field_text(doc, "setup_sha256");
  file.setup_bytes = field_text(doc, "setup_bytes");
  file.virustotal_hash_lookup = field_text(doc, "virustotal_hash_lookup");
  file.signed_text = field_text(doc, "signed");
  const json::Value* payload = json::member(doc, "payload");
  file.payload_present = payload != nullptr;
  // With a payload of another type this stays false and contains_music_files is not looked up.
  file.payload_is_object = payload && payload->IsObject();
  if (file.payload_is_object) {
    const json::Value* music = json::member(*payload, "contains_music_files");
    // Needs a JSON true: the string "true" or the number 1 leaves the flag false.
    file.payload_contains_music_files = music && music->IsBool() && music->GetBool();
  }
  file.payload_text = payload ? QString::fromStdString(python_str(payload)) : QStringLiteral("{}");
  return file;
}

Result<VersionFile> fetch_version_file(int timeout_ms) {
  HttpGetOptions options;
  options.timeout_ms = timeout_ms;
  const Result<QByteArray> body = http_get(VERSION_URL(), options);
  if (!body) return failure(body.error());
  return parse_version_file(*body);
}

}  // namespace sonvale
