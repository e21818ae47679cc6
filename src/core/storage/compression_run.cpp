/*
 * Re-encodes the chosen tracks one after another and records the outcome of each in the catalog. A
 * track is encoded into a partial file, compared with the source for size, decoded completely as a
 * check and only then renamed to its final name. The result is merged into the catalog before the
 * source is deleted, so a failed merge leaves the record with a usable file. Failed encodes are
 * counted and the run goes on, while a failed merge ends it. A closing merge writes the totals.
 */
#include "core/storage/compression_run.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <unordered_set>

#include "core/catalog/catalog_store.h"
#include "core/catalog/local_file_resolution.h"
#include "core/foundation/paths.h"
#include "core/foundation/texts.h"
#include "core/storage/compression_attempts.h"
#include "core/storage/compression_profiles.h"
#include "core/storage/record_merge.h"
#include "core/storage/tool_process.h"

namespace sonvale {

namespace {

// Applies to one tool process, not to the run; the encode and the check decode of a track each get
// the full 15 minutes.
constexpr int ENCODE_LIMIT_MS = 900 * 1000;
constexpr int PROBE_LIMIT_MS = 60 * 1000;
// The new file must be smaller than 98% of the source: 10,000,000 bytes need a result below
// 9,800,000.
constexpr double SAVING_FACTOR = 0.98;
constexpr double DURATION_TOLERANCE_S = 0.5;
constexpr double MIB = 1024.0 * 1024.0;

// Scales, rounds and scales back: 0.48237 with 4 decimals becomes 4823.7, then 4824, then 0.4824.
double round_to(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::nearbyint(value * scale) / scale;
}

// Keeps the end of a long text, since the message that explains why a tool stopped tends to come
// last.
QString last_chars(const QString& text, qsizetype count) {
  return text.size() <= count ? text : text.right(count);
}

// What became of one track.
struct TrackAttempt {
  // Starts as failed, so an attempt counts as a success only where that is set explicitly.
  enum class Status { compressed, skipped_no_saving, failed } status = Status::failed;
  QString error;
  QString final_path;
  qint64 new_bytes = 0;
};

// State of a single run. It holds references to the request and its paths, so the request must
// outlive it. at_ has to stay declared before store_, because members are initialised in
// declaration order and store_ reads its path through at_. result_ and saved_bytes_ add up across
// tracks and are not reset, so one object serves one run.
class CompressionRun {
 public:
  explicit CompressionRun(const CompressionRunRequest& request)
      : request_(request),
        at_(*request.at),
        store_(at_.JSON_PATH),
        profile_(compression_profile(request.profile_key)) {}

  Result<CompressionRunResult> run();

 private:
  bool target_reached() const;
  bool cancelled() const { return request_.cancel && request_.cancel->load(); }
  Result<> do_track(const CompressionCandidate& candidate, int place, int total);
  TrackAttempt encode(const QString& source, qint64 source_bytes, const Encoding& encoding);
  QString verify(const QString& encoded, std::optional<double> source_duration);
  RecordChange attempt_change(const Record& record, const std::string& identity,
                              const TrackAttempt& attempt, const Encoding& encoding,
                              const QString& signature, const QString& source,
                              qint64 source_bytes) const;
  void report_progress(int place, int total, const Record& record, const Encoding& encoding,
                       qint64 bytes) const;

