/*
 * Picks chart colours, either by an item's position in one of two nine-colour palettes or, for two
 * known keys, by words found in its label. A label without such a word falls back to the colour of
 * its position.
 */
#include "core/statistics/chart_colors.h"

#include <array>
#include <initializer_list>

namespace sonvale {

namespace {

constexpr std::array<QRgb, 9> kDefaultPalette{0x2563eb, 0xdc2626, 0x16a34a, 0xca8a04, 0x7c3aed,
                                              0x0891b2, 0xdb2777, 0x4b5563, 0xea580c};
constexpr std::array<QRgb, 9> kScreenHistogramPalette{
    0x2563eb, 0x16a34a, 0xca8a04, 0xdc2626, 0x7c3aed, 0x0891b2, 0xdb2777, 0x4b5563, 0xea580c};
constexpr QRgb kGreen = 0x15803d;
constexpr QRgb kYellow = 0xca8a04;
constexpr QRgb kRed = 0xdc2626;

QColor at(const std::array<QRgb, 9>& palette, int index) {
  // The remainder keeps the sign of `index` in C++, so 9 is added before the second one: -1
  // becomes 8, and 10 becomes 1.
  const int i = ((index % 9) + 9) % 9;
  return QColor::fromRgb(palette[std::size_t(i)]);
}

bool contains_any(const QString& folded, std::initializer_list<const char16_t*> words) {
  for (const char16_t* word : words)
    if (folded.contains(QStringView(word))) return true;
  return false;
}

}  // namespace

QColor _default_chart_color(int index) { return at(kDefaultPalette, index); }

QColor screen_histogram_color(int index) { return at(kScreenHistogramPalette, index); }

QColor _semantic_color(std::string_view key, const QString& label, int index) {
  const QString folded = label.toCaseFolded();
  if (key == "quality_signal") {
    if (contains_any(folded, {u"gruen", u"green"})) return QColor::fromRgb(kGreen);
    if (contains_any(folded, {u"gelb", u"yellow"})) return QColor::fromRgb(kYellow);
    if (contains_any(folded, {u"rot", u"red"})) return QColor::fromRgb(kRed);
  } else if (key == "license_risk") {
    // The first group that matches decides: a label with both "attribution" and "review" turns
    // yellow. The words match anywhere in the label and are lower case, as case folding leaves it.
    if (contains_any(folded, {u"gruen", u"green", u"safe"})) return QColor::fromRgb(kGreen);
    if (contains_any(folded, {u"gelb", u"yellow", u"attribution", u"namens"}))
      return QColor::fromRgb(kYellow);
    if (contains_any(folded, {u"rot", u"red", u"review", u"pruefen", u"prüfen"}))
      return QColor::fromRgb(kRed);
  }
  return _default_chart_color(index);
}

}  // namespace sonvale
