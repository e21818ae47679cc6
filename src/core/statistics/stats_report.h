#pragma once
// What a statistics window shows, copied out of the records when it is built: the rows of
// its four tables and the data of its charts. It holds no record pointer, so it
// stays valid when the catalog is reloaded.

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "core/statistics/stats_counter.h"

namespace sonvale {

// One chart: its field, its title (the column label, else the key), whether it is a
// histogram, and its items. The export draws exactly these.
struct ChartData {
  std::string key;
  QString title;
  bool numeric = false;
  std::vector<ChartItem> items;
};

struct StatsReport {
  QString lang;
  qsizetype record_count = 0;
  std::vector<QStringList> overview;
  std::vector<QStringList> numeric;
  std::vector<QStringList> frequencies;
  std::vector<QStringList> completeness;
  std::vector<ChartData> chart_data;  // in the order of the Charts tab
};

// The chart of one key: a histogram for NUMERIC_KEYS, a pie otherwise; none without items.
std::optional<ChartData> chart_data_for(const StatsCounter& counter, const std::string& key);

// Every table and chart, computed on all cores; returns when all are done.
StatsReport build_stats_report(const StatsCounter& counter);

}  // namespace sonvale
