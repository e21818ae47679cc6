/*
 * Builds the whole XML document as one string, in record order. Each record becomes a track
 * element whose attributes hold its position, identity, curation and licence severity, followed by
 * one child per known field that has a value and a closing attribution element. Values reach the
 * text through export_text and then append_escaped, and the order of known_fields fixes the order
 * of the children.
 */
#include "generator/exports/exports.h"

namespace sonvale::generator {

namespace {

// Escapes the five special characters and drops what XML 1.0 does not allow at all (control
// characters other than tab and line breaks, U+FFFE and U+FFFF).
void append_escaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '"':
        out += "&quot;";
        continue;
      case '\'':
        out += "&apos;";
        continue;
      default:
        break;
    }
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    // In UTF-8, U+FFFE is EF BF BE and U+FFFF is EF BF BF; masking with 0xFE makes both last bytes
    // BE. All three bytes are skipped together, since dropping only one would leave a broken
    // sequence.
    if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
      i += 2;
      continue;
    }
    out += char(c);
  }
}

void element(std::string& out, std::string_view name, std::string_view text, const char* indent) {
  out += indent;
  out += '<';
  out += name;
  out += '>';
  append_escaped(out, text);
  out += "</";
  out += name;
  out += ">\n";
}

void field(std::string& out, const KnownField& f, const json::Value& value) {
  if (value.IsArray()) {
    out += "    <";
    out += f.name;
    out += ">\n";
    // An empty array still writes its opening and closing tags, with no item between them.
    for (const auto& item : value.GetArray()) element(out, "item", export_text(&item), "      ");
    out += "    </";
    out += f.name;
    out += ">\n";
    return;
  }
  element(out, f.name, export_text(&value), "    ");
}

}  // namespace

std::string xml_export(const ExportContext& context) {
  std::string out;
  out.reserve(context.records.size() * 2500);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<music_library tracks=\"";
  out += std::to_string(context.records.size());
  out += "\" written=\"";
  append_escaped(out, context.generated_at);
  out += "\">\n";
  for (const ExportRecord& e : context.records) {
    out += "  <track position=\"" + std::to_string(e.position) + "\" identity=\"";
    append_escaped(out, e.identity);
    out += "\" curation=\"" + e.curation + "\" license_severity=\"" +
           std::to_string(e.license_severity) + "\">\n";
    for (const KnownField& f : known_fields()) {
      const json::Value* value = e.value(f.name);
      // A field that is absent or null writes no element, so a reader can't expect every track to
      // have the same children.
      if (value && !value->IsNull()) field(out, f, *value);
    }
    element(out, "attribution", e.attribution, "    ");
    out += "  </track>\n";
  }
  out += "</music_library>\n";
  return out;
}

}  // namespace sonvale::generator
