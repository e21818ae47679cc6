#pragma once
// How the statistics read one stored value: which keys are numeric, when a value is empty,
// when it counts as a number, and the text it is counted under.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/catalog/record.h"

namespace sonvale {

// Keys drawn as histograms and listed in the Numeric tab, in this order.
inline constexpr std::array<std::string_view, 13> NUMERIC_KEYS{"duration",
                                                               "size_mb",
                                                               "repeatability_score",
                                                               "spectral_flatness",
                                                               "spectral_centroid_hz",
                                                               "zero_crossing_rate",
                                                               "energy_variation",
                                                               "quality_score",
                                                               "rms_db",
                                                               "bit_rate",
                                                               "compression_original_bytes",
                                                               "compression_compressed_bytes",
                                                               "compression_ratio"};

// Keys counted by the main table's display text instead of the stored value.
inline constexpr std::array<std::string_view, 5> DISPLAY_KEYS{"is_new", "added_at", "license_risk",
                                                              "quality_score", "quality_signal"};

bool is_numeric_key(std::string_view key);
bool is_display_key(std::string_view key);

// Missing, null, the empty text, an empty list or an empty map.
bool is_empty_value(const json::Value* value);

// A number, or a text that reads as one; truth values never count as numbers here.
std::optional<double> stats_number(const json::Value* value);

// The text a value is counted under: a text unchanged, "True"/"False", whole numbers in
// decimal, reals in their shortest round-trip form with a point ("1.0"), and a list or map as
// its compact JSON text.
std::string text_form(const json::Value& value);

}  // namespace sonvale
