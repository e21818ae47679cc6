#pragma once
// Hints about a track's structure and loudness, and its one-line attribution text.

#include <QString>
#include <string>

#include "core/catalog/record.h"

namespace sonvale {

struct TrackHint {
  QString label;
  QString reason;
};

// Loop candidate, short effect, background bed or neutral.
TrackHint track_structure_info(const Record& record, const QString& lang);
// Dynamic, noise-like, steady or review.
TrackHint loudness_info(const Record& record, const QString& lang);
// The pieces of a record's attribution line, each trimmed, with their fallbacks filled in.
struct AttributionParts {
  std::string title;
  std::string creator;
  std::string license;
  std::string url;             // `page_url`, else `license_url`; may be empty
  bool public_domain = false;  // the "{title} - {creator}" form without "Source:"
};
AttributionParts attribution_parts(const Record& record);

// "{title} by {creator}, {license}. Source: {url}" (or the public-domain form); one language.
QString attribution_line(const Record& record);
QString attribution_line(const AttributionParts& parts);

}  // namespace sonvale
