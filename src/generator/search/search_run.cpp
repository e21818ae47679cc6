/*
 * Fills the catalog up to a target: batches of hits from the sources go into a queue, each hit is
 * judged on its metadata, and what passes is downloaded, verified and handed to a background
 * analysis. One analysis at most is outstanding, held in pending_, and the search loop, the
 * download step and the future watcher all collect it through the same method. The sets of taken
 * ids and content hashes keep one run from using a track twice. The clock and the known tracks
 * must be set up before the loop starts, which run() sees to.
 */
#include "generator/search/search_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <climits>
#include <cmath>

#include "core/catalog/curation_store.h"
#include "core/foundation/paths.h"
#include "generator/analysis/pcm_decode.h"
#include "generator/generator_options.h"
#include "generator/search/archive_client.h"
#include "generator/search/commons_client.h"
#include "generator/search/openverse_client.h"
#include "generator/search/track_files.h"

namespace sonvale::search {

namespace {

// Counts 1024 * 1024 bytes to the megabyte, as max_bytes() does, so a reported size can be
// compared with the limit: 26214400 bytes read "25.0 MB".
QString mb_text(double bytes) {
  return QString::number(bytes / 1024.0 / 1024.0, 'f', 1) + QStringLiteral(" MB");
}

}  // namespace

// Walks skip_order because the hash of counts has no stable order. With one track added and two
// skipped it reads "1 new track added; skipped: 2 too short; 41 tracks in the catalog."
QString SearchSummary::line() const {
  QStringList parts;
  for (const QString& reason : skip_order)
    parts << QString::number(skipped.value(reason)) + u' ' + reason;
  const auto plural = [](long long n) { return n == 1 ? QString() : QStringLiteral("s"); };
  return QStringLiteral("Search finished: ") + QString::number(added) +
         QStringLiteral(" new track") + plural(added) + QStringLiteral(" added; skipped: ") +
         (parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "))) +
         QStringLiteral("; ") + QString::number(catalog_total) + QStringLiteral(" track") +
         plural(catalog_total) + QStringLiteral(" in the catalog.");
}

SearchRun::SearchRun(SearchSettings settings, const generator::Progress& out,
                     OutputWriter rewrite_outputs)
    : settings_(std::move(settings)),
      out_(out),
      rewrite_outputs_(std::move(rewrite_outputs)),
      store_(paths()->JSON_PATH) {
  http_.set_log([this](const QString& line) { out_.line(line); });
  // The sources the person configured may be local (the tests' stand-ins are).
  for (const QString& base :
       {settings_.archive_base, settings_.commons_base, settings_.openverse_base})
    http_.trust_origin(QUrl(base));
  analysis_.ffmpeg = generator::find_ffmpeg(paths()->ROOT);
  analysis_.min_duration = settings_.min_duration;
  analysis_.loopable_min_duration = settings_.loopable_min_duration;
  tracks_dir_ = paths()->tracks_dir();
  // The signal arrives through the event loop, so a finished analysis can be collected in the
  // middle of a download whenever events are processed there. Counters and pending_ may therefore
  // differ before and after a fetch.
  QObject::connect(&watcher_, &QFutureWatcher<generator::AnalysisResult>::finished,
                   [this] { collect_analysis(false); });
}

// The worker thread may still be reading the partial file, so the wait has to come before the
// removal.
SearchRun::~SearchRun() {
  if (pending_) {
    pending_->analysis.waitForFinished();
    QFile::remove(pending_->partial_path);
  }
}

int SearchRun::run() {
  // Started before anything else: every later time check reads this clock, and loading the catalog
  // counts towards the limit too.
  clock_.start();
  if (!load_known_tracks()) return generator::kExitBadCatalog;
  // A full catalog asks no source, but the run still goes on to rewrite the page and exports.
  if (needed_ <= 0) {
    out_.always(QStringLiteral("The catalog already holds %1 records; the target is %2.")
                    .arg(summary_.catalog_total)
                    .arg(settings_.target_total));
  } else {
    if (!QDir().mkpath(tracks_dir_)) {
      out_.error(QStringLiteral("Cannot create the folder ") + tracks_dir_);
      return generator::kExitBadCatalog;
    }
    if (analysis_.ffmpeg.isEmpty())
      out_.always(QStringLiteral("ffmpeg not found: downloads are not analysed"));
    make_sources();
    search_loop();
  }
  // After a fatal error the outputs are not rewritten; the summary line is still printed.
  if (fatal_) {
    out_.always(summary_.line());
    return generator::kExitBadCatalog;
  }
  // All three conditions are needed: a source that answered without yielding a new track is a
  // normal end with status 0, and with needed_ at zero or below no source was asked at all.
  if (summary_.added == 0 && !summary_.any_source_reached && needed_ > 0) {
    out_.always(QStringLiteral("No source could be reached; the catalog is unchanged."));
    out_.always(summary_.line());
    return generator::kExitNoSource;
  }
  int status = generator::kExitOk;
  if (rewrite_outputs_) {
    // A failed rewrite changes only the exit status; tracks added to the catalog stay, and the
    // summary still follows.
    if (const QString problem = rewrite_outputs_(); !problem.isEmpty()) {
      out_.error(QStringLiteral("The page and exports could not be rewritten: ") + problem);
      status = generator::kExitFailure;
    }
  }
  out_.always(summary_.line());
  return status;
}

bool SearchRun::load_known_tracks() {
  CatalogLoad load = load_catalog(store_.path());
  // A missing catalog counts as an empty one, so a first run can start from nothing. Any other
  // load problem ends the run before a download begins.
  if (!load.ok() && load.status != CatalogStatus::Missing) {
    out_.error(
        catalog_problem_message(load, QStringLiteral("en"), QStringLiteral("JSON not found")));
    return false;
  }
  const CurationStore curation = load_curation_data(paths()->CURATION_PATH);
  known_ = std::make_unique<KnownTracks>(load.catalog.records, curation);
  // Decoded once here so that later comparisons can use the raw form. Entries that cannot be
  // decoded or decode to nothing are left out.
  for (const std::string& fp : known_->rejected_fingerprints())
    if (auto raw = generator::decode_fingerprint(fp); raw && !raw->empty())
      rejected_fingerprints_.push_back(std::move(*raw));
  summary_.catalog_total = (long long)load.catalog.records.size();
  // The shortfall is fixed at the start and later compared with summary_.added: a target of 500
  // with 480 records needs 20 new tracks.
  needed_ = settings_.target_total - summary_.catalog_total;
  return true;
}

// The order of sources_ is the order of asking. A name that matches none of the three adds no
// client.
void SearchRun::make_sources() {
  SourceQuery query{settings_.query_text, max_bytes()};
  for (const QString& name : settings_.source_order) {
    if (name == u"Internet Archive")
      sources_.push_back(
          std::make_unique<ArchiveClient>(http_, settings_.archive_base, query, out_));
    else if (name == u"Wikimedia Commons")
      sources_.push_back(
          std::make_unique<CommonsClient>(http_, settings_.commons_base, query, out_));
    else if (name == u"Openverse")
      sources_.push_back(
          std::make_unique<OpenverseClient>(http_, settings_.openverse_base, query, out_));
  }
}

// Each pass takes one step, either waiting for an analysis, fetching a batch or judging a hit, and
// then checks the stop conditions afresh.
void SearchRun::search_loop() {
  while (!fatal_) {
    collect_analysis(false);
    if (summary_.added >= needed_ || fatal_) break;
    // The download being analysed may be the last one needed: no further hit until it is judged.
    if (pending_ && summary_.added + 1 >= needed_) {
      // With 19 of 20 added and one analysis open, another download could overshoot the target. If
      // the open track is turned down, the next pass carries on with the queue.
      collect_analysis(true);
      continue;
    }
    // Leaves the loop only; the collection after it still waits for a download that was already
    // being analysed.
    if (out_of_time()) break;
    if (queue_.empty()) {
      // True does not promise hits, since a batch may be empty; the next pass then simply asks
      // again. False means that every source is done.
      if (fill_queue()) continue;
      if (!pending_) break;
      collect_analysis(true);
      continue;
    }
    // Moved into a local first, because pop_front() destroys the element while consider() works on
    // a reference.
    const Hit hit = std::move(queue_.front());
    queue_.pop_front();
    consider(hit);
  }
  collect_analysis(true);
  for (const auto& s : sources_)
    summary_.any_source_reached = summary_.any_source_reached || s->reached();
}

// Asks for one batch and passes over finished sources, trying each source once at most. With no
// sources the loop body never runs, so the modulo cannot divide by zero.
bool SearchRun::fill_queue() {
  for (std::size_t tried = 0; tried < sources_.size(); ++tried) {
    // next_source_ only grows and is wrapped here: with three sources, 4 selects index 1.
    SourceClient& source = *sources_[next_source_ % sources_.size()];
    if (source.done()) {
      ++next_source_;
      continue;
    }
    std::vector<Hit> hits = source.next_hits();
    summary_.any_source_reached = summary_.any_source_reached || source.reached();
    // In turn, the position moves after each batch; otherwise it stays on one source until that
    // source is done.
    if (settings_.round_robin || source.done()) ++next_source_;
    for (Hit& h : hits) queue_.push_back(std::move(h));
    return true;
  }
  return false;
}

// "loop" counts anywhere in the title or a keyword, whatever its case. The smaller limit wins, so
// a loop is never held to a stricter one: with 30 s and 5 s, a 12 s "Rain loop" passes and a 12 s
// "Rain" does not.
double SearchRun::min_duration_for(const Hit& hit) const {
  const bool loop = hit.title.contains(QStringLiteral("loop"), Qt::CaseInsensitive) ||
                    hit.keywords.filter(QStringLiteral("loop"), Qt::CaseInsensitive).size() > 0;
  return loop ? std::min(settings_.min_duration, settings_.loopable_min_duration)
              : settings_.min_duration;
}

// Zero or negative once the limit has passed.
qint64 SearchRun::time_left_ms() const { return settings_.time_limit_ms - clock_.elapsed(); }

bool SearchRun::out_of_time() {
  // The flag latches the result, so the message below appears once however often the loop asks.
  if (out_of_time_ || time_left_ms() > 0) return out_of_time_;
  out_of_time_ = true;
  const qint64 s = settings_.time_limit_ms / 1000;
  // Picks the largest unit that divides evenly: 10800 s read "3 h", 5400 s "90 min" and 90 s "90
  // s".
  const QString limit = s % 3600 == 0 ? QStringLiteral("%1 h").arg(s / 3600)
                        : s % 60 == 0 ? QStringLiteral("%1 min").arg(s / 60)
                                      : QStringLiteral("%1 s").arg(s);
  out_.always(
      QStringLiteral("The run's time limit (%1) is reached: no further downloads.").arg(limit));
  return true;
}

// One limit for three places: the source query, the check on the listed size and the fetch itself.
// 25 MB give 26214400 bytes.
qint64 SearchRun::max_bytes() const {
  return qint64(std::floor(settings_.max_mb * 1024.0 * 1024.0));
}

// The category is what gets counted; the detail goes only to the progress line, so differing sizes
// or lengths do not split a count. The contains() test must precede the increment, which creates
// the entry.
void SearchRun::skip(const Hit& hit, const QString& category, const QString& detail) {
  if (!summary_.skipped.contains(category)) summary_.skip_order << category;
  ++summary_.skipped[category];
  out_.line(QStringLiteral("skip ") + hit.label() + QStringLiteral(": ") +
            (detail.isEmpty() ? category : detail));
}

void SearchRun::consider(const Hit& hit) {
  if (!hit.skip.isEmpty()) return skip(hit, QStringLiteral("unusable"), hit.skip);
  if (!hit.license.free())
    return skip(hit, license_skip_category(hit.license), license_skip_reason(hit.license));
  if (hit.extension.isEmpty()) return skip(hit, QStringLiteral("format not kept"));
  // Worked out before the filters because the local path is one of the names a known track is
  // matched by.
  const QString final_path = path_in_folder(
      tracks_dir_, track_file_name(hit.id_prefix, hit.source_id, hit.extension, hit.file_stem));
  if (final_path.isEmpty())
    return skip(hit, QStringLiteral("unusable"), QStringLiteral("no safe file name"));
  const QString local_path = relative_to_root(final_path);
  if (!passes_filters(hit, local_path)) return;
  download(hit, final_path, local_path);
}

// Judges by what the source lists, before any audio is fetched. An unlisted size or duration
// passes here; the fetch gets the same size limit and the analysis the configured minimum
// durations.
bool SearchRun::passes_filters(const Hit& hit, const QString& local_path) {
  // download() enters the id before it fetches, so a second listing of a hit whose download failed
  // is skipped as well.
  if (taken_.contains(hit.track_id())) {
    skip(hit, QStringLiteral("duplicate hit"));
    return false;
  }
  switch (known_match(hit, local_path)) {
    case KnownMatch::Rejected:
      skip(hit, QStringLiteral("rejected before"));
      return false;
    case KnownMatch::Existing:
      skip(hit, QStringLiteral("already in the catalog"));
      return false;
    case KnownMatch::None:
      break;
  }
  // A size exactly at the limit passes.
  if (hit.size_bytes && *hit.size_bytes > max_bytes()) {
    skip(hit, QStringLiteral("too large"),
         QStringLiteral("too large: ") + mb_text(double(*hit.size_bytes)));
    return false;
  }
  if (hit.duration && *hit.duration < min_duration_for(hit)) {
    skip(hit, QStringLiteral("too short"),
         QStringLiteral("too short: %1 s").arg(*hit.duration, 0, 'f', 1));
    return false;
  }
  return true;
}

// Tries the hit's own names and then each further name. std::max keeps the strongest match, so the
// order of the KnownMatch values decides which one wins when the names disagree.
KnownMatch SearchRun::known_match(const Hit& hit, const QString& local_path) const {
  const QString title = hit.title.isEmpty() ? hit.source_id : hit.title;
  KnownMatch match = known_->match(
      prospective_aliases(hit.track_id(), title, hit.creator, hit.page_url, local_path));
  for (const KnownAs& k : hit.known_as)
    match = std::max(
        match, known_->match(prospective_aliases(k.track_id, k.title, k.creator, k.page_url, {})));
  return match;
}

// The same audio under another id: a source that lists one file several times, or a file the
// catalog already holds.
bool SearchRun::fresh_content(const Hit& hit, const QByteArray& sha256_hex) {
  // Needs the hash of the finished file, so it can only run after the download. An empty twin
  // means that the content is new.
  QString twin;
  if (known_->has_content(sha256_hex.toStdString()))
    twin = QStringLiteral("a track in the catalog");
  else if (const auto it = taken_contents_.constFind(sha256_hex); it != taken_contents_.cend())
    twin = it.value() + QStringLiteral(", taken in this run");
  if (twin.isEmpty()) return true;
  skip(hit, QStringLiteral("same audio"),
       QStringLiteral("same audio as ") + twin + QStringLiteral(" (SHA-256 ") +
           QString::fromLatin1(sha256_hex.left(12)) + QStringLiteral("...)"));
  return false;
}

// Fetches into a partial file, verifies it and starts its analysis. Each early return after the
// fetch removes the partial file; once pending_ is set, the file belongs to that entry.
void SearchRun::download(const Hit& hit, const QString& final_path, const QString& local_path) {
  taken_.insert(hit.track_id());
  out_.line(QStringLiteral("take ") + hit.label() + QStringLiteral(" (") + hit.license.name + u')');
  const QString partial = partial_name(final_path);
  out_.line(QStringLiteral("download ") + hit.download_url.toString(QUrl::FullyEncoded) +
            QStringLiteral(" -> ") + local_path);
  // The time left becomes this fetch's limit. The lower bound keeps it positive if the run's limit
  // passes just before this call, the upper one keeps it within int.
  const HttpResponse r = http_.fetch({hit.download_url, partial, max_bytes(), true,
                                      int(std::clamp<qint64>(time_left_ms(), 1, INT_MAX))});
  if (!r.ok()) {
    QFile::remove(partial);
    return skip(hit,
                r.outcome == HttpOutcome::TooLarge ? QStringLiteral("too large")
                                                   : QStringLiteral("download failed"),
                QStringLiteral("download failed: ") + r.error);
  }
  QString problem;
  // The first mismatch is the one reported. Sizes are compared only if the source calls its figure
  // exact, and the SHA-1 texts must agree in letter case too.
  if (r.bytes == 0)
    problem = QStringLiteral("the file is empty");
  else if (hit.size_exact && hit.size_bytes && *hit.size_bytes != r.bytes)
    problem =
        QStringLiteral("%1 bytes arrived, the source lists %2").arg(r.bytes).arg(*hit.size_bytes);
  else if (!hit.sha1_hex.isEmpty() && hit.sha1_hex != r.sha1_hex)
    problem = QStringLiteral("the SHA-1 differs from the source's");
  if (!problem.isEmpty()) {
    QFile::remove(partial);
    return skip(hit, QStringLiteral("download failed"),
                QStringLiteral("download failed: ") + problem);
  }
  out_.line(QStringLiteral("downloaded %1 bytes of ").arg(r.bytes) + hit.label());
  if (!fresh_content(hit, r.sha256_hex)) {
    QFile::remove(partial);
    return;
  }
  // Entered only after the check above, or the file would be found as its own twin. A second copy
  // is then skipped without waiting for the verdict on this one.
  taken_contents_.insert(r.sha256_hex, hit.track_id());
  // Only one analysis at a time: the previous one has had this whole download to finish.
  collect_analysis(true);
  // Copies the hit, since the caller's one lives for a single pass of the search loop.
  Pending p;
  p.hit = hit;
  p.partial_path = partial;
  p.final_path = final_path;
  p.local_path = local_path;
  p.bytes = r.bytes;
  p.sha256_hex = r.sha256_hex;
  p.retrieved_at = QString::fromStdString(local_timestamp_now());
  // QtConcurrent copies its arguments, so the worker has its own path and settings and shares no
  // members with this object.
  p.analysis = QtConcurrent::run(&generator::analyze_track, partial, analysis_);
  // The finished signal is delivered through the event loop, so even a very quick analysis is not
  // reported before pending_ is set below.
  watcher_.setFuture(p.analysis);
  pending_ = std::move(p);
}

}  // namespace sonvale::search
