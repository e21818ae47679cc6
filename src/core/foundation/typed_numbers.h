#pragma once
// Numbers as a person types them into a field: the search form, the goal form, the number
// prompts of the dialogs.

#include <QString>
#include <optional>

namespace sonvale {

// A whole number as typed ("25", " +3 "); nothing for "2.5" or text.
std::optional<long long> parse_whole_number(const QString& text);
// A finite decimal number; a comma counts as the decimal point ("12,5").
std::optional<double> parse_decimal(const QString& text);

}  // namespace sonvale
