/*
 * Gives the fuzz targets one temporary working folder, helpers that write and clear files in it,
 * and checks that abort the process. A target calls working_folder() first, because that creates
 * the application object and sets the global paths from which targets build their file names. The
 * folder is held in a static and shared by successive inputs, so what one input leaves stays until
 * a target overwrites or empties it.
 */
#include "fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace sonvale::fuzz {

namespace {

struct Run {
  std::unique_ptr<QCoreApplication> app;
  QTemporaryDir dir;
  Run() {
    // QCoreApplication keeps referring to argc and argv, so they must outlive this constructor.
    static int argc = 1;
    static char name[] = "sonvale_fuzz";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
    // Progress lines of the generator's readers would flood the run.
    check(std::freopen("/dev/null", "w", stdout) != nullptr, "no /dev/null");
    // Readers that log a damaged file write into the working folder, never the person's.
    check(dir.isValid(), "no temporary folder");
    configure_paths(dir.path());
    QDir().mkpath(paths()->CACHE_DIR);
    QDir().mkpath(paths()->BACKUP_DIR);
  }
};

}  // namespace

const PathGlobals& working_folder() {
  static Run run;
  return *paths();
}

QByteArray bytes(const uint8_t* data, std::size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

void put_file(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write a fuzz input file");
  check(file.write(content) == content.size(), "short write of a fuzz input file");
}

void empty_folder(const QString& folder) {
  QDir dir(folder);
  for (const QString& name :
       dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
    const QString path = dir.filePath(name);
    // isDir() follows links, so a link to a folder is removed as a file and its target keeps its
    // contents.
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
      QDir(path).removeRecursively();
    else
      QFile::remove(path);
  }
}

void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

void check_round_trip(const json::Value& value) {
  const std::string written = json::dump(value);
  json::Document again;
  const json::ParseError error = json::parse(written, again);
  if (error.failed) {
    std::fprintf(stderr, "written form does not parse: %s\n", qPrintable(error.reason));
    fail("round trip");
  }
  // Compares the first written form with the second, not with the input, whose own spacing may
  // differ.
  check(json::dump(again) == written, "written form changes when read and written again");
}

}  // namespace sonvale::fuzz
