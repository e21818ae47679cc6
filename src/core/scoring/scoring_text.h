#pragma once
// Small text helpers shared by the scoring rules.

#include <QString>
#include <string>
#include <string_view>

#include "core/catalog/record.h"

namespace sonvale::scoring_detail {

// A field as text the way the rules read it: missing, null, false, 0 and "" give "".
std::string field_text(const Record& record, std::string_view key);
// field_text with surrounding white space removed.
std::string trimmed_field(const Record& record, std::string_view key);

inline QString qs(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Appends `part` to `joined` with "; ", then trims semicolons and blanks (spaces) from both ends.
void join_reason(QString& joined, const QString& part);

}  // namespace sonvale::scoring_detail
