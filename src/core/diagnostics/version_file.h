#pragma once
// The product website's version file: what the update check, the diagnostics and the release
// health window read from it.

#include <QByteArray>
#include <QString>
#include <optional>

#include "core/foundation/result.h"

namespace sonvale {

// Longest version text shown or stored: a remote file cannot fill a message box or the
// settings with it.
inline constexpr int MAX_SHOWN_VERSION_LENGTH = 64;

struct VersionFile {
  QString version;  // text form, empty when missing; cut to MAX_SHOWN_VERSION_LENGTH
  QString release_date;
  // Text forms of the fields the release health window shows (empty when missing).
  QString build, setup_sha256, setup_bytes, virustotal_hash_lookup, signed_text;
  bool payload_present = false;
  bool payload_is_object = false;
  bool payload_contains_music_files = false;  // a true `contains_music_files` in the object
  QString payload_text;                       // the payload's text form, "{}" when missing
};

// Reads the body as UTF-8 JSON (a leading byte-order mark allowed). Not JSON, or JSON that is
// not an object, is a failure with its description.
Result<VersionFile> parse_version_file(const QByteArray& body);

// Fetches VERSION_URL() and parses it (blocking: for worker threads).
Result<VersionFile> fetch_version_file(int timeout_ms);

}  // namespace sonvale
