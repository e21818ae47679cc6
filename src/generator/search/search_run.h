#pragma once
// One search run: asks the sources in turn, decides on every hit, downloads the free ones,
// analyses each finished download while the next one is fetched, and merges every accepted
// track into the catalog at once.

#include <QElapsedTimer>
#include <QFuture>
#include <QFutureWatcher>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/catalog/catalog_store.h"
#include "generator/analysis/track_analysis.h"
#include "generator/progress.h"
#include "generator/search/http_client.h"
#include "generator/search/known_tracks.h"
#include "generator/search/source_client.h"

namespace sonvale::search {

// A search run ends its downloads after this long, whatever is left to find.
inline constexpr qint64 kSearchTimeLimitMs = 3LL * 3600 * 1000;

struct SearchSettings {
  long long target_total = 0;  // the wanted number of records
  double max_mb = 25;
  double min_duration = 10;
  double loopable_min_duration = 10;
  QString profile_key = QStringLiteral("custom");
  QString query_text;
  QStringList source_order;  // source names, first asked first
  bool round_robin = true;   // one batch from each source in turn, else one source after another
  QString archive_base, commons_base, openverse_base;
  qint64 time_limit_ms =
      kSearchTimeLimitMs;  // the whole run: no download starts or goes on past it
};

// What the closing line reports and the exit status depends on.
struct SearchSummary {
  int added = 0;
  long long catalog_total = 0;
  bool any_source_reached = false;
  QStringList skip_order;       // reasons in the order first met
  QHash<QString, int> skipped;  // reason -> count
  QString line() const;
};

class SearchRun {
 public:
  // `rewrite_outputs` rebuilds the HTML page and the exports from the catalog at the end;
  // it returns an empty text or what failed.
  using OutputWriter = std::function<QString()>;
  SearchRun(SearchSettings settings, const generator::Progress& out, OutputWriter rewrite_outputs);
  ~SearchRun();

  // The exit status: 0 finished, 3 no source reachable and nothing added, 4 the catalog could
  // not be read or written, 1 the page and exports could not be rewritten.
  int run();
  const SearchSummary& summary() const { return summary_; }

 private:
  struct Pending {
    Hit hit;
    QString partial_path;
    QString final_path;
    QString local_path;
    qint64 bytes = 0;
    QByteArray sha256_hex;
    QString retrieved_at;
    QFuture<generator::AnalysisResult> analysis;
  };

  bool load_known_tracks();
  void make_sources();
  void search_loop();
  bool fill_queue();
  void consider(const Hit& hit);
  bool passes_filters(const Hit& hit, const QString& local_path);
  KnownMatch known_match(const Hit& hit, const QString& local_path) const;
  bool fresh_content(const Hit& hit, const QByteArray& sha256_hex);
  bool retry_truncated(Pending& p, const QString& why);
  void download(const Hit& hit, const QString& final_path, const QString& local_path);
  void collect_analysis(bool wait);
  void accept_or_drop(Pending& p, generator::AnalysisResult& result);
  bool matches_rejected_fingerprint(const generator::AnalysisResult& result) const;
  void merge(Pending& p, json::Document& record_doc);
  void skip(const Hit& hit, const QString& category, const QString& detail = {});
  double min_duration_for(const Hit& hit) const;
  qint64 max_bytes() const;
  qint64 time_left_ms() const;
  bool out_of_time();

  SearchSettings settings_;
  const generator::Progress& out_;
  OutputWriter rewrite_outputs_;
  HttpClient http_;
  CatalogStore store_;
  generator::AnalysisSettings analysis_;
  std::unique_ptr<KnownTracks> known_;
  std::vector<generator::RawFingerprint> rejected_fingerprints_;
  std::vector<std::unique_ptr<SourceClient>> sources_;
  std::size_t next_source_ = 0;
  std::deque<Hit> queue_;
  QSet<QString> taken_;  // track ids this run has fetched (a source may list a hit twice)
  QHash<QByteArray, QString> taken_contents_;  // SHA-256 of this run's downloads -> their track id
  std::optional<Pending> pending_;
  // Merges a finished analysis at once, also while the next download is still running.
  QFutureWatcher<generator::AnalysisResult> watcher_;
  QString tracks_dir_;
  long long needed_ = 0;
  bool fatal_ = false;
  bool out_of_time_ = false;
  QElapsedTimer clock_;  // since the run began
  SearchSummary summary_;
};

}  // namespace sonvale::search
