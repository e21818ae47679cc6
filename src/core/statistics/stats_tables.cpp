// The rows of the Overview, Numeric, Frequencies and Completeness tabs.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <numeric>

#include "core/foundation/texts.h"
#include "core/statistics/ordered_counts.h"
#include "core/statistics/stats_counter.h"
#include "core/statistics/stats_values.h"

namespace sonvale {

namespace {

QString qs(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
QString fixed(double value, int decimals) { return qs(fmt::format("{:.{}f}", value, decimals)); }
// A total of 0 is raised to 1, so an empty catalog shows "0.0%" instead of dividing by zero. 1 of
// 3 gives "33.3%".
QString percent_text(qint64 count, qint64 total) {
  return qs(fmt::format("{:.1f}%", double(count) / double(std::max<qint64>(1, total)) * 100.0));
}

// For an even count the mean of the two middle values. Reorders the values.
double median(std::vector<double>& values) {
  // Needs at least one value. The partial sort only puts the element at mid in place, with nothing
  // larger before it, so the lower middle value is the maximum of the front part. For 4, 1, 3, 2
  // mid is 2, the upper value is 3 and the lower 2, which gives 2.5.
  const std::size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(mid), values.end());
  const double upper = values[mid];
  if (values.size() % 2 == 1) return upper;
  const double lower = *std::max_element(values.begin(), values.begin() + std::ptrdiff_t(mid));
  return (lower + upper) / 2.0;
}

}  // namespace

// Gives one entry per record, with 0 where there is no number, unlike numbers_of, which leaves
// such records out. Durations 10, 20 and a missing one therefore have the median 10 in the
// overview but 15 in the numeric table.
std::vector<double> StatsCounter::numbers_or_zero(std::string_view key) const {
  std::vector<double> out;
  out.reserve(records_.size());
  for_each_value(key, [&](const json::Value* v) { out.push_back(stats_number(v).value_or(0.0)); });
  return out;
}

// Values are told apart by their text form, so the number 1 and the text "1" are one value. Empty
// values are not counted as a value of their own.
qsizetype StatsCounter::distinct_filled(std::string_view key) const {
  OrderedCounts seen;
  for_each_value(key, [&](const json::Value* v) {
    if (!is_empty_value(v)) count_text_form(seen, *v);
  });
  return qsizetype(seen.size());
}

std::vector<QStringList> StatsCounter::_overview() const {
  std::vector<double> durations = numbers_or_zero("duration");
  const std::vector<double> sizes = numbers_or_zero("size_mb");
  const double total_seconds = std::accumulate(durations.begin(), durations.end(), 0.0);
  const double total_mb = std::accumulate(sizes.begin(), sizes.end(), 0.0);
  const double longest =
      durations.empty() ? 0.0 : *std::max_element(durations.begin(), durations.end());
  // Called after the sum and the maximum because it reorders durations. The guard is needed as
  // median reads an element even from an empty list.
  const double middle = durations.empty() ? 0.0 : median(durations);
  const auto row = [&](std::string_view key, const QString& value) {
    return QStringList{text(lang_, key), value};
  };
  return {
      row(text_key("stats_tracks_total"), QString::number(records_.size())),
      row(text_key("stats_total_minutes"), fixed(total_seconds / 60.0, 1)),
      row(text_key("stats_total_mb"), fixed(total_mb, 2)),
      row(text_key("stats_sources"), QString::number(distinct_filled("source"))),
      row(text_key("stats_licenses"), QString::number(distinct_filled("license"))),
      row(text_key("stats_genres"), QString::number(distinct_filled("music_direction"))),
      row(text_key("stats_longest_track"), fixed(longest, 1)),
      row(text_key("stats_median_duration"), fixed(middle, 1)),
  };
}

std::vector<QStringList> StatsCounter::_numeric() const {
  std::vector<QStringList> rows;
  for (std::string_view key : NUMERIC_KEYS) {
    // A copy, because median reorders its argument and numbers_of returns the counter's shared
    // column, which other tasks may be reading.
    std::vector<double> values = numbers_of(key);
    const QString name = qs(std::string(key));
    if (values.empty()) {
      // A key without numbers keeps its row: the count 0 and five blank cells fill the same seven
      // columns as a full row.
      rows.push_back({name, QStringLiteral("0"), {}, {}, {}, {}, {}});
      continue;
    }
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    // The values are copied out of the iterators before median runs; after its reordering the
    // iterators would point at other numbers.
    const double min = *low;
    const double max = *high;
    const double sum = std::accumulate(values.begin(), values.end(), 0.0);
    const double mean = sum / double(values.size());
    const qsizetype count = qsizetype(values.size());
    const double mid = median(values);
    const auto shown = [&](double v) { return qs(field_number_text(v, key)); };
    rows.push_back({name, QString::number(count), shown(min), shown(mid), shown(mean), shown(max),
                    fixed(sum, 3)});
  }
  return rows;
}

namespace {

struct FrequencyPart {
  std::string_view group_key;
  std::string_view key;
};

// The groups and keys of the Frequencies tab in their order; the keywords come last.
constexpr std::array<FrequencyPart, 11> kFrequencyParts{{
    {text_key("stats_group_metadata"), "source"},
    {text_key("stats_group_metadata"), "license"},
    {text_key("stats_group_metadata"), "creator"},
    {text_key("stats_group_analysis"), "music_direction"},
    {text_key("stats_group_analysis"), "playback_fit"},
    {text_key("stats_group_analysis"), "analysis_status"},
    {text_key("stats_group_loop"), "long_enough"},
    {text_key("stats_group_loop"), "explicit_loop"},
    {text_key("stats_group_loop"), "technical_loop_candidate"},
    {text_key("stats_group_loop"), "broadband_noise"},
    {text_key("stats_group_keywords"), "keywords"},
}};

}  // namespace

std::size_t StatsCounter::frequency_part_count() const { return kFrequencyParts.size(); }

std::vector<QStringList> StatsCounter::frequency_part(std::size_t part) const {
  // A part beyond the table throws std::out_of_range. The keywords are recognised by being the
  // last entry, so a new entry has to go before them.
  const FrequencyPart& p = kFrequencyParts.at(part);
  const bool keywords = part + 1 == kFrequencyParts.size();
  OrderedCounts counts;
  if (keywords) {
    // Every item of every list, so the rates may add up to more than 100%.
    for (const json::Value* list : values_of(p.key))
      if (list && list->IsArray())
        for (const auto& item : list->GetArray()) count_text_form(counts, item);
  } else {
    const std::string empty = text(lang_, "stats_empty_fixed").toStdString();
    // Narrower than is_empty_value: only a missing value, null or the empty text gets the empty
    // label. An empty list is counted under its JSON text "[]".
    for_each_value(p.key, [&](const json::Value* v) {
      if (!v || v->IsNull() || (v->IsString() && v->GetStringLength() == 0))
        counts.add(empty);
      else
        count_text_form(counts, *v);
    });
  }
  // The rates are shares of the records, not of the labels counted. With 4 records, a keyword
  // found once in each of 2 lists shows 50.0%, and records without a keyword list still count in
  // the total.
  const qint64 total = std::max<qint64>(1, qint64(records_.size()));
  const QString group = text(lang_, p.group_key);
  const QString subgroup = qs(std::string(p.key));
  std::vector<QStringList> rows;
  // The rows are cut to the largest 40 keywords or 15 other labels. What is left out gets no row,
  // so the rates shown may add up to less than 100%.
  for (const auto& item : counts.top(keywords ? 40 : 15))
    rows.push_back({group, subgroup, item.label, QString::number(item.count),
                    percent_text(item.count, total)});
  return rows;
}

// Runs the parts one after another in table order, which gives the same rows as build_stats_report
// gets by joining parts counted in parallel.
std::vector<QStringList> StatsCounter::_frequencies() const {
  std::vector<QStringList> rows;
  for (std::size_t part = 0; part < frequency_part_count(); ++part) {
    auto more = frequency_part(part);
    rows.insert(rows.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
  }
  return rows;
}

std::vector<QStringList> StatsCounter::_completeness() const {
  std::vector<QStringList> rows;
  const qint64 total = qint64(records_.size());
  for (const std::string& key : record_keys()) {
    const auto& values = values_of(key);
    // The key comes from record_keys, so its column has one entry per record and the rest of total
    // is the number of records that lack the key or hold an empty value. A stored 0 or false
    // counts as filled: 3 filled of 4 records give 3, 1 and "75.0%".
    const qint64 filled = std::count_if(values.begin(), values.end(),
                                        [](const json::Value* v) { return !is_empty_value(v); });
    rows.push_back({qs(key), QString::number(filled), QString::number(total - filled),
                    percent_text(filled, total)});
  }
  return rows;
}

}  // namespace sonvale
