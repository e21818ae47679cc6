/*
 * Builds the whole content of a statistics window from one counter by running tables, frequency
 * parts and charts as separate tasks. Results land in slots sized beforehand and are joined
 * afterwards in key and part order, so the order in which tasks finish does not show.
 */
#include "core/statistics/stats_report.h"

#include <QtConcurrent>
#include <functional>
#include <optional>

#include "core/foundation/texts.h"
#include "core/statistics/stats_values.h"

namespace sonvale {

std::optional<ChartData> chart_data_for(const StatsCounter& counter, const std::string& key) {
  ChartData chart;
  chart.key = key;
  chart.title = column_label(counter.lang(), key);
  chart.numeric = is_numeric_key(key);
  chart.items = chart.numeric ? counter._histogram_items(key) : counter._chart_items(key);
  // A numeric key without a single number has no items and so no chart. Other keys lack one only
  // when there are no records, because each record adds at least one label otherwise.
  if (chart.items.empty()) return std::nullopt;
  return chart;
}

StatsReport build_stats_report(const StatsCounter& counter) {
  StatsReport report;
  report.lang = counter.lang();
  report.record_count = qsizetype(counter.record_count());
  const std::vector<std::string> keys = counter._all_keys();
  std::vector<std::optional<ChartData>> charts(keys.size());
  std::vector<std::vector<QStringList>> frequencies(counter.frequency_part_count());
  // Each piece of work reads the records and writes only its own slot.
  std::vector<std::function<void()>> work{
      [&] { report.overview = counter._overview(); },
      [&] { report.numeric = counter._numeric(); },
      [&] { report.completeness = counter._completeness(); },
  };
  for (std::size_t i = 0; i < frequencies.size(); ++i)
    work.push_back([&, i] { frequencies[i] = counter.frequency_part(i); });
  for (std::size_t i = 0; i < keys.size(); ++i)
    work.push_back([&, i] { charts[i] = chart_data_for(counter, keys[i]); });
  // Blocks until the last task is done, which the tasks rely on: they hold references to the
  // locals above. Only the index is captured by value, since it changes while the list is built.
  QtConcurrent::blockingMap(work, [](const std::function<void()>& f) { f(); });
  for (auto& part : frequencies)
    report.frequencies.insert(report.frequencies.end(), part.begin(), part.end());
  for (auto& chart : charts)
    if (chart) report.chart_data.push_back(std::move(*chart));
  return report;
}

}  // namespace sonvale
