// German-style numbers, byte sizes and remaining times.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/foundation/texts.h"

namespace sonvale {

namespace {

// Puts `separator` between groups of three digits of the integer part of a fixed-point
// text such as "-1234567.50" (a leading sign stays in front).
std::string group_thousands(const std::string& fixed, char separator) {
  const std::size_t sign = (!fixed.empty() && (fixed[0] == '-' || fixed[0] == '+')) ? 1 : 0;
  std::size_t int_end = fixed.find('.');
  if (int_end == std::string::npos) int_end = fixed.size();
  std::string out = fixed.substr(0, sign);
  const std::size_t digits = int_end - sign;
  for (std::size_t i = 0; i < digits; ++i) {
    if (i > 0 && (digits - i) % 3 == 0) out += separator;
    out += fixed[sign + i];
  }
  out += fixed.substr(int_end);
  return out;
}

// Fixed-point text with "," grouping and "." decimals, as Python's "{:,.Nf}".
std::string english_fixed(double number, int decimals) {
  return group_thousands(fmt::format("{:.{}f}", number, decimals), ',');
}

// Swaps "," and "." of an English-grouped number.
QString to_german(const std::string& english) {
  std::string out = english;
  for (char& c : out) {
    if (c == ',')
      c = '.';
    else if (c == '.')
      c = ',';
  }
  return QString::fromStdString(out);
}

}  // namespace

QString format_de_int(double number) {
  if (!std::isfinite(number)) return QString::fromStdString(fmt::format("{}", number));
  double rounded = std::nearbyint(number);  // the default rounding mode: half to even
  if (rounded == 0) rounded = 0;            // no "-0"
  return to_german(english_fixed(rounded, 0));
}

QString format_de_decimal(double number, int decimals) {
  if (!std::isfinite(number)) return QString::fromStdString(fmt::format("{}", number));
  return to_german(english_fixed(number, decimals < 0 ? 0 : decimals));
}

QString format_size_pair(qint64 bytes, const QString& lang) {
  const double mib = double(bytes) / 1024.0 / 1024.0;
  const std::string grouped = group_thousands(std::to_string(bytes), ',');
  if (lang == QLatin1String("de")) {
    return to_german(grouped) + QStringLiteral(" Bytes / ") + format_de_decimal(mib, 2) +
           QStringLiteral(" MiB");
  }
  return QString::fromStdString(grouped + " bytes / " + english_fixed(mib, 2) + " MiB");
}

QString eta_text(const double* seconds, const QString& lang) {
  if (seconds == nullptr || !std::isfinite(*seconds) || *seconds < 0)
    return text(lang, "eta_unknown");
  // Far beyond any real scan; keeps the integer conversion defined.
  const long long total = static_cast<long long>(std::min(*seconds, 1e15));
  std::string out;
  if (total < 60) {
    out = fmt::format("{}s", total);
  } else if (total < 3600) {
    out = fmt::format("{}m {:02}s", total / 60, total % 60);
  } else {
    out = fmt::format("{}h {:02}m", total / 3600, (total % 3600) / 60);
  }
  return QString::fromStdString(out);
}

}  // namespace sonvale
