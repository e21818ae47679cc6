#pragma once
// What the main table shows and how: the rows after filter and sort, the search index, the sort
// keys kept so far, the sort column and direction, the curation filter, the quality profile of
// the score cells, and the columns' visibility and widths. Plain data without widgets; the table
// code of the window keeps it.

#include <map>
#include <string>
#include <vector>

#include "core/catalog/record.h"
#include "core/table/table_view.h"

namespace sonvale {

struct TableState {
  std::vector<Record*> visible_records;  // filtered and sorted, shown in the table
  SearchIndex search_index;
  SortKeyCache sort_keys;  // sort keys of the columns sorted so far
  // All records in the current sort order, kept until the order may change: filtering this
  // list gives the same rows as filtering and then sorting, so a keystroke needs no sort.
  std::vector<Record*> sorted_records;
  bool sorted_records_valid = false;

  std::string quality_profile_key = "general";
  std::string sort_key = "title";
  bool sort_reverse = false;
  std::string curation_filter_key = "all";
  std::map<std::string, bool> column_vars;  // column key -> visible (survives menu rebuilds)
  std::map<std::string, int> column_widths;
};

}  // namespace sonvale
