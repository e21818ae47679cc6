#pragma once
// Release health and code-signing facts: what the installed release is, what the website
// publishes, and what a signing release build would use. Everything here only reads.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "core/diagnostics/version_file.h"
#include "core/foundation/result.h"

namespace sonvale {

// SHA-256 of a file's bytes, read in 1 MiB blocks, as 64 upper-case hexadecimal digits.
Result<QString> sha256_file(const QString& path);

// The signing tool of the Windows SDK, or empty: the SDK folders below ProgramFiles(x86),
// then "signtool.exe" (and, off Windows, "signtool") on the PATH of `env`.
QString find_signtool(const QProcessEnvironment& env);

// What the rows are computed from, taken on the event loop before the worker starts.
struct ReleaseHealthInputs {
  QString lang;
  qsizetype record_count = 0;
  QString root;
  QString executable;  // the running program's file
  QString json_path;   // the catalog file
  QProcessEnvironment env;
  std::function<Result<VersionFile>()> fetch_version;  // one fetch of the website's file
};

// Rows of (area, field, value) in the window's order.
std::vector<QStringList> release_health_rows(const ReleaseHealthInputs& in);

// Rows of (field, value) of the code-signing window.
std::vector<QStringList> code_signing_rows(const QString& lang, const QProcessEnvironment& env);

}  // namespace sonvale
