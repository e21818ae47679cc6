/*
 * Computes a row order for a result table without moving the rows. Each cell of the column is
 * first tried as a number; a single one that does not parse switches the whole column to
 * case-folded text. Either way the keys go through the same stable index sort.
 */
#include "core/table/result_table_sort.h"

#include <algorithm>
#include <numeric>
#include <optional>

#include "core/catalog/record.h"
#include "core/foundation/text_fold.h"

namespace sonvale {

namespace {

// "3,5" reads as 3.5. A comma is not a thousands separator here, so "1,234" reads as 1.234.
std::optional<double> cell_number(const QString& cell) {
  QString text = cell;
  text.replace(QLatin1Char(','), QLatin1Char('.'));
  const QByteArray utf8 = text.toUtf8();
  return parse_decimal({utf8.constData(), std::size_t(utf8.size())});
}

// Descending swaps the operands instead of reversing the result, so equal keys keep their row
// order both ways: keys 2, 1, 2 give 1, 0, 2 ascending and 0, 2, 1 descending.
template <typename Key>
std::vector<int> stable_order(const std::vector<Key>& keys, bool descending) {
  std::vector<int> order(keys.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return descending ? keys[std::size_t(b)] < keys[std::size_t(a)]
                      : keys[std::size_t(a)] < keys[std::size_t(b)];
  });
  return order;
}

}  // namespace

std::vector<int> result_table_order(const std::vector<QStringList>& rows, int column,
                                    bool descending) {
  // A row too short for the column counts as having an empty cell. `column` must not be negative.
  const auto cell = [&](const QStringList& row) {
    return column < row.size() ? row[column] : QString();
  };
  std::vector<double> numbers;
  numbers.reserve(rows.size());
  for (const auto& row : rows) {
    const auto n = cell_number(cell(row));
    if (!n) {
      // The emptied list no longer matches the row count, which is what selects the text sort
      // below.
      numbers.clear();
      break;
    }
    numbers.push_back(*n);
  }
  if (numbers.size() == rows.size()) return stable_order(numbers, descending);
  std::vector<std::string> texts;
  texts.reserve(rows.size());
  for (const auto& row : rows) texts.push_back(fold_case(cell(row).toStdString()));
  return stable_order(texts, descending);
}

// Depends on the key alone, not on whether the column was sorted as numbers.
bool result_column_right_aligned(const QString& key) {
  static const QStringList keys{
      QStringLiteral("new"),     QStringLiteral("attr"),   QStringLiteral("rank"),
      QStringLiteral("size"),    QStringLiteral("count"),  QStringLiteral("green"),
      QStringLiteral("score"),   QStringLiteral("energy"), QStringLiteral("repeat"),
      QStringLiteral("review"),  QStringLiteral("saving"), QStringLiteral("duration"),
      QStringLiteral("flatness")};
  return keys.contains(key);
}

}  // namespace sonvale
