/*
 * Reads record fields as text for the scoring rules and joins their reasons into one line.
 */
#include "core/scoring/scoring_text.h"

#include "core/foundation/text_fold.h"

namespace sonvale::scoring_detail {

std::string field_text(const Record& record, std::string_view key) {
  const json::Value* v = json::member(record, key);
  return truthy(v) ? python_str(v) : std::string();
}

std::string trimmed_field(const Record& record, std::string_view key) {
  // Copied into a string because the view points into a temporary.
  return std::string(trim_view(field_text(record, key)));
}

void join_reason(QString& joined, const QString& part) {
  // Trimming afterwards covers empty inputs: "" and "a" make "; a", then "a".
  QString combined = joined + QStringLiteral("; ") + part;
  qsizetype begin = 0;
  qsizetype end = combined.size();
  auto strip = [](QChar c) { return c == QLatin1Char(';') || c == QLatin1Char(' '); };
  while (begin < end && strip(combined[begin])) ++begin;
  while (end > begin && strip(combined[end - 1])) --end;
  joined = combined.mid(begin, end - begin);
}

}  // namespace sonvale::scoring_detail
