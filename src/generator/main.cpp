// build_music_library: keeps the catalog's analysis values, HTML page and exports in step.
#include "foundation/build_constants.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

const char kUsage[] =
    "Usage: build_music_library --reuse-json [--verbose]\n"
    "       build_music_library --max-tracks T --max-mb M [--append-existing] [--verbose]\n"
    "                           [--min-duration D] [--loopable-min-duration D]\n"
    "                           [--search-profile K] [--extra-query Q]\n";

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments().mid(1);
  if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::fputs("build_music_library: this build cannot run yet; see --help\n", stderr);
  std::fputs(kUsage, stderr);
  return 2;
}
