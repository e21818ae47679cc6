#pragma once
// Small helpers shared by the test executables.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "core/foundation/json_io.h"

namespace sonvale::test {

// Writes bytes to a file, creating its folder.
void write_file(const QString& path, const QByteArray& bytes);
QByteArray read_file(const QString& path);

// A working folder with assets/music_cache, optionally holding a catalog file.
struct WorkingFolder {
  QTemporaryDir dir;
  QString root() const { return dir.path(); }
  QString cache() const;
  QString catalog() const;
  void write_catalog(const QByteArray& json) const;
};

// A JSON text of a test's own making; a fixture that does not parse stops the test.
json::Document parse_json(const QByteArray& text);

// The rows of a CSV text as a complete RFC 4180 reader sees them: quoted fields, doubled
// quotes, line breaks inside quotes, CRLF between rows.
std::vector<std::vector<QString>> parse_csv(const QByteArray& bytes);

QString source_dir();  // the repository, for fixtures
QString build_dir();

}  // namespace sonvale::test
