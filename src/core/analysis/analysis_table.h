#pragma once
// What the analysis tools hand to a result-table window: column keys, headings and widths,
// and the rows as display texts. Rows are plain copies, so a window that shows them keeps no
// pointer into the catalog.

#include <QString>
#include <QStringList>
#include <vector>

#include "core/catalog/record.h"

namespace sonvale {

struct AnalysisColumn {
  QString key;
  QString heading;
  int width = 100;
};

struct AnalysisTable {
  std::vector<AnalysisColumn> columns;
  std::vector<QStringList> rows;
};

// The records a tool walks: catalog order, or the order of the action records.
using RecordList = std::vector<const Record*>;
// The same pointers, read-only.
inline RecordList record_list(const std::vector<Record*>& records) {
  return {records.begin(), records.end()};
}

// A stored field as the main table shows it (durations with one decimal, sizes with two).
QString cell_value(const Record& record, std::string_view field);

// A real number with a fixed number of decimals, rounded as Python's format() does.
QString fixed_decimals(double value, int decimals);

}  // namespace sonvale
