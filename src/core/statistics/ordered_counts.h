#pragma once
// Counting labels in the order in which they first occur, the tie order of every statistic.
// Labels are held as views: texts of the records are counted without a copy (the records
// outlive the counting), other labels are kept by the counts themselves.

#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/statistics/stats_counter.h"

namespace sonvale {

class OrderedCounts {
 public:
  // `label` must stay valid as long as the counts.
  void add_view(std::string_view label, qint64 count = 1);
  void add(std::string label, qint64 count = 1);

  // The labels by count, largest first, equal counts in first order, at most `limit` of them;
  // `rest` (may be null) receives the sum of the counts left out.
  std::vector<ChartItem> top(std::size_t limit = std::numeric_limits<std::size_t>::max(),
                             qint64* rest = nullptr) const;
  std::size_t size() const { return order_.size(); }
  // Room for this many labels, so that counting many different ones never rehashes.
  void reserve(std::size_t labels) {
    index_.reserve(labels);
    order_.reserve(labels);
  }

 private:
  struct Entry {
    std::string_view label;
    qint64 count;
  };
  std::unordered_map<std::string_view, std::size_t> index_;
  std::vector<Entry> order_;
  std::deque<std::string> owned_;  // stable addresses for labels that are no record text
};

// Counts a stored value under its text form; a text of the records is counted as a view.
void count_text_form(OrderedCounts& counts, const json::Value& value);

}  // namespace sonvale
