/*
 * Turns typed text into numbers, giving nothing when Qt cannot read the whole text as one.
 */
#include "core/foundation/typed_numbers.h"

#include <QLocale>
#include <cmath>

namespace sonvale {

std::optional<long long> parse_whole_number(const QString& text) {
  bool ok = false;
  QString t = text.trimmed();
  if (t.startsWith(QLatin1Char('+'))) t.remove(0, 1);
  const long long n = t.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return n;
}

std::optional<double> parse_decimal(const QString& text) {
  QString t = text.trimmed();
  // No grouping is understood: "1,234" reads as 1.234, and "1.234,5" becomes "1.234.5" and gives
  // nothing.
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double d = QLocale::c().toDouble(t, &ok);
  if (!ok || !std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace sonvale