  const CompressionRunRequest& request_;
  const PathGlobals& at_;
  CatalogStore store_;
  const CompressionProfile& profile_;
  QString ffmpeg_;
  QElapsedTimer clock_;
  CompressionRunResult result_;
  qint64 saved_bytes_ = 0;
};

// Measures the folder anew on each call, so files written or deleted by the previous track are
// included. Without a target it never stops the run.
bool CompressionRun::target_reached() const {
  if (!request_.target_tracks_mb) return false;
  return double(folder_size(at_.tracks_dir())) / MIB <= *request_.target_tracks_mb;
}

void CompressionRun::report_progress(int place, int total, const Record& record,
                                     const Encoding& encoding, qint64 bytes) const {
  if (!request_.progress) return;
  const int behind = place - 1;
  std::optional<double> remaining;
  // Average time per finished track times the tracks left, the current one included. At place 4 of
  // 10 after 90 s, 3 are done at 30 s each and 7 remain, giving 210 s or "3m 30s". The first track
  // has no average yet, so its time is unknown.
  if (behind > 0) remaining = double(clock_.elapsed()) / 1000.0 / behind * (total - behind);
  request_.progress(
      {place, total, &record, encoding.method, bytes, format_eta(remaining, request_.lang)});
}

// Returns an empty text when the file passes, otherwise the reason it does not.
QString CompressionRun::verify(const QString& encoded, std::optional<double> source_duration) {
  // A complete decode of the new file; its progress report gives the decoded duration.
  const ToolRun run =
      run_tool(ffmpeg_, verify_arguments(encoded), at_.ROOT, ENCODE_LIMIT_MS, request_.cancel);
  if (run.status != ToolRun::Status::finished) return run.error;
  std::optional<double> decoded;
  QStringList complaints;
  // Matches the key=value lines of the progress report; other non-empty lines are treated as error
  // messages.
  static const QRegularExpression progress_line(QStringLiteral("^[a-z_0-9]+="));
  for (const QString& raw : run.output.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.isEmpty()) continue;
    // The report repeats this key while decoding, so the last readable value wins and gives the
    // full length. A value that is not a number leaves the earlier one in place. 12 is the length
    // of the prefix.
    if (line.startsWith(QLatin1String("out_time_us="))) {
      bool ok = false;
      const double us = line.mid(12).toDouble(&ok);
      if (ok) decoded = us / 1e6;
    } else if (!progress_line.match(line).hasMatch()) {
      complaints << line;
    }
  }
  // One error message is enough to reject the file, even if ffmpeg ends with exit code 0.
  if (run.exit_code != 0 || !complaints.isEmpty())
    return QStringLiteral("decode check failed: ") + (complaints.isEmpty()
                                                          ? QStringLiteral("ffmpeg failed")
                                                          : complaints.join(QLatin1Char('\n')));
  // Skipped when the source's duration is unknown. When it is known, a decode that reported no
  // time fails as well and appears as 0.00 s. A source of 192.45 s accepts 191.95 to 192.95 s.
  if (source_duration && (!decoded || std::abs(*decoded - *source_duration) > DURATION_TOLERANCE_S))
    return QStringLiteral("duration check failed: source %1 s, compressed %2 s")
        .arg(*source_duration, 0, 'f', 2)
        .arg(decoded.value_or(0.0), 0, 'f', 2);
  return {};
}

// Works on the partial file and leaves both source and catalog untouched. The outcomes without a
// new file remove the partial one before returning.
TrackAttempt CompressionRun::encode(const QString& source, qint64 source_bytes,
                                    const Encoding& encoding) {
  TrackAttempt attempt;
  // Must come before the encode, because the pattern would also match the partial file about to be
  // written.
  remove_stale_partial_files(source, at_.CACHE_DIR);
  const CompressedNames names = compressed_file_names(source, encoding.extension);
  const auto fail = [&](const QString& error) {
    QFile::remove(names.part_path);
    attempt.status = TrackAttempt::Status::failed;
    attempt.error = last_chars(error, 800);
    return attempt;
  };
  // The exit code is ignored on purpose: ffmpeg given an input but no output reports an error
  // after printing the input's details. If no duration is found, the encode still goes ahead and
  // only the duration check is dropped.
  const ToolRun probe =
      run_tool(ffmpeg_, probe_arguments(source), at_.ROOT, PROBE_LIMIT_MS, request_.cancel);
  const std::optional<double> source_duration = parse_ffmpeg_duration(probe.output);

  const ToolRun run = run_tool(ffmpeg_, encode_arguments(encoding, source, names.part_path),
                               at_.ROOT, ENCODE_LIMIT_MS, request_.cancel);
  if (run.status != ToolRun::Status::finished) return fail(run.error);
  if (run.exit_code != 0) {
    const QString output = run.output.trimmed();
    return fail(output.isEmpty() ? QStringLiteral("ffmpeg failed") : output);
  }
  // The size is 0 if the file does not exist, so a run that produced nothing lands in the branch
  // for no saving.
  const qint64 new_bytes = QFileInfo(names.part_path).size();
  if (new_bytes == 0 || double(new_bytes) >= double(source_bytes) * SAVING_FACTOR) {
    QFile::remove(names.part_path);
    attempt.status = TrackAttempt::Status::skipped_no_saving;
    attempt.new_bytes = new_bytes;
    return attempt;
  }
  // The full decode is costly, so it comes after the size test and is spent only on files worth
  // keeping.
  if (const QString problem = verify(names.part_path, source_duration); !problem.isEmpty())
    return fail(problem);
  QFile part(names.part_path);
  // QFile::rename does not overwrite. If the final name was taken during the encode, the attempt
  // fails and the other file stays as it is.
  if (!part.rename(names.final_path))
    return fail(QStringLiteral("%1: %2").arg(names.final_path, part.errorString()));
  attempt.status = TrackAttempt::Status::compressed;
  attempt.final_path = names.final_path;
  attempt.new_bytes = new_bytes;
  return attempt;
}

// Builds the fields to merge and does not alter the record. source_bytes must be above zero
// because the ratio divides by it; do_track returns early for empty files.
RecordChange CompressionRun::attempt_change(const Record& record, const std::string& identity,
                                            const TrackAttempt& attempt, const Encoding& encoding,
                                            const QString& signature, const QString& source,
                                            qint64 source_bytes) const {
  RecordChange change(identity);
  // Values moved into the change must be allocated from its own document, so that their memory
  // lives as long as the change does.
  auto& a = change.fields.GetAllocator();
  const auto str = [&](const QString& text) { return json::make_string(text.toStdString(), a); };
  json::Value object(rapidjson::kObjectType);
  const auto add = [&](const char* name, json::Value value) {
    object.AddMember(json::Value(name, a), std::move(value), a);
  };
  const char* status = attempt.status == TrackAttempt::Status::compressed ? "compressed"
                       : attempt.status == TrackAttempt::Status::skipped_no_saving
                           ? "skipped_no_saving"
                           : "failed";
  add("status", json::Value(status, a));
  add("method", str(encoding.method));
  add("source_signature", str(signature));
  add("attempted_at", json::make_string(local_timestamp_now(), a));
  const QString original = relative_to(at_.ROOT, source);
  const QString compressed = relative_to(at_.ROOT, attempt.final_path);
  // New size over old: 4,800,000 of 20,000,000 bytes gives 0.24. Both this and the compressed path
  // are used only for a successful attempt.
  const double ratio = round_to(double(attempt.new_bytes) / double(source_bytes), 4);
  switch (attempt.status) {
    case TrackAttempt::Status::compressed:
      add("original_path", str(original));
      add("compressed_path", str(compressed));
      add("original_bytes", json::Value(int64_t(source_bytes)));
      add("compressed_bytes", json::Value(int64_t(attempt.new_bytes)));
      add("ratio", json::Value(ratio));
      break;
    case TrackAttempt::Status::skipped_no_saving:
      add("original_bytes", json::Value(int64_t(source_bytes)));
      add("candidate_bytes", json::Value(int64_t(attempt.new_bytes)));
      break;
    case TrackAttempt::Status::failed:
      add("error", str(attempt.error));
      break;
  }
  change.set("compression", std::move(object));
  // The status is repeated at the top level of the record, next to the nested object. It needs a
  // new value because the object has been moved away.
  change.set("compression_status", json::Value(status, a));
  // Skipped and failed attempts stop here, so local_path keeps pointing at the source.
  if (attempt.status != TrackAttempt::Status::compressed) return change;
  change.set_text("local_path", compressed);
  change.set("size_mb", json::Value(round_to(double(attempt.new_bytes) / MIB, 2)));
  // Average bits per second, cut to a whole number: 4,800,000 bytes over 200 s give 192,000.
  // Without a positive duration the change carries no bit_rate.
  if (const auto duration = numeric_value(record, "duration"); duration && *duration > 0)
    change.set("bit_rate", json::Value(int64_t(double(attempt.new_bytes) * 8.0 / *duration)));
  change.set_text("compression_method", encoding.method);
  change.set_text("compression_original_path", original);
  change.set("compression_original_bytes", json::Value(int64_t(source_bytes)));
  change.set("compression_compressed_bytes", json::Value(int64_t(attempt.new_bytes)));
  change.set("compression_ratio", json::Value(ratio));
  return change;
}

// Returns an error only when the merge fails, which ends the whole run. A track that cannot be
// encoded is counted and reported as success here, so the next one follows.
Result<> CompressionRun::do_track(const CompressionCandidate& candidate, int place, int total) {
  const Record& record = *candidate.record;
  const QString source = candidate.file;
  // Read again instead of using candidate.bytes, as earlier tracks may have taken a long time. A
  // file that has vanished gives 0 and is skipped without an entry in the catalog.
  const qint64 bytes = QFileInfo(source).size();
  if (bytes <= 0) {
    ++result_.skipped;
    return {};
  }
  // Checked again here: the file may have been replaced by a link since the list was made.
  if (!safe_file_in(at_.CACHE_DIR, source)) {
    result_.log_lines << QStringLiteral("Komprimierung übersprungen (nicht im Cache): ") + source;
    return {};
  }
  const std::string identity = record_identity(record);
  // Taken before the encode, because the source is deleted after a success. If the source changes
  // during the encode, the stored signature no longer matches and a failed or skipped track can be
  // tried again.
  const QString signature = file_signature(source);
  const Encoding encoding = choose_encoding(source, profile_);
  report_progress(place, total, record, encoding, bytes);
  const TrackAttempt attempt = encode(source, bytes, encoding);
  // Stopping the encode makes it look failed. Recording that would bar the track from later runs
  // without force, so nothing is written. An attempt that completed despite the cancel is still
  // merged below.
  if (cancelled() && attempt.status == TrackAttempt::Status::failed) return {};

  const RecordChange change =
      attempt_change(record, identity, attempt, encoding, signature, source, bytes);
  const Result<MergeReport> merged = merge_record_changes(store_, {&change});
  const bool compressed = attempt.status == TrackAttempt::Status::compressed;
  if (!merged) {
    // Nothing points at the new file: take it away again, the source stays in use.
    if (compressed) QFile::remove(attempt.final_path);
    return failure(merged.error());
  }
  // The record was deleted by someone else during the encode. Neither file is removed, and the
  // track is added to none of the counters.
  if (!merged->missing.empty()) {
    result_.log_lines << QStringLiteral(
                             "Komprimierung: Eintrag inzwischen gelöscht, neue Datei bleibt: ") +
                             (compressed ? attempt.final_path : source);
    return {};
  }
  // Saved bytes count only once the source is gone, since until then both files take up space. A
  // source that cannot be deleted is logged, but the track still counts as changed.
  switch (attempt.status) {
    case TrackAttempt::Status::compressed:
      ++result_.changed;
      // The catalog points at the new file now; only then does the source go.
      if (QFile::exists(source) && !QFile::remove(source))
        result_.log_lines << QStringLiteral("Komprimierung: Quelle nicht gelöscht: ") + source;
      else
        saved_bytes_ += bytes - attempt.new_bytes;
      break;
    case TrackAttempt::Status::skipped_no_saving:
      ++result_.skipped;
      break;
    case TrackAttempt::Status::failed:
      ++result_.failed;
      break;
  }
  return {};
}

// Errors before the loop leave the catalog unwritten. An error inside the loop skips the closing
// totals, while the tracks merged before it stay recorded.
Result<CompressionRunResult> CompressionRun::run() {
  ffmpeg_ = request_.ffmpeg.isEmpty() ? find_ffmpeg(at_.ROOT) : request_.ffmpeg;
  if (ffmpeg_.isEmpty()) return failure(text(request_.lang, "installer_missing"));
  // Must stay alive until the loop ends, because selected and candidates point to records inside
  // it.
  CatalogLoad load = load_catalog(at_.JSON_PATH);
  if (!load.ok())
    return failure(
        catalog_problem_message(load, request_.lang, text(request_.lang, "missing_json")));
  std::vector<const Record*> selected;
  // The set makes each lookup cheap and absorbs repeated keys. Keys without a record are ignored.
  const std::unordered_set<std::string> keys(request_.keys.begin(), request_.keys.end());
  for (const Record* record : load.catalog.records)
    if (keys.contains(record_identity(*record))) selected.push_back(record);
  const auto candidates = compression_candidates(selected, request_.force, at_);
  // Started after the list is built, so the remaining time rests on track work alone.
  clock_.start();
  const int total = int(candidates.size());
  for (int i = 0; i < total; ++i) {
    // Tested before each track, so a target that is already met encodes nothing, and the last
    // track may take the folder below the target.
    if (target_reached()) break;
    if (cancelled()) {
      result_.cancelled = true;
      break;
    }
    if (Result<> track = do_track(candidates[std::size_t(i)], i + 1, total); !track)
      return failure(track.error());
  }
  // Catches a cancel during the last track, after which the loop does not test again.
  if (cancelled()) result_.cancelled = true;
  result_.saved = double(saved_bytes_) / MIB;
  // Passes no record changes, only an edit of the document. The track count comes from the catalog
  // as read now, so records added or deleted during the run are reflected. It also runs after a
  // cancel or with no candidates.
  const Result<MergeReport> closing = merge_record_changes(store_, {}, [&](json::Document& doc) {
    auto& a = doc.GetAllocator();
    const json::Value* records = json::member(doc, "records");
    const int64_t count = records && records->IsArray() ? int64_t(records->Size()) : 0;
    json::set_member(doc, "tracks", json::Value(count), a);
    json::Value last(rapidjson::kObjectType);
    last.AddMember("updated", json::make_string(local_timestamp_now(), a), a);
    last.AddMember("changed", result_.changed, a);
    last.AddMember("skipped", result_.skipped, a);
    last.AddMember("failed", result_.failed, a);
    last.AddMember("saved_mb", round_to(result_.saved, 3), a);
    json::set_member(doc, "last_compression", std::move(last), a);
  });
  if (!closing) return failure(closing.error());
  return result_;
}

}  // namespace

