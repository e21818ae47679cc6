/*
 * Measures one audio file and brings the values into its catalog record. analyze_track decodes
 * once, feeding the fingerprint while samples arrive, and then derives status, bit rate and
 * features. analysis_values turns that result into a JSON object, adding the judgements that need
 * the record's texts, and apply_analysis copies the fields over, by default only into gaps.
 * needs_analysis later looks for the same fields to decide whether a track comes up again, so
 * measured_fields may list only keys that analysis_values writes for a measured track.
 */
#include "generator/analysis/track_analysis.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>

#include "generator/analysis/track_judgement.h"
#include "generator/analysis/video_cli.h"

namespace sonvale::generator {

namespace {

constexpr double kTruncatedShare = 0.9;  // decoding less than this share of the stated length

double rounded(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

// "[mp3float @ 0x55d0c] Header missing" reads better without the decoder's address.
QString readable_problem(const QString& line) {
  static const QRegularExpression tag(QStringLiteral("^\\[[^\\]]*@ 0x[0-9a-fA-F]+\\]\\s*"));
  QString text = line;
  // Without its tag the message also stays the same from run to run, as the address changes each
  // time.
  text.remove(tag);
  if (text.startsWith(QStringLiteral("file:")))
    text = text.mid(text.lastIndexOf(QStringLiteral(": ")) + 2);
  return text.left(200);
}

// Truncation is tested before damage, so a file that ends early is Truncated even if the decoder
// complained as well. For a stated 200 s the limit is 200 * 0.9 - 0.5 = 179.5 s: 179 s is
// truncated, 180 s is not. A decode stopped at max_seconds is exempt, since it is short by design.
// The duration is set on every path, and analyze_track dereferences it right after the call.
void classify(AnalysisResult& r, const PcmDecode& decode) {
  const double decoded = decode.decoded_seconds();
  const auto stated = decode.container_duration;
  if (stated && !decode.cut_at_limit && decoded < *stated * kTruncatedShare - 0.5) {
    r.outcome = AnalysisOutcome::Truncated;
    r.status = QStringLiteral("truncated: decoded %1 s of %2 s")
                   .arg(decoded, 0, 'f', 1)
                   .arg(*stated, 0, 'f', 1);
  } else if (!decode.problems.isEmpty()) {
    r.outcome = AnalysisOutcome::Damaged;
    r.status = QStringLiteral("damaged: ") + readable_problem(decode.problems.first());
  } else {
    r.outcome = AnalysisOutcome::Ok;
    r.status = QStringLiteral("ok");
  }
  // Past the decode limit the container's length is the better figure.
  r.duration = decode.cut_at_limit && stated ? *stated : decoded;
}

json::Value text_value(const QString& text, json::Allocator& a) {
  const QByteArray utf8 = text.toUtf8();
  return json::make_string(std::string_view(utf8.constData(), std::size_t(utf8.size())), a);
}

// Zero and false count as present, so a field measured as 0 is not taken for a gap.
bool is_absent(const json::Value* value) {
  return !value || value->IsNull() || (value->IsString() && value->GetStringLength() == 0);
}

void add(json::Value& object, const char* key, json::Value value, json::Allocator& a) {
  object.AddMember(json::Value(key, a), std::move(value), a);
}

// Dereferences the features, so callers check measured() first.
void add_measured(json::Value& v, const AnalysisResult& r, json::Allocator& a) {
  const AudioFeatures& f = *r.features;
  add(v, "rms_db", json::Value(rounded(f.rms_db, 2)), a);
  add(v, "spectral_centroid_hz", json::Value(rounded(f.spectral_centroid_hz, 1)), a);
  add(v, "spectral_flatness", json::Value(rounded(f.spectral_flatness, 4)), a);
  add(v, "zero_crossing_rate", json::Value(rounded(f.zero_crossing_rate, 4)), a);
  add(v, "energy_variation", json::Value(rounded(f.energy_variation, 4)), a);
  add(v, "repeatability_score", json::Value(rounded(f.repeatability_score, 1)), a);
}

}  // namespace

AnalysisResult analyze_track(const QString& audio_path, const AnalysisSettings& settings) {
  QElapsedTimer timer;
  timer.start();
  AnalysisResult r;
  r.audio_path = audio_path;
  const QFileInfo info(audio_path);
  if (!info.isFile()) {
    // The outcome stays at its default, Skipped, which makes analysis_values return an empty
    // object and leaves the record untouched.
    r.status = QStringLiteral("file missing");
    return r;
  }
  r.file_bytes = info.size();
  // Built for the same rate the decoder is told to deliver; the sink below feeds it piece by
  // piece, so the fingerprint needs no second pass over the samples.
  FingerprintBuilder fingerprint(settings.limits.sample_rate);
  const PcmDecode decode = decode_pcm(
      settings.ffmpeg, audio_path, settings.limits,
      [&](const int16_t* samples, std::size_t count) { fingerprint.feed(samples, count); });
  switch (decode.outcome) {
    case PcmDecode::Outcome::NoFfmpeg:
    case PcmDecode::Outcome::StartFailed:
      r.status = decode.failure;  // the machine's problem, not the file's: nothing is recorded
      return r;
    case PcmDecode::Outcome::TimedOut:
      // From here on failures belong to the file and are recorded. The features stay empty, so
      // measured() is false, but the file size is already known.
      r.outcome = AnalysisOutcome::Failed;
      r.status = QStringLiteral("failed: ") + decode.failure;
      r.seconds = timer.elapsed() / 1000.0;
      return r;
    case PcmDecode::Outcome::Failed:
      r.outcome = AnalysisOutcome::Failed;
      r.status = QStringLiteral("failed: not decodable as audio (%1)")
                     .arg(readable_problem(decode.failure));
      r.seconds = timer.elapsed() / 1000.0;
      return r;
    case PcmDecode::Outcome::Decoded:
      break;
  }
  classify(r, decode);
  // An average over the whole file, tags and embedded pictures included: 4,800,000 bytes over 200
  // s give 192,000 bit/s. The test avoids a division by zero.
  if (*r.duration > 0.0) r.bit_rate = (long long)(double(r.file_bytes) * 8.0 / *r.duration);
  r.features = compute_audio_features(decode.samples, decode.sample_rate);
  r.fingerprint = fingerprint.finish();
  r.seconds = timer.elapsed() / 1000.0;
  return r;
}

// A failed result still gives size, status, the loop flag from the texts and the reason it does
// not fit; whatever needs features is left out. Members are added in catalog field order, so a new
// field belongs at its place in that order.
json::Value analysis_values(const Record& record, const AnalysisResult& r,
                            const AnalysisSettings& settings, json::Allocator& a) {
  json::Value v(rapidjson::kObjectType);
  if (r.outcome == AnalysisOutcome::Skipped) return v;
  const Judgement j = judge_track(record, r, settings);
  if (r.measured()) add(v, "duration", json::Value(rounded(*r.duration, 3)), a);
  if (r.file_bytes >= 0)
    add(v, "size_mb", json::Value(rounded(double(r.file_bytes) / 1048576.0, 2)), a);
  if (r.bit_rate) add(v, "bit_rate", json::Value(int64_t(*r.bit_rate)), a);
  if (r.measured()) add_measured(v, r, a);
  add(v, "analysis_status", text_value(r.status, a), a);
  if (r.measured()) {
    add(v, "long_enough", json::Value(j.long_enough), a);
    add(v, "technical_loop_candidate", json::Value(j.technical_loop_candidate), a);
    add(v, "broadband_noise", json::Value(j.broadband_noise), a);
  }
  add(v, "explicit_loop", json::Value(j.explicit_loop), a);
  add(v, "playback_fit", json::Value(j.playback_fit), a);
  add(v, "playback_fit_reason", text_value(j.playback_fit_reason, a), a);
  if (r.measured()) {
    add(v, "quality_score", json::Value(rounded(j.quality_score, 1)), a);
    add(v, "quality_reason", text_value(j.quality_reason, a), a);
    add(v, "quality_explanation", text_value(j.quality_explanation, a), a);
  }
  // The label is empty when the texts name no genre and nothing was measured; then neither field
  // is written.
  if (const MusicDirection d = music_direction_of(record, r, j); !d.label.isEmpty()) {
    add(v, "music_direction", text_value(d.label, a), a);
    add(v, "music_direction_reason", text_value(d.reason, a), a);
  }
  if (r.fingerprint) {
    add(v, "audio_fingerprint", json::make_string(r.fingerprint->encoded, a), a);
    add(v, "fingerprint_method", text_value(fingerprint_method(), a), a);
  }
  if (r.measured()) add(v, "video_cli", text_value(video_cli_for(r.audio_path), a), a);
  return v;
}

int apply_analysis_values(Record& record, const json::Value& values, json::Allocator& a,
                          bool reanalyze) {
  int written = 0;
  for (const auto& m : values.GetObject()) {
    const std::string_view key(m.name.GetString(), m.name.GetStringLength());
    if (!reanalyze && !is_absent(json::member(record, key))) continue;
    // The value is copied, not moved, because apply_analysis reads `values` again after this call.
    json::set_member(record, key, json::Value(m.value, a), a);
    ++written;
  }
  return written;
}

// explicit_loop, broadband_noise and the music direction are not listed, because none of them
// reads the duration.
const std::vector<std::string_view>& length_dependent_fields() {
  static const std::vector<std::string_view> fields = {"duration",
                                                       "size_mb",
                                                       "bit_rate",
                                                       "long_enough",
                                                       "technical_loop_candidate",
                                                       "playback_fit",
                                                       "playback_fit_reason",
                                                       "quality_score",
                                                       "quality_reason",
                                                       "quality_explanation"};
  return fields;
}

int apply_analysis(Record& record, const AnalysisResult& result, const AnalysisSettings& settings,
                   json::Allocator& allocator, bool reanalyze) {
  const json::Value values = analysis_values(record, result, settings, allocator);
  // A record analysed before without a length was judged without one: what depends on the
  // length is measured anew. Values of a record never analysed are kept as they are.
  bool analysed_before = true;
  for (const std::string_view field : measured_fields())
    analysed_before = analysed_before && !is_absent(json::member(record, field));
  // Has to be worked out before the values are applied, as that call fills in `duration` and the
  // gap would no longer show.
  const bool lacked_length = !reanalyze && result.measured() && analysed_before &&
                             is_absent(json::member(record, "duration"));
  int written = apply_analysis_values(record, values, allocator, reanalyze);
  if (!lacked_length) return written;
  for (const std::string_view field : length_dependent_fields()) {
    const json::Value* fresh = json::member(values, field);
    const json::Value* old = json::member(record, field);
    // Fields the first pass has just filled, `duration` among them, are equal by now and are
    // skipped, so they are not counted twice.
    if (!fresh || !old || *old == *fresh) continue;
    json::set_member(record, field, json::Value(*fresh, allocator), allocator);
    ++written;
  }
  return written;
}

// `duration` is deliberately separate: needs_analysis tests it on its own, and apply_analysis
// recognises by its absence a record that has all of these but no length.
const std::vector<std::string_view>& measured_fields() {
  static const std::vector<std::string_view> fields = {
      "analysis_status",    "rms_db",           "spectral_centroid_hz", "spectral_flatness",
      "zero_crossing_rate", "energy_variation", "repeatability_score"};
  return fields;
}

// An empty result means the record names no local file. A relative path is taken from `root`: with
// "/music", "a\b.mp3" becomes "/music/a/b.mp3" where the separator is a slash.
QString audio_path_of(const Record& record, const QString& root) {
  const json::Value* v = json::member(record, "local_path");
  if (!v || !v->IsString() || v->GetStringLength() == 0) return {};
  QString path = QString::fromUtf8(v->GetString(), qsizetype(v->GetStringLength()));
  // Catalogs written on Windows use backslashes between folder names.
  if (QDir::separator() == QLatin1Char('/') && !QDir::isAbsolutePath(path))
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (QDir::isAbsolutePath(path)) return QDir::cleanPath(path);
  return QDir::cleanPath(QDir(root).filePath(path));
}

// Relies on the "failed: " prefix that analyze_track gives both of its failure texts; the two must
// change together.
bool analysis_failed_before(const Record& record) {
  return json::text_member(record, "analysis_status").starts_with("failed");
}

bool needs_analysis(const Record& record, bool reanalyze) {
  if (reanalyze) return true;
  // Must come before the field tests: a failed record lacks the measured values and would
  // otherwise be decoded again on every run.
  if (analysis_failed_before(record)) return false;
  if (is_absent(json::member(record, "duration"))) return true;
  for (const std::string_view field : measured_fields())
    if (is_absent(json::member(record, field))) return true;
  return false;
}

}  // namespace sonvale::generator
