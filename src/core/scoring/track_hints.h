#pragma once
// Hints about a track's structure and loudness, and its one-line attribution text.

#include "catalog/record.h"

#include <QString>

namespace sonvale {

struct TrackHint {
  QString label;
  QString reason;
};

// Loop candidate, short effect, background bed or neutral.
TrackHint track_structure_info(const Record& record, const QString& lang);
// Dynamic, noise-like, steady or review.
TrackHint loudness_info(const Record& record, const QString& lang);
// "{title} by {creator}, {license}. Source: {url}" (or the public-domain form); one language.
QString attribution_line(const Record& record);

}  // namespace sonvale
