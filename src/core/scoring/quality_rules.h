#pragma once
// The quality rules as the person types them: two score thresholds read from text fields,
// limited to sensible ranges, and the line that confirms them.

#include <QString>
#include <optional>

#include "core/foundation/settings_store.h"
#include "core/scoring/quality.h"

namespace sonvale {

// A number typed into a field: surrounding blanks ignored, a comma counts as the decimal point.
std::optional<double> parse_rule_number(const QString& text);

// Green limited to 1-100; yellow limited to at most green - 1, then to at least 0.
QualityThresholds clamp_quality_rules(double green, double yellow);

// A stored threshold as its field shows it (a stored 80.0 shows "80.0"), else the default.
QString quality_rule_field_text(const SettingsMap& settings, std::string_view key, double fallback);

// Stores both thresholds as real numbers in the settings map (the caller saves the file).
void store_quality_rules(SettingsMap& settings, const QualityThresholds& rules);

// "Quality rules saved: green from 80, yellow from 60." with both values rounded half to even.
QString quality_rules_saved_text(const QString& lang, const QualityThresholds& rules);

}  // namespace sonvale
