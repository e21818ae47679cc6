/*
 * Takes two typed score thresholds from text to limited values, into the settings map and back to
 * field text. Clamping has to come before storing, because the store step writes what it is given
 * without a range check.
 */
#include "core/scoring/quality_rules.h"

#include <algorithm>
#include <cmath>

#include "core/catalog/record.h"
#include "core/foundation/texts.h"

namespace sonvale {

std::optional<double> parse_rule_number(const QString& text) {
  QString plain = text.trimmed();
  // "72,5" reaches the parser as "72.5".
  plain.replace(QLatin1Char(','), QLatin1Char('.'));
  return parse_decimal(plain.toStdString());
}

QualityThresholds clamp_quality_rules(double green, double yellow) {
  QualityThresholds rules;
  rules.green_min = std::clamp(green, 1.0, 100.0);
  // The upper limit is applied first: green 0 and yellow 50 become 1 and 0.
  rules.yellow_min = std::max(std::min(yellow, rules.green_min - 1.0), 0.0);
  return rules;
}

QString quality_rule_field_text(const SettingsMap& settings, std::string_view key,
                                double fallback) {
  const json::Value* stored = json::member(settings, key);
  // The fallback is formatted by QString::number, so a default of 80.0 shows as "80".
  if (!stored || stored->IsNull()) return QString::number(fallback);
  return QString::fromStdString(python_str(stored));
}

void store_quality_rules(SettingsMap& settings, const QualityThresholds& rules) {
  set_setting_real(settings, settings_keys::quality_green_min, rules.green_min);
  set_setting_real(settings, settings_keys::quality_yellow_min, rules.yellow_min);
}

QString quality_rules_saved_text(const QString& lang, const QualityThresholds& rules) {
  // nearbyint rounds half to even in the default rounding mode.
  return text_filled(lang, "quality_rules_saved",
                     {{"green", static_cast<long long>(std::nearbyint(rules.green_min))},
                      {"yellow", static_cast<long long>(std::nearbyint(rules.yellow_min))}});
}

}  // namespace sonvale
