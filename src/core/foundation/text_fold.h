#pragma once
// Full Unicode case folding ("Straße" and "STRASSE" both fold to "strasse").

#include <string>
#include <string_view>

namespace sonvale {

std::string fold_case(std::string_view utf8);

// Surrounding white space removed (Unicode white space, as Python's str.strip does).
std::string_view trim_view(std::string_view utf8);

}  // namespace sonvale
