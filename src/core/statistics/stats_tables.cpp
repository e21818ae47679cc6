// The rows of the Overview, Numeric, Frequencies and Completeness tabs.
#include "foundation/texts.h"
#include "statistics/ordered_counts.h"
#include "statistics/stats_counter.h"
#include "statistics/stats_values.h"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

namespace sonvale {

namespace {

QString qs(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
QString fixed(double value, int decimals) { return qs(fmt::format("{:.{}f}", value, decimals)); }
QString percent_text(qint64 count, qint64 total) {
  return qs(fmt::format("{:.1f}%", double(count) / double(std::max<qint64>(1, total)) * 100.0));
}

// For an even count the mean of the two middle values. Reorders the values.
double median(std::vector<double>& values) {
  const std::size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(mid), values.end());
  const double upper = values[mid];
  if (values.size() % 2 == 1) return upper;
  const double lower = *std::max_element(values.begin(), values.begin() + std::ptrdiff_t(mid));
  return (lower + upper) / 2.0;
}

}  // namespace

std::vector<double> StatsCounter::numbers_or_zero(std::string_view key) const {
  std::vector<double> out;
  out.reserve(records_.size());
  for_each_value(key, [&](const json::Value* v) { out.push_back(stats_number(v).value_or(0.0)); });
  return out;
}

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
  const double longest = durations.empty() ? 0.0 : *std::max_element(durations.begin(), durations.end());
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
    std::vector<double> values = numbers_of(key);
    const QString name = qs(std::string(key));
    if (values.empty()) {
      rows.push_back({name, QStringLiteral("0"), {}, {}, {}, {}, {}});
      continue;
    }
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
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

std::vector<QStringList> StatsCounter::_frequencies() const {
  struct Group {
    std::string_view label_key;
    std::vector<std::string_view> keys;
  };
  const std::vector<Group> groups{
      {text_key("stats_group_metadata"), {"source", "license", "creator"}},
      {text_key("stats_group_analysis"), {"music_direction", "playback_fit", "analysis_status"}},
      {text_key("stats_group_loop"),
       {"long_enough", "explicit_loop", "technical_loop_candidate", "broadband_noise"}},
  };
  const qint64 total = std::max<qint64>(1, qint64(records_.size()));
  const std::string empty = text(lang_, "stats_empty_fixed").toStdString();
  std::vector<QStringList> rows;
  const auto add_rows = [&](const QString& group, const QString& subgroup,
                            const std::vector<ChartItem>& items) {
    for (const auto& item : items)
      rows.push_back({group, subgroup, item.label, QString::number(item.count),
                      percent_text(item.count, total)});
  };
  for (const auto& group : groups) {
    for (std::string_view key : group.keys) {
      OrderedCounts counts;
      for_each_value(key, [&](const json::Value* v) {
        if (!v || v->IsNull() || (v->IsString() && v->GetStringLength() == 0))
          counts.add(empty);
        else
          count_text_form(counts, *v);
      });
      add_rows(text(lang_, group.label_key), qs(std::string(key)), counts.top(15));
    }
  }
  OrderedCounts keywords;
  for (const json::Value* list : values_of("keywords"))
    if (list && list->IsArray())
      for (const auto& item : list->GetArray()) count_text_form(keywords, item);
  add_rows(text(lang_, "stats_group_keywords"), QStringLiteral("keywords"), keywords.top(40));
  return rows;
}

std::vector<QStringList> StatsCounter::_completeness() const {
  std::vector<QStringList> rows;
  const qint64 total = qint64(records_.size());
  for (const std::string& key : record_keys()) {
    const auto& values = values_of(key);
    const qint64 filled = std::count_if(values.begin(), values.end(), [](const json::Value* v) { return !is_empty_value(v); });
    rows.push_back({qs(key), QString::number(filled), QString::number(total - filled),
                    percent_text(filled, total)});
  }
  return rows;
}

}  // namespace sonvale
