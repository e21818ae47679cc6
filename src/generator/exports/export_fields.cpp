/*
 * Prepares what the export writers share. make_export_context reads the curation file once, then
 * fills one ExportRecord per catalog record in parallel, with pointers to its known field values
 * and the facts derived from it. Writers later fetch values through those pointers and turn them
 * into text with export_text or minutes_text. The table in known_fields() ties this together,
 * since its order gives both the index into ExportRecord::fields and the order of exported
 * columns.
 */
#include "generator/exports/export_fields.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QtConcurrent/QtConcurrentMap>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "core/catalog/curation_store.h"
#include "core/scoring/license_risk.h"
#include "core/scoring/track_hints.h"
#include "generator/analysis/track_analysis.h"
#include "generator/exports/credit_line.h"

namespace sonvale::generator {

namespace {

// Appends one value that is not a list of its own; null appends nothing.
void append_scalar(std::string& out, const json::Value& v) {
  if (v.IsString()) {
    if (json::is_big_integer(v))
      out += json::big_integer_text(v);
    else
      json::append_readable_text(out, std::string_view(v.GetString(), v.GetStringLength()));
  } else if (v.IsBool()) {
    out += v.GetBool() ? "true" : "false";
  } else if (v.IsInt64()) {
    // The integer tests come before IsNumber, which is true for integers as well: through a
    // double, values above 2^53 could lose digits.
    out += std::to_string(v.GetInt64());
  } else if (v.IsUint64()) {
    out += std::to_string(v.GetUint64());
  } else if (v.IsNumber()) {
    out += json::format_real(v.GetDouble());
  } else if (!v.IsNull()) {
    // Objects, and arrays nested inside a list, end up here as JSON forced onto one line.
    std::string dumped = json::dump(v);
    out += single_line(dumped);
  }
}

}  // namespace

const std::vector<KnownField>& known_fields() {
  using T = FieldType;
  // Moving an entry moves its column in the exports that walk this table. The names are literals,
  // so views of them stay valid for the whole run.
  static const std::vector<KnownField> fields = {
      {"track_id", T::Text},
      {"title", T::Text},
      {"creator", T::Text},
      {"music_direction", T::Text},
      {"music_direction_reason", T::Text},
      {"source", T::Text},
      {"license", T::Text},
      {"license_url", T::Text},
      {"license_notice", T::Text},
      {"keywords", T::List},
      {"duration", T::Real},
      {"size_mb", T::Real},
      {"bit_rate", T::Integer},
      {"quality_score", T::Real},
      {"quality_reason", T::Text},
      {"quality_explanation", T::Text},
      {"playback_fit", T::Flag},
      {"playback_fit_reason", T::Text},
      {"repeatability_score", T::Real},
      {"spectral_flatness", T::Real},
      {"spectral_centroid_hz", T::Real},
      {"zero_crossing_rate", T::Real},
      {"energy_variation", T::Real},
      {"rms_db", T::Real},
      {"analysis_status", T::Text},
      {"long_enough", T::Flag},
      {"explicit_loop", T::Flag},
      {"technical_loop_candidate", T::Flag},
      {"broadband_noise", T::Flag},
      {"fingerprint_group", T::Text},
      {"audio_fingerprint", T::Text},
      {"fingerprint_method", T::Text},
      {"page_url", T::Text},
      {"download_url", T::Text},
      {"local_path", T::Text},
      {"preview_path", T::Text},
      {"original_source_path", T::Text},
      {"added_at", T::Text},
      {"created", T::Text},
      {"downloaded_at", T::Text},
      {"is_new", T::Flag},
      {"curation_status", T::Text},
      {"compression_status", T::Text},
      {"compression_method", T::Text},
      {"compression_original_path", T::Text},
      {"compression_original_bytes", T::Integer},
      {"compression_compressed_bytes", T::Integer},
      {"compression_ratio", T::Real},
      {"video_cli", T::Text},
  };
  return fields;
}

int known_field_index(std::string_view name) {
  // Built on the first call, which C++ makes safe between threads, and only read afterwards, so
  // the parallel workers below can share it without a lock.
  static const std::unordered_map<std::string_view, int> index = [] {
    std::unordered_map<std::string_view, int> m;
    for (std::size_t i = 0; i < known_fields().size(); ++i)
      m.emplace(known_fields()[i].name, int(i));
    return m;
  }();
  const auto it = index.find(name);
  return it == index.end() ? -1 : it->second;
}

std::string single_line(std::string_view text) {
  std::string out(text);
  // The cast matters where char is signed: without it the bytes of UTF-8 letters would count as
  // below 0x20 and be blanked. Each control byte gives its own blank, so CR LF becomes two.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

std::string export_text(const json::Value* value) {
  if (!value || value->IsNull()) return {};
  std::string out;
  if (value->IsArray()) {
    bool first = true;
    for (const auto& item : value->GetArray()) {
      // A null item still gets its separator: ["a", null, "b"] gives "a; ; b".
      if (!first) out += "; ";
      first = false;
      append_scalar(out, item);
    }
    return out;
  }
  append_scalar(out, *value);
  return out;
}

std::optional<double> duration_seconds(const json::Value* value) {
  const auto seconds = value ? json::number(*value) : std::nullopt;
  // NaN needs the isfinite test, because it would pass both comparisons. The upper limit also
  // keeps the rounding in minutes_text within range.
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0.0 || *seconds > kMaxDurationSeconds)
    return std::nullopt;
  return seconds;
}

std::string minutes_text(const json::Value* value) {
  const auto seconds = duration_seconds(value);
  if (!seconds) return {};
  // Rounding comes before the split into minutes and seconds: 59.6 becomes 60 and prints "1:00",
  // not "0:60". Hours are not split off, so 3725 prints "62:05"; the largest accepted length gives
  // "166666:40", well within the buffer.
  const long long whole = std::llround(*seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

std::string relative_link(const QString& cache_dir, const QString& path) {
  const QString relative = QDir(cache_dir).relativeFilePath(path);
  QStringList segments = relative.split(QLatin1Char('/'));
  // Encoding each segment separately keeps the slashes as separators, while characters such as #
  // or ? in a file name can't end the path of the link.
  for (QString& s : segments) s = QString::fromLatin1(QUrl::toPercentEncoding(s));
  return segments.join(QLatin1Char('/')).toStdString();
}

// The context borrows: it holds pointers to the records and to values inside them, so the records
// must outlive it and stay unchanged while it is in use.
ExportContext make_export_context(const std::vector<const Record*>& records, const QString& root,
                                  const QString& cache_dir, const std::string& generated_at) {
  ExportContext context;
  context.root = root;
  context.cache_dir = cache_dir;
  context.generated_at = generated_at;
  const CurationStore curation =
      load_curation_data(QDir(cache_dir).filePath(QStringLiteral("music_library_curation.json")));
  curation.entry("");  // builds the lookup once, before the threads read it
  // Sized before the parallel part, so no element moves while a worker holds a reference to it.
  context.records.resize(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    context.records[i].record = records[i];
    context.records[i].position = int(i) + 1;
  }
  // Each call writes only to its own element and reads the shared curation, root and cache_dir.
  // blockingMap returns after the last call, which keeps the captured references valid.
  QtConcurrent::blockingMap(context.records, [&](ExportRecord& e) {
    const Record& r = *e.record;
    // ExportRecord::value indexes this vector without a range check, so it needs a slot for each
    // known field; null marks a field the record lacks.
    e.fields.assign(known_fields().size(), nullptr);
    // The first occurrence of a member counts, as json::member finds it.
    for (auto m = r.MemberBegin(); m != r.MemberEnd(); ++m) {
      // Members outside the table are skipped here; value() still finds them by searching the
      // record.
      const int at = known_field_index({m->name.GetString(), m->name.GetStringLength()});
      if (at >= 0 && !e.fields[std::size_t(at)]) e.fields[std::size_t(at)] = &m->value;
    }
    const std::vector<std::string> aliases = record_identity_aliases(r);
    e.identity = record_identity(r);
    e.curation = std::string(curation_status(curation, r, aliases));
    e.license_severity = license_severity(r);
    e.attribution = single_line(record_credit_line(r).toStdString());
    e.audio_path = audio_path_of(r, root);
    e.audio_exists = !e.audio_path.isEmpty() && QFileInfo(e.audio_path).isFile();
    // The link stays empty when the file is not on disk, even if audio_path is set.
    if (e.audio_exists) e.audio_link = relative_link(cache_dir, e.audio_path);
  });
  return context;
}

}  // namespace sonvale::generator
