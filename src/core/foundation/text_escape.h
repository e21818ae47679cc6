#pragma once
// Text made safe for CSV files that a spreadsheet opens (HTML text: foundation/html_text.h).

#include "foundation/html_text.h"  // html_escape

#include <string>
#include <string_view>

namespace sonvale {

// Spreadsheets run a cell that starts with = + - @ (or a tab or carriage return before one) as
// a formula; text from the internet must not, so such text gets a leading apostrophe, the
// usual guard.
std::string guard_formula(std::string text);

}  // namespace sonvale
