// build_music_library: keeps the catalog's analysis values, HTML page and exports in step, and
// finds more free music on request.
#include <QCoreApplication>
#include <QDir>
#include <cstdio>

#include "core/foundation/paths.h"
#include "generator/generator_options.h"
#include "generator/progress.h"
#include "generator/reuse/reuse_mode.h"
#include "generator/search/search_mode.h"
#include "generator/search/track_files.h"
#include "platform/platform.h"

using namespace sonvale::generator;

namespace {

// A partial download nobody has written to for this long belongs to a run that ended abruptly.
constexpr int kStalePartialSeconds = 600;

// Every run cleans up after killed searches, whichever mode it is.
void remove_leftover_downloads(bool verbose) {
  sonvale::configure_paths(QDir::currentPath());  // the generator runs in the working folder
  const int stale =
      sonvale::search::remove_stale_partials(sonvale::paths()->tracks_dir(), kStalePartialSeconds);
  if (stale > 0)
    Progress(verbose).line(
        QStringLiteral("removed %1 partial downloads of earlier runs").arg(stale));
}

}  // namespace

int main(int argc, char** argv) {
  // A run started by the window goes on to its end when the window closes.
  sonvale::platform::ignore_broken_pipe();
  QCoreApplication app(argc, argv);
  const ParsedOptions parsed = parse_generator_options(QCoreApplication::arguments().mid(1));
  if (!parsed.ok()) {
    const QByteArray text =
        "build_music_library: " + parsed.error.toUtf8() + "\n\n" + generator_usage().toUtf8();
    std::fputs(text.constData(), stderr);
    return kExitUsage;
  }
  if (parsed.options.mode != GeneratorMode::Help) remove_leftover_downloads(parsed.options.verbose);
  switch (parsed.options.mode) {
    case GeneratorMode::Help:
      std::fputs(generator_usage().toUtf8().constData(), stdout);
      return kExitOk;
    case GeneratorMode::ReuseJson:
      return run_reuse_mode(parsed.options);
    case GeneratorMode::Search:
      return run_search_mode(parsed.options);
  }
  return kExitUsage;
}
