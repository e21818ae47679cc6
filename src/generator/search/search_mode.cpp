/*
 * Turns the command-line options into the settings of one search run and carries that run out. The
 * options are checked first, then the paths are set, then the settings are filled from options,
 * profile and environment, in that order of dependence. SearchRun does the searching and gets a
 * callback that starts the reuse mode, so the page and exports are rebuilt from the catalog once
 * the search is over. The returned value is the exit status.
 */
#include "generator/search/search_mode.h"

#include <QDir>

#include "core/foundation/paths.h"
#include "generator/progress.h"
#include "generator/reuse/reuse_mode.h"
#include "generator/search/archive_client.h"
#include "generator/search/commons_client.h"
#include "generator/search/openverse_client.h"
#include "generator/search/search_profiles.h"
#include "generator/search/search_run.h"

namespace sonvale::generator {

namespace {

using search::SearchSettings;

// make_sources() compares these names literally with its own texts, so a name changed only here
// would leave that source out of the run.
const QString kArchive = QStringLiteral("Internet Archive");
const QString kCommons = QStringLiteral("Wikimedia Commons");
const QString kOpenverse = QStringLiteral("Openverse");

// The archive and wikimedia profiles keep to their own source first; every other profile asks
// the three in turn.
void choose_sources(const QString& profile_key, SearchSettings& s) {
  if (profile_key == u"archive") {
    s.source_order = {kArchive, kCommons, kOpenverse};
    s.round_robin = false;
  } else if (profile_key == u"wikimedia") {
    s.source_order = {kCommons, kArchive, kOpenverse};
    s.round_robin = false;
  } else {
    s.source_order = {kArchive, kCommons, kOpenverse};
    s.round_robin = true;
  }
}

// Returns an empty text when the options are usable. run_search_mode() dereferences both
// max_tracks and the profile after this check, so both tests must stay.
QString usage_problem(const GeneratorOptions& o, const search::SearchProfile* profile) {
  if (!o.max_tracks) return QStringLiteral("a search needs --max-tracks");
  if (!profile) return QStringLiteral("unknown search profile \"%1\"").arg(o.search_profile);
  return {};
}

}  // namespace

int run_search_mode(const GeneratorOptions& options) {
  const Progress out(options.verbose);
  const QString key =
      options.search_profile.isEmpty() ? QStringLiteral("custom") : options.search_profile;
  const search::SearchProfile* profile = search::find_search_profile(key);
  if (const QString problem = usage_problem(options, profile); !problem.isEmpty()) {
    out.error(QStringLiteral("build_music_library: ") + problem + QStringLiteral("\n\n") +
              generator_usage().trimmed());
    return kExitUsage;
  }
  // Must come before SearchRun is built: its constructor already reads the catalog path and the
  // tracks folder from paths().
  configure_paths(QDir::currentPath());  // the generator runs in the working folder

  SearchSettings s;
  s.target_total = *options.max_tracks;
  s.max_mb = options.max_mb.value_or(profile->max_mb);
  s.min_duration = options.min_duration.value_or(profile->min_duration);
  // Falls back to the value settled one line above, not to a profile value: with a minimum of 20 s
  // and no loopable option, loops need 20 s as well.
  s.loopable_min_duration = options.loopable_min_duration.value_or(s.min_duration);
  s.profile_key = key;
  s.query_text = search::search_text(*profile, options.extra_query);
  choose_sources(key, s);
  bool ok = false;
  // An unset variable, a text that is no number, zero and negative values all leave the default
  // limit in place; "90" gives 90000 ms.
  if (const qint64 limit_s = qEnvironmentVariable("SONVALE_SEARCH_TIME_LIMIT_S").toLongLong(&ok);
      ok && limit_s > 0)
    s.time_limit_ms = limit_s * 1000;
  s.archive_base =
      search::source_base_url("SONVALE_ARCHIVE_URL", search::ArchiveClient::real_base());
  s.commons_base =
      search::source_base_url("SONVALE_COMMONS_URL", search::CommonsClient::real_base());
  s.openverse_base =
      search::source_base_url("SONVALE_OPENVERSE_URL", search::OpenverseClient::real_base());
  out.line(QStringLiteral("search: profile ") + key + QStringLiteral(", query \"") + s.query_text +
           QStringLiteral("\", target %1 records, at most %2 MB, at least %3 s")
               .arg(s.target_total)
               .arg(s.max_mb)
               .arg(s.min_duration));
  out.line(QStringLiteral("sources: ") + s.source_order.join(QStringLiteral(", ")) +
           (s.round_robin ? QStringLiteral(" (in turn)") : QStringLiteral(" (in this order)")));

  // The closing rewrite is the regenerate run: fingerprint groups, page and exports.
  GeneratorOptions regenerate = options;
  regenerate.mode = GeneratorMode::ReuseJson;
  regenerate.reanalyze = false;
  // Holds its own copy of the options, because SearchRun stores the callback and calls it later.
  // An empty text means success, which is how SearchRun tells the outcomes apart.
  const auto rewrite_outputs = [regenerate]() -> QString {
    const int status = run_reuse_mode(regenerate);
    return status == kExitOk
               ? QString()
               : QStringLiteral("the regenerate step ended with status %1").arg(status);
  };
  // The run keeps a reference to `out`, so `out` has to outlive it.
  search::SearchRun run(s, out, rewrite_outputs);
  return run.run();
}

}  // namespace sonvale::generator
