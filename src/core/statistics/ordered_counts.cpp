/*
 * Sums counts per label while remembering the order of first appearance: `index_` leads from a
 * label to its place in `order_`, which holds the sums. Both ways of adding end in that pair, and
 * top() reads it without changing it.
 */
#include "core/statistics/ordered_counts.h"

#include <algorithm>
#include <numeric>

#include "core/statistics/stats_values.h"

namespace sonvale {

namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

void OrderedCounts::add_view(std::string_view label, qint64 count) {
  const auto [it, added] = index_.try_emplace(label, order_.size());
  if (added) order_.push_back({label, 0});
  order_[it->second].count += count;
}

void OrderedCounts::add(std::string label, qint64 count) {
  // Looking the label up first means that a repeated one is not stored in `owned_` again.
  if (const auto it = index_.find(label); it != index_.end()) {
    order_[it->second].count += count;
    return;
  }
  add_view(owned_.emplace_back(std::move(label)), count);
}

std::vector<ChartItem> OrderedCounts::top(std::size_t limit, qint64* rest) const {
  // Count, then first position: a strict order, so a partial sort gives the stable result.
  std::vector<std::size_t> order(order_.size());
  std::iota(order.begin(), order.end(), std::size_t(0));
  const auto before = [&](std::size_t a, std::size_t b) {
    // Equal counts keep their first-seen order: a 3, b 5, c 3 with a limit of 2 gives b, a and a
    // rest of 3.
    return order_[a].count != order_[b].count ? order_[a].count > order_[b].count : a < b;
  };
  const std::size_t kept = std::min(limit, order.size());
  std::partial_sort(order.begin(), order.begin() + std::ptrdiff_t(kept), order.end(), before);
  std::vector<ChartItem> items;
  items.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i)
    items.push_back({qs(order_[order[i]].label), order_[order[i]].count});
  if (rest) {
    *rest = 0;
    for (std::size_t i = kept; i < order.size(); ++i) *rest += order_[order[i]].count;
  }
  return items;
}

void count_text_form(OrderedCounts& counts, const json::Value& value) {
  // Plain strings are counted without building a std::string; big integers take the text_form path
  // like the other values.
  if (value.IsString() && !json::is_big_integer(value))
    counts.add_view({value.GetString(), value.GetStringLength()});
  else
    counts.add(text_form(value));
}

}  // namespace sonvale
