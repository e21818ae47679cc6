// Writing JSON: the indent-2 and compact texts (byte for byte as Python's json module writes
// them), the text of a large document in pieces, and texts made readable for display.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <system_error>

#include "core/foundation/json_io.h"

namespace sonvale::json {

namespace {

// A lone surrogate as its three bytes of generalised UTF-8 (ED A0..BF xx); valid UTF-8 never
// holds them, since ED is followed by 80..9F there.
bool is_kept_surrogate(std::string_view s, std::size_t i) {
  // The mask keeps the top three bits, so the second byte matches from A0 to BF. The length test
  // comes first, because a text may end right after an ED.
  return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xED &&
         (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0xA0;
}

// Plain bytes are copied in stretches: run marks where the pending stretch starts, and it is
// appended when an escape interrupts it and once more at the end. Non-ASCII characters go out as
// UTF-8, not as escapes.
void append_escaped(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c != 0xED) continue;
    if (c == 0xED) {
      // ED also begins ordinary characters, such as Korean syllables, which stay in the run.
      if (!is_kept_surrogate(s, i)) continue;
      out.append(s.data() + run, i - run);
      const unsigned code = 0xD000u | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                            (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
      const char u[] = {'\\',          'u', 'd', hex[(code >> 8) & 15], hex[(code >> 4) & 15],
                        hex[code & 15]};
      out.append(u, sizeof u);
      // Together with the loop's own step this passes all three bytes.
      i += 2;
      run = i + 1;
      continue;
    }
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      default: {
        const char u[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        out.append(u, sizeof u);
      }
    }
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

void newline_indent(std::string& out, int depth) {
  out.push_back('\n');
  out.append(std::size_t(depth) * 2, ' ');
}

// Where the text of a large document goes while it is made: each piece once it is large enough.
struct DumpDrain {
  // Held by reference, so the callable must outlive the drain.
  const std::function<bool(std::string_view)>& write;
  bool ok = true;
  static constexpr std::size_t kPiece = std::size_t(1) << 20;
  // False once a write failed: the rest is not made.
  bool pass_on(std::string& out) {
    // After a failure write is not called again, and the text still in out is left to the caller
    // to drop.
    if (out.size() < kPiece || !ok) return ok;
    ok = write(out);
    out.clear();
    return ok;
  }
};

// A negative depth writes the compact form, without line breaks and spaces.
void dump_value(std::string& out, const Value& v, int depth, DumpDrain* drain = nullptr) {
  // Compact calls hand the same negative depth down; otherwise items sit at depth + 1 and the
  // closing bracket at depth.
  const bool compact = depth < 0;
  switch (v.GetType()) {
    case rapidjson::kNullType:
      out.append("null");
      return;
    case rapidjson::kFalseType:
      out.append("false");
      return;
    case rapidjson::kTrueType:
      out.append("true");
      return;
    case rapidjson::kStringType:
      // A big integer is held as a string value but must come out as bare digits, without quotes.
      if (is_big_integer(v))
        out.append(big_integer_text(v));
      else
        append_escaped(out, std::string_view(v.GetString(), v.GetStringLength()));
      return;
    case rapidjson::kNumberType: {
      char buf[32];
      if (v.IsDouble()) {
        out.append(format_real(v.GetDouble()));
        return;
      }
      // A 64-bit integer takes at most 20 characters with its sign, so the buffer cannot run
      // short.
      auto r = v.IsUint64() ? std::to_chars(buf, buf + sizeof buf, v.GetUint64())
                            : std::to_chars(buf, buf + sizeof buf, v.GetInt64());
      out.append(buf, r.ptr);
      return;
    }
    case rapidjson::kArrayType: {
      if (v.Empty()) {
        out.append("[]");
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& item : v.GetArray()) {
        if (!first) out.push_back(',');
        first = false;
        if (!compact) newline_indent(out, depth + 1);
        dump_value(out, item, compact ? depth : depth + 1, drain);
        // Checked after each item, so out may pass 1 MiB by the length of one item's last stretch.
        // On failure the brackets stay open, as the text is given up.
        if (drain && !drain->pass_on(out)) return;
      }
      if (!compact) newline_indent(out, depth);
      out.push_back(']');
      return;
    }
    case rapidjson::kObjectType: {
      if (v.MemberCount() == 0) {
        out.append("{}");
        return;
      }
      out.push_back('{');
      bool first = true;
      for (const auto& m : v.GetObject()) {
        if (!first) out.push_back(',');
        first = false;
        if (!compact) newline_indent(out, depth + 1);
        append_escaped(out, std::string_view(m.name.GetString(), m.name.GetStringLength()));
        out.append(compact ? ":" : ": ");
        dump_value(out, m.value, compact ? depth : depth + 1, drain);
        if (drain && !drain->pass_on(out)) return;
      }
      if (!compact) newline_indent(out, depth);
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

std::string dump(const Value& value) {
  std::string out;
  dump_to(out, value);
  return out;
}

// Appends, leaving earlier contents of out in place.
void dump_to(std::string& out, const Value& value) { dump_value(out, value, 0); }

bool dump_in_pieces(const Value& value, const std::function<bool(std::string_view)>& write) {
  std::string out;
  // The extra quarter leaves room for the item that takes a piece past its limit, usually without
  // a new allocation.
  out.reserve(DumpDrain::kPiece + (DumpDrain::kPiece >> 2));
  DumpDrain drain{write};
  dump_value(out, value, 0, &drain);
  // Sends the remainder, which is the whole text when it is under 1 MiB or the root is a single
  // scalar.
  if (drain.ok && !out.empty()) drain.ok = write(out);
  return drain.ok;
}

namespace {

// The entries of a streamed array at the depth of a root member's value, punctuated as
// dump_value punctuates an array there.
bool dump_streamed_array(std::string& out, DumpDrain& drain,
                         const std::function<bool(const EntryWriter&)>& entries) {
  // Puts entries at four spaces and the closing bracket at two.
  constexpr int kDepth = 1;
  bool any = false;
  const EntryWriter write_entry = [&](const Value& entry) {
    // The opening bracket waits for the first entry, so that an array without entries can still
    // become "[]".
    out.push_back(any ? ',' : '[');
    any = true;
    newline_indent(out, kDepth + 1);
    dump_value(out, entry, kDepth + 1, &drain);
    return drain.pass_on(out);
  };
  // The second test catches a source of entries that went on and reported success although a write
  // had failed.
  if (!entries(write_entry) || !drain.ok) return false;
  if (!any) {
    out.append("[]");
    return true;
  }
  newline_indent(out, kDepth);
  out.push_back(']');
  return true;
}

}  // namespace

// Writes object as dump_in_pieces would, but with the items of array_name supplied by entries;
// items the array itself holds are not written. It must be an existing array member, or the result
// is false before anything is written. A later false can follow pieces already handed to write.
bool dump_streamed_in_pieces(const Value& object, std::string_view array_name,
                             const std::function<bool(const EntryWriter&)>& entries,
                             const std::function<bool(std::string_view)>& write) {
  const Value* streamed = member(object, array_name);
  if (!streamed || !streamed->IsArray()) return false;
  std::string out;
  out.reserve(DumpDrain::kPiece + (DumpDrain::kPiece >> 2));
  DumpDrain drain{write};
  // The root as dump_value writes an object at depth 0; it has a member, the array.
  out.push_back('{');
  bool first = true;
  for (const auto& m : object.GetObject()) {
    if (!first) out.push_back(',');
    first = false;
    newline_indent(out, 1);
    append_escaped(out, std::string_view(m.name.GetString(), m.name.GetStringLength()));
    out.append(": ");
    // Compares addresses, not names, so just the one member found above is streamed.
    if (&m.value == streamed) {
      if (!dump_streamed_array(out, drain, entries)) return false;
    } else {
      dump_value(out, m.value, 1, &drain);
    }
    // Also catches a failure inside dump_value, which returns early without a result of its own.
    if (!drain.pass_on(out)) return false;
  }
  newline_indent(out, 0);
  out.push_back('}');
  // At least the closing line is still in out here, so no test for emptiness is needed.
  return write(out);
}

std::string dump_compact(const Value& value) {
  std::string out;
  dump_value(out, value, -1);
  return out;
}

// Takes the shortest digits that read back as the same double and lays them out as Python's repr
// does.
std::string format_real(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char buf[64];
  // 1234.5 gives "1.2345e+03", hence digits "12345", exponent 3 and point 4.
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, std::size_t(r.ptr - buf));
  // sci is "[-]d[.ddd]e[+-]XX": split into sign, digits and decimal exponent.
  std::string_view body = sci;
  std::string out;
  if (body.front() == '-') {
    out.push_back('-');
    body.remove_prefix(1);
  }
  const auto e = body.find('e');
  std::string digits;
  for (char c : body.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exponent = 0;
  std::string_view exp_text = body.substr(e + 1);
  // from_chars accepts a minus sign but not a plus.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  const int point = exponent + 1;  // digits before the decimal point
  const int n = int(digits.size());
  // 0.0001 has point -3 and stays positional, while 0.00001 has -4 and becomes "1e-05". At the
  // other end 1e15 has point 16 and is written out, and 1e16 becomes "1e+16".
  if (point <= -4 || point > 16) {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    const int mag = std::abs(exponent);
    if (mag < 10) out.push_back('0');
    out.append(std::to_string(mag));
  } else if (point <= 0) {
    out.append("0.");
    // 0.05 has digits "5" and point -1, so one zero goes between "0." and the 5.
    out.append(std::size_t(-point), '0');
    out.append(digits);
  } else if (point < n) {
    // 1234.5 splits after four digits into "1234" and "5".
    out.append(digits, 0, std::size_t(point));
    out.push_back('.');
    out.append(digits, std::size_t(point));
  } else {
    out.append(digits);
    // 1200 has digits "12" and point 4, so two zeros follow. The ".0" keeps the number a real when
    // it is read again, and zero comes out as "0.0".
    out.append(std::size_t(point - n), '0');
    out.append(".0");
  }
  return out;
}

// Puts U+FFFD in place of each kept surrogate, which valid UTF-8 cannot hold, and copies the text
// between them unchanged. Unlike append_escaped it adds no quotes or escapes.
void append_readable_text(std::string& out, std::string_view text) {
  std::size_t run = 0;
  for (std::size_t at = text.find('\xED'); at != std::string_view::npos;
       at = text.find('\xED', at + 1)) {
    if (!is_kept_surrogate(text, at)) continue;
    out.append(text.substr(run, at - run));
    out.append("\xEF\xBF\xBD");
    run = at + 3;
    // The next search starts at at + 1, the first byte after the three replaced.
    at += 2;
  }
  out.append(text.substr(run));
}

std::string readable_text(std::string_view text) {
  std::string out;
  append_readable_text(out, text);
  return out;
}

}  // namespace sonvale::json
