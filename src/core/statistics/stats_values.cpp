/*
 * Decides how one stored value enters the statistics, using the key tables of the header and the
 * type of the value, with no state of its own.
 */
#include "core/statistics/stats_values.h"

#include <algorithm>

namespace sonvale {

bool is_numeric_key(std::string_view key) {
  return std::find(NUMERIC_KEYS.begin(), NUMERIC_KEYS.end(), key) != NUMERIC_KEYS.end();
}

bool is_display_key(std::string_view key) {
  return std::find(DISPLAY_KEYS.begin(), DISPLAY_KEYS.end(), key) != DISPLAY_KEYS.end();
}

// Numbers and truth values are never empty, so a stored 0 or false counts as filled.
bool is_empty_value(const json::Value* value) {
  if (value == nullptr || value->IsNull()) return true;
  if (value->IsString()) return value->GetStringLength() == 0;
  if (value->IsArray()) return value->Empty();
  if (value->IsObject()) return value->MemberCount() == 0;
  return false;
}

// Truth values are turned away before numeric_of sees them.
std::optional<double> stats_number(const json::Value* value) {
  if (value != nullptr && value->IsBool()) return std::nullopt;
  return numeric_of(value);
}

std::string text_form(const json::Value& value) {
  if (value.IsArray() || value.IsObject()) return json::dump_compact(value);
  if (value.IsNull()) return "None";
  return python_str(&value);
}

}  // namespace sonvale
