// The end of one download: its analysis judged, and the accepted track merged into the catalog.
#include <QFile>
#include <algorithm>
#include <cmath>

#include "generator/search/record_builder.h"
#include "generator/search/search_run.h"

namespace sonvale::search {

namespace {

// A download counts as cut short when it lacks more than both of these of the stated length:
// stated lengths are rounded, and encoders pad or trim a little.
constexpr double kTruncationSeconds = 2.0;
constexpr double kTruncationShare = 0.05;

// Why the decoded audio is shorter than it should be: the container says so (a server that
// closes early without announcing a length), or the source states a longer track. Empty when
// the length is plausible.
QString truncation(const generator::AnalysisResult& result, const std::optional<double>& stated) {
  if (result.outcome == generator::AnalysisOutcome::Truncated)
    return result.status.section(u':', 1).trimmed();
  if (!stated || !result.duration) return {};
  const double missing = *stated - *result.duration;
  if (missing <= std::max(kTruncationSeconds, kTruncationShare * *stated)) return {};
  return QStringLiteral("decoded %1 s of the %2 s the source states")
      .arg(*result.duration, 0, 'f', 1)
      .arg(*stated, 0, 'f', 1);
}

}  // namespace

void SearchRun::collect_analysis(bool wait) {
  if (!pending_) return;
  if (!wait && !pending_->analysis.isFinished()) return;
  Pending p = std::move(*pending_);
  pending_.reset();
  generator::AnalysisResult result = p.analysis.result();
  if (fatal_) {  // the catalog cannot be written: nothing more is merged
    QFile::remove(p.partial_path);
    return;
  }
  result.audio_path = p.final_path;  // the values describe the file under its final name
  accept_or_drop(p, result);
}

bool SearchRun::matches_rejected_fingerprint(const generator::AnalysisResult& result) const {
  if (!result.fingerprint || result.fingerprint->raw.empty()) return false;
  const generator::RawFingerprint& mine = result.fingerprint->raw;
  for (const auto& other : rejected_fingerprints_)
    if (generator::same_music(mine, other)) return true;
  return false;
}

// A truncated download is fetched once more (the next hit to consider); true when it is.
bool SearchRun::retry_truncated(Pending& p, const QString& why) {
  if (p.hit.attempt >= 2) return false;
  QFile::remove(p.partial_path);
  taken_.remove(p.hit.track_id());
  taken_contents_.remove(p.sha256_hex);
  Hit again = p.hit;
  ++again.attempt;
  out_.line(QStringLiteral("the download of ") + p.hit.label() + QStringLiteral(" ends early (") +
            why + QStringLiteral("); fetching it once more"));
  queue_.push_front(std::move(again));
  return true;
}

void SearchRun::accept_or_drop(Pending& p, generator::AnalysisResult& result) {
  const Hit& hit = p.hit;
  const auto drop = [&](const QString& category, const QString& detail) {
    QFile::remove(p.partial_path);
    taken_contents_.remove(p.sha256_hex);
    skip(hit, category, detail);
  };
  if (result.outcome == generator::AnalysisOutcome::Failed)
    return drop(QStringLiteral("not decodable"), QStringLiteral("not decodable: ") + result.status);
  if (const QString why = truncation(result, hit.duration); !why.isEmpty()) {
    if (retry_truncated(p, why)) return;
    return drop(QStringLiteral("download failed"),
                QStringLiteral("download failed: the file ends early (") + why +
                    QStringLiteral("), also when fetched again"));
  }
  const std::optional<double> duration = result.duration ? result.duration : hit.duration;
  if (!duration)
    return drop(QStringLiteral("duration unknown"), QStringLiteral("duration unknown"));
  if (*duration < min_duration_for(hit))
    return drop(QStringLiteral("too short"),
                QStringLiteral("too short: %1 s").arg(*duration, 0, 'f', 1));
  if (matches_rejected_fingerprint(result))
    return drop(QStringLiteral("rejected before"), QStringLiteral("sounds like a rejected track"));

  json::Document record_doc;
  auto& a = record_doc.GetAllocator();
  DownloadedFile file{p.local_path, p.bytes, p.sha256_hex, p.retrieved_at};
  json::Value record = build_record(hit, file, settings_.profile_key, a);
  record_doc.CopyFrom(record, a);
  generator::apply_analysis(record_doc, result, analysis_, a, false);
  if (!json::member(record_doc, "duration") || json::member(record_doc, "duration")->IsNull())
    json::set_member(record_doc, "duration", json::Value(std::round(*duration * 1000.0) / 1000.0),
                     a);
  merge(p, record_doc);
}

void SearchRun::merge(Pending& p, json::Document& record_doc) {
  const std::vector<std::string> aliases = record_identity_aliases(record_doc);
  bool duplicate = false;
  bool renamed = false;
  long long total = 0;
  const Result<void> written = store_.rewrite(
      [&](json::Document& doc, QString& error) {
        auto& a = doc.GetAllocator();
        json::Value* records = json::member(doc, "records");
        if (!records || records->IsNull()) {
          json::set_member(doc, "records", json::Value(rapidjson::kArrayType), a);
          records = json::member(doc, "records");
        }
        // Another run may have brought the same track in since this one started.
        const std::string local_path = p.local_path.toStdString();
        const std::string digest = p.sha256_hex.toLower().toStdString();
        for (const auto& r : records->GetArray())
          if (r.IsObject() && (same_track(record_identity_aliases(r), aliases) ||
                               json::text_member(r, "local_path") == local_path ||
                               record_content_digest(r) == digest)) {
            duplicate = true;
            return false;
          }
        // The file takes its final name under the lock, so two runs never swap each other's files.
        QFile::remove(p.final_path);
        if (!QFile::rename(p.partial_path, p.final_path)) {
          error = QStringLiteral("cannot rename ") + p.partial_path + QStringLiteral(" to ") +
                  p.final_path;
          return false;
        }
        renamed = true;
        records->PushBack(json::Value(record_doc, a), a);
        total = (long long)records->Size();
        json::set_member(doc, "tracks", json::Value(int64_t(total)), a);
        return true;
      },
      true);
  if (duplicate) {
    QFile::remove(p.partial_path);
    return skip(p.hit, QStringLiteral("already in the catalog"));
  }
  if (!written) {
    QFile::remove(renamed ? p.final_path : p.partial_path);
    out_.error(QStringLiteral("The catalog could not be written: ") + written.error());
    fatal_ = true;
    return;
  }
  ++summary_.added;
  summary_.catalog_total = total;
  known_->add(record_doc);
  out_.line(QStringLiteral("added ") + p.hit.label() + QStringLiteral(" as ") + p.local_path +
            QStringLiteral(" (%1 of %2)").arg(summary_.added).arg(needed_));
}

}  // namespace sonvale::search
