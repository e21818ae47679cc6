/*
 * Escapes text byte by byte; UTF-8 sequences pass unchanged, since their bytes are all 0x80 or
 * above.
 */
#include "core/foundation/html_text.h"

namespace sonvale {

// Appends to what out already holds. Text that is already escaped is escaped again: "&amp;"
// becomes "&amp;amp;".
void html_escape_into(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#x27;";
        break;
      default:
        out += c;
    }
  }
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  html_escape_into(out, text);
  return out;
}

}  // namespace sonvale
