#pragma once
// The counting of the statistics window: its key list, display values, counts per key, the
// items of its charts and the rows of its four tables. A counter reads the records it was
// given only while it lives; what the window shows is copied out of it (stats_report.h), so
// nothing keeps a record pointer across a catalog reload.
//
// Records lie scattered over a large document, so reading one key from every record costs a
// cache miss per record. The counter therefore reads each record once, when it is made, into
// one column of values per key, and every statistic works on those columns.

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/record.h"
#include "core/table/table_view.h"

namespace sonvale {

class OrderedCounts;

// A chart item: a label and its count.
struct ChartItem {
  QString label;
  qint64 count = 0;
  bool operator==(const ChartItem&) const = default;
};

class StatsCounter {
 public:
  // `table` gives the main table's display values of the display keys; without one every
  // value is shown as record_value shows it. The records and the table context must outlive
  // the counter.
  StatsCounter(std::vector<Record*> records, QString lang, const TableContext* table = nullptr);

  const QString& lang() const { return lang_; }
  std::size_t record_count() const { return records_.size(); }

  // The main table's columns in column order, then every other key of any record in
  // code-point order.
  std::vector<std::string> _all_keys() const;
  // The main table's text for a display key, the field's record_value otherwise.
  QString _display_value(const Record& record, std::string_view key) const;
  // (label, count) pairs, largest count first: five numeric buckets, or the categories.
  std::vector<ChartItem> _counts_for_key(std::string_view key) const;
  // The eight largest counts, then "Other" for the rest.
  std::vector<ChartItem> _chart_items(std::string_view key) const;
  // Eight buckets in ascending order (empty ones too), then the records without a number.
  std::vector<ChartItem> _histogram_items(std::string_view key) const;

  // Table rows, cells as the window shows them (stats_tables.cpp).
  std::vector<QStringList> _overview() const;
  std::vector<QStringList> _numeric() const;
  std::vector<QStringList> _frequencies() const;
  std::vector<QStringList> _completeness() const;
  // The Frequencies tab in parts that can be counted at once: one per key, the keywords last.
  std::size_t frequency_part_count() const;
  std::vector<QStringList> frequency_part(std::size_t part) const;

  // Every key that occurs in at least one record, in code-point order.
  const std::vector<std::string>& record_keys() const { return record_keys_; }
  // The value of the key in each record, in record order (null where a record lacks it);
  // empty when no record has the key.
  const std::vector<const json::Value*>& values_of(std::string_view key) const;
  // Calls f(value) for each record in order, with null where the record lacks the key.
  template <typename F>
  void for_each_value(std::string_view key, F&& f) const {
    const auto& values = values_of(key);
    if (values.empty())
      for (std::size_t i = 0; i < records_.size(); ++i) f(nullptr);
    for (const json::Value* v : values) f(v);
  }
  // The values of the key that count as numbers, in record order.
  const std::vector<double>& numbers_of(std::string_view key) const;

  // "(leer)" / "(empty)" in the counter's language.
  QString empty_label() const;

 private:
  void read_columns();
  std::vector<double> numbers_or_zero(std::string_view key) const;
  qsizetype distinct_filled(std::string_view key) const;
  void count_categories(std::string_view key, OrderedCounts& counts) const;
  void count_buckets(std::string_view key, const std::vector<double>& numbers,
                     OrderedCounts& counts) const;
  // The counts of _counts_for_key, before sorting.
  void count_key(std::string_view key, OrderedCounts& counts) const;

  std::vector<Record*> records_;
  QString lang_;
  const TableContext* table_ = nullptr;
  std::vector<std::string> record_keys_;
  std::vector<std::vector<const json::Value*>> columns_;  // by position in record_keys_
  std::vector<std::vector<double>> numbers_;              // likewise
};

}  // namespace sonvale
