/*
 * Checks only the first character, so empty text and "a=1" come back unchanged.
 */
#include "core/foundation/text_escape.h"

namespace sonvale {

std::string guard_formula(std::string text) {
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
    text.insert(text.begin(), '\'');
  return text;
}

}  // namespace sonvale
