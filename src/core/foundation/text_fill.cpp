// Filling named placeholders the way Python's str.format does, on top of {fmt}.
#include <fmt/args.h>
#include <fmt/format.h>

#include <cmath>
#include <string>

#include "core/foundation/json_io.h"
#include "core/foundation/texts.h"

namespace sonvale::detail {

// Numbers wrapped so that their format is applied with Python's rules (see formatters below).
struct PyInt {
  long long value;
};
struct PyFloat {
  double value;
};

// The text between ':' and '}' of a placeholder, kept for formatting later.
struct KeptSpec {
  std::string format_text;
  auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    while (it != ctx.end() && *it != '}') ++it;
    format_text.assign(ctx.begin(), it);
    return it;
  }
  bool has_float_type() const {
    return !format_text.empty() &&
           std::string_view("eEfFgG%").find(format_text.back()) != std::string_view::npos;
  }
};

// Python's repr of a float: "3.0", "0.1", "1e-05", "inf", "nan".
inline std::string python_float_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return json::format_real(value);
}

}  // namespace sonvale::detail

template <>
struct fmt::formatter<sonvale::detail::PyInt> : sonvale::detail::KeptSpec {
  template <typename Context>
  auto format(const sonvale::detail::PyInt& number, Context& ctx) const {
    const std::string pattern = "{:" + format_text + "}";
    // Python formats an int under a float type (".1f", "%") as the float of that int.
    if (has_float_type())
      return fmt::format_to(ctx.out(), fmt::runtime(pattern), double(number.value));
    return fmt::format_to(ctx.out(), fmt::runtime(pattern), number.value);
  }
};

template <>
struct fmt::formatter<sonvale::detail::PyFloat> : sonvale::detail::KeptSpec {
  template <typename Context>
  auto format(const sonvale::detail::PyFloat& number, Context& ctx) const {
    if (format_text.empty())
      return fmt::format_to(ctx.out(), "{}", sonvale::detail::python_float_text(number.value));
    return fmt::format_to(ctx.out(), fmt::runtime("{:" + format_text + "}"), number.value);
  }
};

namespace sonvale {

QString fill_text(const QString& text, const std::vector<TextArg>& args) {
  if (!text.contains(QLatin1Char('{')) && !text.contains(QLatin1Char('}'))) return text;
  fmt::dynamic_format_arg_store<fmt::format_context> store;
  store.reserve(args.size(), args.size());
  for (const TextArg& arg : args) {
    const char* name = arg.name.c_str();
    if (const auto* s = std::get_if<QString>(&arg.value)) {
      store.push_back(fmt::arg(name, s->toStdString()));
    } else if (const auto* i = std::get_if<long long>(&arg.value)) {
      store.push_back(fmt::arg(name, detail::PyInt{*i}));
    } else {
      store.push_back(fmt::arg(name, detail::PyFloat{std::get<double>(arg.value)}));
    }
  }
  try {
    return QString::fromStdString(fmt::vformat(text.toStdString(), store));
  } catch (const std::exception&) {
    // A placeholder without a value or a format that does not fit: show the raw text.
    return text;
  }
}

}  // namespace sonvale
