#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace sonvale::test {

void write_file(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(path));
  f.write(bytes);
}

QByteArray read_file(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

QString WorkingFolder::cache() const { return dir.filePath(QStringLiteral("assets/music_cache")); }
QString WorkingFolder::catalog() const {
  return dir.filePath(QStringLiteral("assets/music_cache/music_library.json"));
}
void WorkingFolder::write_catalog(const QByteArray& json) const { write_file(catalog(), json); }

json::Document parse_json(const QByteArray& text) {
  json::Document doc;
  const auto error = json::parse({text.constData(), std::size_t(text.size())}, doc);
  if (error.failed) qFatal("bad fixture: %s", qPrintable(error.reason));
  return doc;
}

QString source_dir() { return qEnvironmentVariable("SONVALE_SOURCE_DIR"); }
QString build_dir() { return qEnvironmentVariable("SONVALE_BUILD_DIR"); }

}  // namespace sonvale::test
