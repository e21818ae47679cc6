/*
 * Maps a source file and a profile to an encoding, then to ffmpeg arguments or to an estimate for
 * the preview. The file suffix alone decides the source kind; the content is not opened. Run and
 * preview both go through choose_encoding, so the preview names the codec the run would use. The
 * functions keep no state between calls.
 */
#include "core/storage/compression_profiles.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "core/foundation/texts.h"

namespace sonvale {

namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

// The fallback is the first table entry, so "balanced" must stay in first place for unknown keys
// to get the default.
const CompressionProfile& compression_profile(std::string_view key) {
  for (const auto& profile : COMPRESSION_PROFILES)
    if (profile.key == key) return profile;
  return COMPRESSION_PROFILES.front();
}

QString compression_profile_label(std::string_view key, const QString& lang) {
  const CompressionProfile& profile = compression_profile(key);
  return qs(lang == QLatin1String("de") ? profile.label_de : profile.label_en);
}

SourceKind source_kind(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  static const QStringList lossless{QStringLiteral("wav"), QStringLiteral("aif"),
                                    QStringLiteral("aiff")};
  static const QStringList lossy{
      QStringLiteral("mp3"), QStringLiteral("aac"), QStringLiteral("m4a"), QStringLiteral("ogg"),
      QStringLiteral("oga"), QStringLiteral("wma"), QStringLiteral("opus")};
  if (suffix == QLatin1String("flac")) return SourceKind::flac;
  if (lossless.contains(suffix)) return SourceKind::lossless;
  if (lossy.contains(suffix)) return SourceKind::lossy;
  return SourceKind::unknown;
}

bool known_source_extension(const QString& path) {
  return source_kind(path) != SourceKind::unknown;
}

// Lossless output needs both the default profile and a WAV, AIFF or FLAC source. A FLAC under
// "strong" becomes opus-128k, and an MP3 under "balanced" becomes opus-192k.
Encoding choose_encoding(const QString& source, const CompressionProfile& profile) {
  const SourceKind kind = source_kind(source);
  const bool lossless = profile.key == DEFAULT_COMPRESSION_PROFILE &&
                        (kind == SourceKind::lossless || kind == SourceKind::flac);
  if (lossless) return {true, QStringLiteral("flac-lossless"), QStringLiteral(".flac"), {}};
  const QString bitrate = qs(profile.bitrate);
  return {false, QStringLiteral("opus-") + bitrate, QStringLiteral(".opus"), bitrate};
}

// Order matters: "-c:a" ends the common part and takes the codec name added next, and the output
// path must come last. "-y" overwrites an existing partial file without asking, and "-vn" leaves
// out video streams such as embedded covers.
QStringList encode_arguments(const Encoding& encoding, const QString& source,
                             const QString& temporary) {
  QStringList args{QStringLiteral("-v"),
                   QStringLiteral("error"),
                   QStringLiteral("-y"),
                   QStringLiteral("-i"),
                   source,
                   QStringLiteral("-vn"),
                   QStringLiteral("-c:a")};
  if (encoding.lossless)
    args << QStringLiteral("flac") << QStringLiteral("-compression_level") << QStringLiteral("12");
  else
    args << QStringLiteral("libopus") << QStringLiteral("-b:a") << encoding.bitrate
         << QStringLiteral("-vbr") << QStringLiteral("on") << QStringLiteral("-application")
         << QStringLiteral("audio");
  args << temporary;
  return args;
}

CompressionPreview compression_preview_for_record(const Record& record, const QString& file,
                                                  qint64 file_bytes,
                                                  const CompressionProfile& profile,
                                                  const QString& lang) {
  const Encoding encoding = choose_encoding(file, profile);
  // FLAC size depends on the audio itself, so a fixed range is shown and no calculation follows.
  if (encoding.lossless)
    return {QStringLiteral("FLAC"), QStringLiteral("0-15%"),
            text(lang, "compression_risk_very_low")};
  CompressionPreview preview;
  preview.codec = QStringLiteral("Opus ") + encoding.bitrate;
  const double kbps = QString(encoding.bitrate).remove(QLatin1Char('k')).toDouble();
  // At least 1, so that an empty file does not cause a division by zero.
  const double size = double(std::max<qint64>(file_bytes, 1));
  const std::optional<double> duration = numeric_value(record, "duration");
  // Duration times bitrate gives bytes: 200 s at 192k is 200 * 192 * 1000 / 8 = 4,800,000, which
  // for a 20,000,000 byte source shows "76%". Without a positive duration the result is taken as
  // 55% of the source, which shows "45%".
  const double estimated =
      duration && *duration > 0 ? *duration * kbps * 1000.0 / 8.0 : 0.55 * double(file_bytes);
  const double saving = (1.0 - estimated / size) * 100.0;
  // The clamp shows "0%" where the estimate is larger than the source, and caps the display at
  // "95%".
  preview.saving = std::isfinite(saving)
                       ? QString::number(qint64(std::nearbyint(std::clamp(saving, 0.0, 95.0)))) +
                             QLatin1Char('%')
                       : QStringLiteral("?");
  if (profile.key == "maximum")
    preview.risk = text(lang, "compression_risk_medium");
  else
    preview.risk = text(lang, "compression_risk_low");
  return preview;
}

QStringList parse_hwaccels(const QString& output) {
  QStringList methods;
  for (const QString& raw : output.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    // The heading is recognised by its first word in any letter case.
    if (line.isEmpty() || line.startsWith(QLatin1String("hardware"), Qt::CaseInsensitive)) continue;
    methods << line;
  }
  return methods;
}

}  // namespace sonvale
