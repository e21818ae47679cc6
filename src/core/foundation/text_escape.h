#pragma once
// Text made safe for the files the program writes for other programs: HTML pages and CSV
// files that a spreadsheet opens.

#include <string>
#include <string_view>

#include "core/foundation/html_text.h"  // html_escape

namespace sonvale {

// Spreadsheets run a cell that starts with = + - @ (or a tab or carriage return before one) as
// a formula; text from the internet must not, so such text gets a leading apostrophe, the
// usual guard.
std::string guard_formula(std::string text);

}  // namespace sonvale
