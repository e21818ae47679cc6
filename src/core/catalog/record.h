#pragma once
// One catalog entry: the JSON object exactly as the catalog file holds it, with its identity,
// aliases and display values.

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/foundation/json_io.h"

namespace sonvale {

using Record = json::Value;

// A field as Python's str() of the value would show it ("" for missing and null).
std::string python_str(const json::Value* value);
// Python truthiness of a field (missing, null, false, 0, "" and empty containers are false).
bool truthy(const json::Value* value);

std::string legacy_record_hash(const Record& record);
std::string record_identity(const Record& record);
std::vector<std::string> record_identity_aliases(const Record& record);
// True when the alias lists of the two records share an entry.
bool same_track(const std::vector<std::string>& a, const std::vector<std::string>& b);

// First 16 lower-case hexadecimal digits of the SHA-1 of the UTF-8 text.
std::string sha1_prefix16(std::string_view text);

std::string record_value(const Record& record, std::string_view field);
// A number in the display format of `field`, as record_value shows that field's numbers.
std::string field_number_text(double value, std::string_view field);
std::optional<double> numeric_value(const Record& record, std::string_view field);
// The same for a value at hand (a missing one is null).
std::optional<double> numeric_of(const json::Value* value);
// The number a text spells: surrounding white space and an exponent allowed, no decimal comma.
std::optional<double> parse_decimal(std::string_view text);

std::string normalize_timestamp(const json::Value* value);
std::string normalize_timestamp_text(std::string_view text);
std::string format_added_date(const json::Value* value);
// `root` is the working folder that relative local paths lie under.
std::string infer_record_added_at(const Record& record, const QString& root);

// The record's local file: absolute as given, relative under `root` and resolved; empty for none.
QString local_track_path(const Record& record, const QString& root);
QString local_track_path(const Record& record);  // under the current ROOT

// Local time as YYYY-MM-DD HH:MM:SS.
std::string local_timestamp_now();

}  // namespace sonvale
