#pragma once
// Reading the loosely typed JSON the music sources send: numbers as strings, a field that is a
// string on one item and a list on another, HTML in metadata values, null fields.

#include <QString>
#include <QStringList>
#include <optional>
#include <string_view>

#include "core/foundation/json_io.h"

namespace sonvale::search {

// A member of an object, or null when `object` is not an object or lacks the member.
const json::Value* field(const json::Value* object, std::string_view key);
const json::Value* object_field(const json::Value* object, std::string_view key);  // objects only
const json::Value* array_field(const json::Value* object, std::string_view key);   // arrays only

// The texts a value holds: a string gives itself, a number its decimal text, a list every such
// element; anything else gives nothing. Blank texts are dropped.
QStringList loose_texts(const json::Value* value);
// The first of them, trimmed; empty when there is none.
QString loose_text(const json::Value* value);
// A number or a text that spells one (surrounding blanks allowed).
std::optional<double> loose_number(const json::Value* value);
// A size or count: such a number that is not negative and fits 64 bits, fractions cut off.
// Anything else (NaN, infinities, 1e300) gives nothing.
std::optional<qint64> loose_count(const json::Value* value);

// A duration as "337.18" seconds or "05:37" / "1:02:03"; nothing for "0", blanks or nonsense.
std::optional<double> parse_duration_text(const QString& text);

// HTML as the sources put it into metadata values, as plain text: tags removed, entities
// decoded, white space collapsed.
QString plain_text(const QString& html);

// Keywords from a value that may be a list, or one text separated by ";" or ",".
QStringList split_keywords(const json::Value* value);

}  // namespace sonvale::search
