#pragma once
// The colours of the charts: the default palette, the on-screen histogram palette, and the
// traffic-light colours of the quality signal and the licence risk.

#include <QColor>
#include <QString>
#include <string_view>

namespace sonvale {

// By item position modulo 9; the PNG histogram and every pie slice without a meaning.
QColor _default_chart_color(int index);
// The bars of the on-screen histogram, by position modulo 9 (green second).
QColor screen_histogram_color(int index);
// Green, yellow and red for the labels of `quality_signal` and `license_risk`, whatever their
// position; the default palette colour of the position for everything else.
QColor _semantic_color(std::string_view key, const QString& label, int index);

namespace chart_color {
inline const QColor axis{0x94, 0xa3, 0xb8};
inline const QColor pie_outline{0xff, 0xff, 0xff};
inline const QColor centre_number{0x11, 0x18, 0x27};
inline const QColor title{0x37, 0x41, 0x51};
inline const QColor background{0xff, 0xff, 0xff};
inline const QColor border{0xb9, 0xc3, 0xcf};
}  // namespace chart_color

}  // namespace sonvale
