/*
 * Folds case and trims white space on UTF-8 text. Pure ASCII is folded byte by byte, anything else
 * through ICU. Trimming decodes one code point at a time from each end and returns a view into the
 * caller's bytes, which must outlive it.
 */
#include "core/foundation/text_fold.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace sonvale {

std::string fold_case(std::string_view utf8) {
  bool ascii = true;
  for (char c : utf8)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  std::string out;
  if (ascii) {  // the common case, without a round trip through UTF-16
    out.resize(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
      const char c = utf8[i];
      out[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return out;
  }
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
  u.foldCase(U_FOLD_CASE_DEFAULT);
  u.toUTF8String(out);
  return out;
}

namespace {
bool is_space_at(std::string_view s, std::size_t i, std::size_t& length) {
  UChar32 c = 0;
  int32_t offset = int32_t(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), offset, int32_t(s.size()), c);
  length = std::size_t(offset) - i;
  // Malformed bytes give a negative c and count as text. Unicode's white space property leaves out
  // 0x1c to 0x1f, which Python strips.
  return c >= 0 && (u_isUWhiteSpace(c) || (c >= 0x1c && c <= 0x1f));
}
}  // namespace

std::string_view trim_view(std::string_view s) {
  std::size_t begin = 0;
  std::size_t length = 0;
  while (begin < s.size() && is_space_at(s, begin, length)) begin += length;
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    // For a space followed by a stray 0x80, the decoded length ends before end, so trimming stops
    // and keeps both bytes.
    if (!is_space_at(s, start, length) || start + length != end) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace sonvale
