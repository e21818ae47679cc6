#pragma once
// Sorting of the generic result tables: numeric when every cell of the column reads as a
// decimal number (a comma counts as the decimal point), else by case-folded text; stable.

#include <QString>
#include <QStringList>
#include <vector>

namespace sonvale {

// The new row order (indexes into `rows`) sorted by `column`.
std::vector<int> result_table_order(const std::vector<QStringList>& rows, int column,
                                    bool descending);

// Column keys whose cells are right-aligned.
bool result_column_right_aligned(const QString& key);

}  // namespace sonvale
