/*
 * Reads the records once into a column of value pointers and a list of numbers per key, then
 * derives counted labels and chart items from them. The sorted keys come first, because a key's
 * position among them is also its index into both sets of columns. A count goes through count_key,
 * which chooses numeric buckets or categories and fills an OrderedCounts that its callers sort and
 * cut. Histograms skip that step and bucket the numbers directly. Display keys counted as
 * categories go back to the records, since their text is built from a whole record. The counting
 * methods change no member, so several can run at once.
 */
#include "core/statistics/stats_counter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "core/foundation/parallel.h"
#include "core/foundation/texts.h"
#include "core/statistics/ordered_counts.h"
#include "core/statistics/stats_values.h"
#include "core/table/columns.h"

namespace sonvale {

namespace {

QString qs(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// math.isclose with its default relative tolerance.
bool close_to(double a, double b) {
  // The tolerance is relative, so nothing but 0 itself is close to 0: 0 and 1e-12 differ here. The
  // bucket methods test this before dividing by their step, which keeps a zero step out of the
  // division.
  return std::abs(a - b) <= 1e-9 * std::max(std::abs(a), std::abs(b));
}

// Compares names position by position, so the same names in another order count as different. That
// costs keys_of only a second look at the record, since its set drops repeated names.
bool same_names(const Record& a, const Record& b) {
  if (!a.IsObject() || !b.IsObject() || a.MemberCount() != b.MemberCount()) return false;
  for (auto x = a.MemberBegin(), y = b.MemberBegin(); x != a.MemberEnd(); ++x, ++y)
    if (x->name.GetStringLength() != y->name.GetStringLength() ||
        std::memcmp(x->name.GetString(), y->name.GetString(), x->name.GetStringLength()) != 0)
      return false;
  return true;
}

std::vector<std::string> keys_of(const std::vector<Record*>& records) {
  std::unordered_set<std::string_view> seen;
  const Record* previous = nullptr;
  for (const Record* record : records) {
    if (!record->IsObject()) continue;
    // Most records have the same members as the one before; they add no key.
    if (previous && same_names(*previous, *record)) continue;
    previous = record;
    for (const auto& m : record->GetObject())
      seen.emplace(m.name.GetString(), m.name.GetStringLength());
  }
  // The set holds views into the records' own names; copying them into strings gives the counter
  // keys of its own. values_of and numbers_of search them by halves, so they depend on the sort
  // below.
  std::vector<std::string> keys(seen.begin(), seen.end());
  std::sort(keys.begin(), keys.end());  // bytes of UTF-8 sort as code points
  return keys;
}

}  // namespace

// The keys are read from records_, not from the parameter, which has already been moved from. This
// works because records_ is declared before record_keys_ in the class, and members are initialised
// in declaration order.
StatsCounter::StatsCounter(std::vector<Record*> records, QString lang, const TableContext* table)
    : records_(std::move(records)),
      lang_(std::move(lang)),
      table_(table),
      record_keys_(keys_of(records_)) {
  // Display values may be read from several threads later: fill the shared lookup now.
  if (table_ && table_->curation) table_->curation->prepare_lookup();
  read_columns();
}

void StatsCounter::read_columns() {
  // The map's views point into record_keys_, which must not change while the map is in use.
  std::unordered_map<std::string_view, std::size_t> slot_of;
  for (std::size_t i = 0; i < record_keys_.size(); ++i) slot_of.emplace(record_keys_[i], i);
  columns_.assign(record_keys_.size(), std::vector<const json::Value*>(records_.size(), nullptr));
  // Numbers are read in the same pass, while the record is in the cache; each chunk keeps its
  // own lists, joined in chunk order afterwards so that they stay in record order.
  constexpr std::size_t kChunk = 8192;
  // The count is rounded up so that a last, partly filled chunk has its lists too: 20000 records
  // give 28191 / 8192 = 3 chunks.
  std::vector<std::vector<std::vector<double>>> chunk_numbers(
      (records_.size() + kChunk - 1) / kChunk,
      std::vector<std::vector<double>>(record_keys_.size()));
  // The chunks share columns_ without a lock, because each writes only the cells of its own rows
  // and nothing resizes the vectors here. Dividing begin by kChunk finds the chunk's own lists, so
  // chunks must start at multiples of kChunk.
  parallel_chunks(records_.size(), kChunk, [&](std::size_t begin, std::size_t end) {
    auto& numbers = chunk_numbers[begin / kChunk];
    // The slot of each member position in the record before: usually the same in this one.
    std::vector<std::size_t> slot_at;
    for (std::size_t r = begin; r < end; ++r) {
      const Record& record = *records_[r];
      if (!record.IsObject()) continue;
      std::size_t position = 0;
      for (const auto& m : record.GetObject()) {
        const std::string_view name(m.name.GetString(), m.name.GetStringLength());
        if (position >= slot_at.size()) slot_at.push_back(0);
        // A reference, so a slot corrected below is remembered for the next record. A new position
        // starts with slot 0, a mere guess that the name comparison confirms or replaces. The map
        // is asked only when a name differs from the one expected at its position.
        std::size_t& slot = slot_at[position++];
        if (record_keys_[slot] != name) slot = slot_of.at(name);
        auto& cell = columns_[slot][r];
        if (cell != nullptr) continue;  // of a repeated name, the first counts
        cell = &m.value;
        if (const auto n = stats_number(&m.value)) numbers[slot].push_back(*n);
      }
    }
  });
  numbers_.assign(record_keys_.size(), {});
  QtConcurrent::blockingMap(numbers_, [&](std::vector<double>& joined) {
    // The map call passes only the element, so its slot is worked out from its address within
    // numbers_. Each list is joined by one task, which needs no lock.
    const std::size_t slot = std::size_t(&joined - numbers_.data());
    for (const auto& chunk : chunk_numbers)
      joined.insert(joined.end(), chunk[slot].begin(), chunk[slot].end());
  });
}

const std::vector<const json::Value*>& StatsCounter::values_of(std::string_view key) const {
  // The result is a reference, so an unknown key needs an empty vector that outlives the call.
  static const std::vector<const json::Value*> none;
  const auto it = std::lower_bound(record_keys_.begin(), record_keys_.end(), key);
  if (it == record_keys_.end() || *it != key) return none;
  return columns_[std::size_t(it - record_keys_.begin())];
}

const std::vector<double>& StatsCounter::numbers_of(std::string_view key) const {
  static const std::vector<double> none;
  const auto it = std::lower_bound(record_keys_.begin(), record_keys_.end(), key);
  if (it == record_keys_.end() || *it != key) return none;
  return numbers_[std::size_t(it - record_keys_.begin())];
}

QString StatsCounter::empty_label() const { return text(lang_, "stats_empty_value"); }

std::vector<std::string> StatsCounter::_all_keys() const {
  std::vector<std::string> keys;
  for (const auto& column : COLUMNS) keys.emplace_back(column.key);
  for (const auto& key : record_keys_)
    if (!is_column_key(key)) keys.push_back(key);
  return keys;
}

QString StatsCounter::_display_value(const Record& record, std::string_view key) const {
  if (table_ && is_display_key(key)) return table_value(record, key, *table_);
  return qs(record_value(record, key));
}

// Needs at least one number, which count_key ensures. The range is cut into five equal buckets:
// values from 2 to 12 give a step of 2, so 7 falls in bucket int(2.5) = 2. The maximum 12 would
// give 5 and is held to 4, the last bucket.
void StatsCounter::count_buckets(std::string_view key, const std::vector<double>& numbers,
                                 OrderedCounts& counts) const {
  const auto [low_it, high_it] = std::minmax_element(numbers.begin(), numbers.end());
  const double low = *low_it;
  const double high = *high_it;
  if (close_to(low, high)) return counts.add(field_number_text(low, key), qint64(numbers.size()));
  const double step = (high - low) / 5;
  std::array<qint64, 5> per_bucket{};
  // A bucket is listed when its count leaves 0, so empty buckets get no label. The order matters
  // later, since equal counts keep the order in which they were added.
  std::vector<int> first_seen;  // buckets in the order their first value came
  for (double v : numbers)
    if (const int b = std::min(4, int((v - low) / step)); per_bucket[std::size_t(b)]++ == 0)
      first_seen.push_back(b);
  // Buckets whose labels read the same after formatting are one label.
  for (int b : first_seen) {
    const double start = low + b * step;
    counts.add(field_number_text(start, key) + " - " + field_number_text(start + step, key),
               per_bucket[std::size_t(b)]);
  }
  // Records whose value is missing or no number share the label for empty, so that the counts add
  // up to the number of records.
  const qint64 without = qint64(records_.size()) - qint64(numbers.size());
  if (without > 0) counts.add(empty_label().toStdString(), without);
}

void StatsCounter::count_categories(std::string_view key, OrderedCounts& counts) const {
  const std::string empty = empty_label().toStdString();
  const std::string empty_item = text(lang_, "stats_empty_fixed").toStdString();
  counts.reserve(records_.size());
  if (is_display_key(key)) {
    // A context of this call's own, since counts of several keys are made at once; the
    // display keys need no record identities.
    FileExistenceCache files;
    std::optional<TableContext> local;
    if (table_) {
      local = *table_;
      local->files = &files;
      local->keys = nullptr;
    }
    for (const Record* record : records_) {
      const QString shown =
          local ? table_value(*record, key, *local) : qs(record_value(*record, key));
      counts.add(shown.isEmpty() ? empty : shown.toStdString());
    }
    return;
  }
  // A filled list counts once per item, so the counts may add up to more than the number of
  // records. An empty item inside a list gets a label text of its own, apart from the one for a
  // record whose whole value is empty.
  for_each_value(key, [&](const json::Value* v) {
    if (v && v->IsArray() && !v->Empty()) {
      for (const auto& item : v->GetArray())
        if (is_empty_value(&item))
          counts.add(empty_item);
        else
          count_text_form(counts, item);
    } else if (is_empty_value(v)) {
      counts.add(empty);
    } else {
      count_text_form(counts, *v);
    }
  });
}

// Buckets are used when at least a quarter of the records, and no fewer than three, hold a number.
// Of 100 records 25 must: with 24 numbers the key is counted as categories. With 8 records the
// quarter is 2, so the floor of 3 applies.
void StatsCounter::count_key(std::string_view key, OrderedCounts& counts) const {
  const bool may_be_numeric = key != "license_risk" && key != "quality_signal";
  static const std::vector<double> none;
  const std::vector<double>& numbers = may_be_numeric ? numbers_of(key) : none;
  const std::size_t needed = std::max<std::size_t>(3, records_.size() / 4);
  if (!numbers.empty() && numbers.size() >= needed)
    count_buckets(key, numbers, counts);
  else
    count_categories(key, counts);
}

std::vector<ChartItem> StatsCounter::_counts_for_key(std::string_view key) const {
  OrderedCounts counts;
  count_key(key, counts);
  return counts.top();
}

std::vector<ChartItem> StatsCounter::_chart_items(std::string_view key) const {
  OrderedCounts counts;
  count_key(key, counts);
  qint64 rest = 0;
  std::vector<ChartItem> items = counts.top(8, &rest);
  if (rest > 0) items.push_back({text(lang_, "chart_other"), rest});
  return items;
}

// Uses numbers_of directly, without the share that count_key asks for, so a single number is
// enough for a histogram. All eight items are made before counting, which is why empty buckets
// stay visible and the order follows the values.
std::vector<ChartItem> StatsCounter::_histogram_items(std::string_view key) const {
  const std::vector<double>& numbers = numbers_of(key);
  if (numbers.empty()) return {};
  const auto [low_it, high_it] = std::minmax_element(numbers.begin(), numbers.end());
  const double low = *low_it;
  const double high = *high_it;
  if (close_to(low, high)) return {{qs(field_number_text(low, key)), qint64(numbers.size())}};
  const double step = (high - low) / 8;
  std::vector<ChartItem> items;
  for (int b = 0; b < 8; ++b) {
    // Each start is computed from low instead of adding up steps, so rounding errors do not build
    // up from bucket to bucket.
    const double start = low + b * step;
    items.push_back(
        {qs(field_number_text(start, key) + " - " + field_number_text(start + step, key)), 0});
  }
  // With values from 0 to 16 the step is 2: 5 goes to bucket 2, and 16 would give 8 but is held to
  // 7.
  for (double v : numbers) ++items[std::size_t(std::min(7, int((v - low) / step)))].count;
  const qint64 without = qint64(records_.size()) - qint64(numbers.size());
  if (without > 0) items.push_back({empty_label(), without});
  return items;
}

}  // namespace sonvale