// No output file is named, so ffmpeg only describes the input and stops.
QStringList probe_arguments(const QString& source) {
  return {QStringLiteral("-hide_banner"), QStringLiteral("-i"), source};
}

// The null format decodes everything and discards the result. "pipe:1" sends the progress lines to
// standard output, and the "error" level keeps other messages down to real errors, which verify
// relies on when it reads the lines.
QStringList verify_arguments(const QString& encoded) {
  return {QStringLiteral("-v"),        QStringLiteral("error"),
          QStringLiteral("-i"),        encoded,
          QStringLiteral("-f"),        QStringLiteral("null"),
          QStringLiteral("-progress"), QStringLiteral("pipe:1"),
          QStringLiteral("-")};
}

// "00:03:12.45" gives 0 * 3600 + 3 * 60 + 12.45 = 192.45 seconds. The first match in the output is
// used, and the fraction may be absent.
std::optional<double> parse_ffmpeg_duration(const QString& output) {
  static const QRegularExpression duration(
      QStringLiteral("Duration:\\s*(\\d+):(\\d{2}):(\\d{2}(?:\\.\\d+)?)"));
  const QRegularExpressionMatch match = duration.match(output);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1).toDouble() * 3600 + match.captured(2).toDouble() * 60 +
         match.captured(3).toDouble();
}

Result<CompressionRunResult> compress_records_by_keys(const CompressionRunRequest& request) {
  // Must precede the construction, which dereferences this pointer.
  if (!request.at) return failure(QStringLiteral("no working folder"));
  CompressionRun run(request);
  return run.run();
}

}  // namespace sonvale
