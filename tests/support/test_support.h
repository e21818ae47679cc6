#pragma once
// Small helpers shared by the test executables.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <string>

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

QString source_dir();  // the repository, for fixtures
QString build_dir();

}  // namespace sonvale::test
