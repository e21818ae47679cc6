#pragma once
// What a controller may know of the table: the selection, the rows shown, and selecting rows by
// identity. The main window implements it over its table; tests implement it over a list.

#include <string>
#include <vector>

#include "core/catalog/record.h"

namespace sonvale {

class RecordView {
 public:
  virtual ~RecordView() = default;

  // Selected records in row order.
  virtual std::vector<Record*> selected_records() const = 0;
  // The records shown, filtered and sorted.
  virtual const std::vector<Record*>& visible_records() const = 0;
  // Selects the visible rows whose record holds one of `identities` among its aliases; the row
  // of `focus` (else the first selected) gets the cursor and is scrolled into view.
  virtual void select_identities(const std::vector<std::string>& identities,
                                 const std::string& focus = {}) = 0;
  // Selects the visible rows of `records` (any order; records not shown are left out); the row
  // of `focus` (else the first selected) gets the cursor and is scrolled into view. The window
  // finds the rows directly; this default goes through the records' identities.
  virtual void select_records(const std::vector<Record*>& records, const Record* focus) {
    std::vector<std::string> identities;
    identities.reserve(records.size());
    for (const Record* r : records) identities.push_back(record_identity(*r));
    select_identities(identities, focus ? record_identity(*focus) : std::string());
  }
  // Filters and sorts again (after curation marks changed what the filter shows).
  virtual void refilter() = 0;
  // After a change of marks only: the window skips the refilter when neither the filter nor
  // the order looks at marks.
  virtual void refilter_after_marks() { refilter(); }
  // Selects the row of `record` (a track that starts playing): it gets the cursor and the
  // keyboard focus and is scrolled into view; nothing when the record is not shown.
  virtual void select_record(const Record& record) {
    const std::string identity = record_identity(record);
    select_identities({identity}, identity);
  }
  // The record playing now (the live catalog record), or null.
  virtual Record* playing_record() const = 0;
};

}  // namespace sonvale
