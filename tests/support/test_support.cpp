/*
 * Writes and reads whole files, names the paths inside a temporary working folder, and turns JSON
 * and CSV text into values that tests can compare. Catalogs go through the same file writer, which
 * creates missing folders first. A fixture that cannot be written or parsed ends the process
 * through qFatal, while a file that cannot be opened for reading comes back as empty bytes, just
 * like an empty file.
 */
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace sonvale::test {

void write_file(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    qFatal("cannot write %s", qPrintable(path));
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

std::vector<std::vector<QString>> parse_csv(const QByteArray& bytes) {
  const QString text = QString::fromUtf8(bytes);
  std::vector<std::vector<QString>> rows(1);
  QString cell;
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      // Two quotes in a row inside a quoted field stand for one, and the extra step skips the
      // second: "a""b" reads as a"b.
      if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"')
        cell += u'"', ++i;
      else if (c == u'"')
        quoted = false;
      else
        cell += c;
    } else if (c == u'"') {
      quoted = true;
    } else if (c == u',') {
      rows.back().push_back(cell), cell.clear();
    } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      rows.back().push_back(cell), cell.clear();
      rows.emplace_back();
      ++i;
    } else {
      cell += c;
    }
  }
  // A final CRLF has opened a row that got no cells; it is dropped.
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

QString source_dir() { return qEnvironmentVariable("SONVALE_SOURCE_DIR"); }
QString build_dir() { return qEnvironmentVariable("SONVALE_BUILD_DIR"); }

}  // namespace sonvale::test
