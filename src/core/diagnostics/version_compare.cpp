/*
 * Reduces version texts to lists of digit strings and orders those lists without converting to
 * integers, so a very long number cannot overflow. version_is_newer chains the two steps, sending
 * both texts through version_tuple and the results to compare_version_tuples. The date parser
 * stands apart and looks at no more than the first ten characters. Nothing here keeps state
 * between calls.
 */
#include "core/diagnostics/version_compare.h"

namespace sonvale {

QStringList version_tuple(const QString& value) {
  QString text = value;
  text.replace(QLatin1Char('-'), QLatin1Char('.'));
  QStringList numbers;
  for (const QString& piece : text.split(QLatin1Char('.'))) {
    QString digits;
    for (const QChar c : piece) {
      // Only the ASCII digits: other scripts' digits are not version numbers here.
      if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
    }
    // "20260603-005" ends as ("20260603", "5"), and a piece such as "beta" leaves no entry behind.
    if (digits.isEmpty()) continue;
    // Stops before the last digit, so "000" becomes "0" and not an empty string.
    qsizetype first = 0;
    while (first + 1 < digits.size() && digits[first] == QLatin1Char('0')) ++first;
    numbers << digits.mid(first);
  }
  if (numbers.isEmpty()) numbers << QStringLiteral("0");
  return numbers;
}

namespace {
// Two digit strings without leading zeros: the longer is larger, else text order decides.
int compare_numbers(const QString& a, const QString& b) {
  // Length decides first because text order alone would put "10" before "9".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return QString::compare(a, b);
}
}  // namespace

int compare_version_tuples(const QStringList& a, const QStringList& b) {
  const qsizetype common = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < common; ++i) {
    if (const int c = compare_numbers(a[i], b[i]); c != 0) return c < 0 ? -1 : 1;
  }
  // "1.2" therefore counts as older than "1.2.0", not as equal to it.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool version_is_newer(const QString& candidate, const QString& current) {
  return compare_version_tuples(version_tuple(candidate), version_tuple(current)) > 0;
}

std::optional<QDate> parse_release_date(const QString& value) {
  const QString head = value.left(10);
  if (head.size() != 10 || head[4] != QLatin1Char('-') || head[7] != QLatin1Char('-'))
    return std::nullopt;
  // Digits are checked here; whether the day exists, as 2026-02-30 does not, is left to QDate.
  for (const int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (head[i] < QLatin1Char('0') || head[i] > QLatin1Char('9')) return std::nullopt;
  }
  const QDate date = QDate::fromString(head, QStringLiteral("yyyy-MM-dd"));
  if (!date.isValid()) return std::nullopt;
  return date;
}

}  // namespace sonvale
