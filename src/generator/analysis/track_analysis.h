#pragma once
// The analysis of one track and how its values enter a catalog record. The search mode calls
// the same functions for every download.

#include <QString>
#include <optional>

#include "core/catalog/record.h"
#include "generator/analysis/audio_features.h"
#include "generator/analysis/fingerprint.h"
#include "generator/analysis/pcm_decode.h"

namespace sonvale::generator {

struct AnalysisSettings {
  QString ffmpeg;                       // from find_ffmpeg; empty: analysis is skipped
  double min_duration = 10.0;           // shorter tracks are not `long_enough`
  double loopable_min_duration = 10.0;  // shorter tracks are no technical loop candidates
  DecodeLimits limits;
};

enum class AnalysisOutcome {
  Ok,         // decoded whole, every value measured
  Damaged,    // decoded, but the decoder reported damage; values measured from what decoded
  Truncated,  // the file ends early; values measured from the part that decoded
  Failed,     // nothing decodable: only the status and the file's size are known
  Skipped,    // nothing was tried (no ffmpeg, no file): the record is left alone
};

struct AnalysisResult {
  AnalysisOutcome outcome = AnalysisOutcome::Skipped;
  QString status;  // `analysis_status`
  QString audio_path;
  qint64 file_bytes = -1;
  std::optional<double> duration;
  std::optional<long long> bit_rate;
  std::optional<AudioFeatures> features;
  std::optional<Fingerprint> fingerprint;
  double seconds = 0.0;  // time the analysis took

  bool measured() const { return features.has_value(); }
};

// Decodes the file once and computes every value. Blocks; safe on any thread.
AnalysisResult analyze_track(const QString& audio_path, const AnalysisSettings& settings);

// The values a result gives `record`, as an object in catalog field order (`video_cli` made
// from `audio_path`). Judgements that need the record (keywords, title) read it here.
json::Value analysis_values(const Record& record, const AnalysisResult& result,
                            const AnalysisSettings& settings, json::Allocator& allocator);

// Sets every value the record lacks (missing, null or empty text); with `reanalyze` every value.
// Returns the number of fields written.
int apply_analysis_values(Record& record, const json::Value& values, json::Allocator& allocator,
                          bool reanalyze);

// The values a track's length decides: its length itself, size and bit rate, and every
// judgement and score that depends on it.
const std::vector<std::string_view>& length_dependent_fields();

// analysis_values + apply_analysis_values; a record analysed before but without a `duration`
// also gets the length-dependent values anew, as they were judged without a length.
int apply_analysis(Record& record, const AnalysisResult& result, const AnalysisSettings& settings,
                   json::Allocator& allocator, bool reanalyze);

// Fields that only a finished analysis sets; a record lacking one of them is analysed.
const std::vector<std::string_view>& measured_fields();
// Whether the record's `analysis_status` says an earlier run could not decode the file, so that
// it is tried again only on request.
bool analysis_failed_before(const Record& record);
// The record's local file as local_track_path gives it, but only cleaned, not resolved through
// links: one file-system call less per record, which counts in catalogs of many thousands.
QString audio_path_of(const Record& record, const QString& root);

// Whether the record needs an analysis (its file exists is checked by the caller): it lacks a
// measured value or its `duration`.
bool needs_analysis(const Record& record, bool reanalyze);

}  // namespace sonvale::generator
