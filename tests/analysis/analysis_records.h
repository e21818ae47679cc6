#pragma once
// Records of a test, written as a JSON list of objects.

#include <QStringList>

#include "core/analysis/analysis_table.h"
#include "core/catalog/catalog_store.h"
#include "test_support.h"

namespace sonvale::test {

struct Records {
  json::Document doc;
  RecordList list;
  explicit Records(const QByteArray& json_list)
      : doc(parse_json("{\"records\": " + json_list + "}")) {
    list = record_list(catalog_records(doc));
  }
};

// One column of a table's rows.
inline QStringList column_of(const AnalysisTable& table, int column) {
  QStringList out;
  for (const auto& row : table.rows) out << row.value(column);
  return out;
}

inline QStringList column_keys(const AnalysisTable& table) {
  QStringList out;
  for (const auto& c : table.columns) out << c.key;
  return out;
}

}  // namespace sonvale::test
