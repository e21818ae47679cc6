/*
 * Turns stored fields and computed numbers into the texts that the analysis tables show in their
 * cells.
 */
#include "core/analysis/analysis_table.h"

#include <fmt/format.h>

namespace sonvale {

QString cell_value(const Record& record, std::string_view field) {
  return QString::fromStdString(record_value(record, field));
}

QString fixed_decimals(double value, int decimals) {
  // The inner braces take the precision from `decimals`: 12.34 with 1 gives "12.3".
  return QString::fromStdString(fmt::format("{:.{}f}", value, decimals));
}

}  // namespace sonvale
