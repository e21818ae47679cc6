#pragma once
// The compression profiles, the kinds of source file and how each track is encoded; the
// preview's estimate of what a profile makes of one record.

#include <QString>
#include <QStringList>
#include <array>
#include <string_view>

#include "core/catalog/record.h"

namespace sonvale {

struct CompressionProfile {
  std::string_view key;
  std::string_view bitrate;  // Opus bitrate, "192k"
  std::string_view label_de;
  std::string_view label_en;
};

inline constexpr std::string_view DEFAULT_COMPRESSION_PROFILE = "balanced";

inline constexpr std::array<CompressionProfile, 3> COMPRESSION_PROFILES{{
    {"balanced", "192k", "Empfohlen: Opus 192k, sehr gute Qualität, gute Ersparnis",
     "Recommended: Opus 192k, very good quality, good savings"},
    {"strong", "128k", "Stärker: Opus 128k, kleinere Dateien, meist noch gut",
     "Stronger: Opus 128k, smaller files, usually still good"},
    {"maximum", "96k", "Maximal: Opus 96k, deutlich kleiner, hörbarer Qualitätsverlust möglich",
     "Maximum: Opus 96k, much smaller, audible quality loss possible"},
}};

// The profile of `key`; a key that is not a profile counts as "balanced".
const CompressionProfile& compression_profile(std::string_view key);
// The profile's label in `lang` (German for "de", else English).
QString compression_profile_label(std::string_view key, const QString& lang);

enum class SourceKind { lossless, flac, lossy, unknown };

// LOSSLESS_SOURCE_EXTENSIONS, LOSSY_SOURCE_EXTENSIONS and ".flac", by the lower-cased suffix.
SourceKind source_kind(const QString& path);
bool known_source_extension(const QString& path);

struct Encoding {
  bool lossless = false;
  QString method;     // "flac-lossless", "opus-192k"
  QString extension;  // ".flac", ".opus"
  QString bitrate;    // Opus only
};

Encoding choose_encoding(const QString& source, const CompressionProfile& profile);

// ffmpeg's arguments for one encode into `temporary`.
QStringList encode_arguments(const Encoding& encoding, const QString& source,
                             const QString& temporary);

struct CompressionPreview {
  QString codec;
  QString saving;
  QString risk;
};

// The preview's estimate for a record whose local file is `file` with `file_bytes` bytes.
CompressionPreview compression_preview_for_record(const Record& record, const QString& file,
                                                  qint64 file_bytes,
                                                  const CompressionProfile& profile,
                                                  const QString& lang);

// The methods of "ffmpeg -hide_banner -hwaccels": non-empty trimmed lines without the heading.
QStringList parse_hwaccels(const QString& output);

}  // namespace sonvale
