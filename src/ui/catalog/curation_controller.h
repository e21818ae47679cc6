#pragma once
// Curation marks with undo and redo (set_curation_records, undo_curation, redo_curation, ...).
// A mark changes memory, filters, selects and refreshes at once; saving the curation file and
// rewriting the catalog run as one job of the queue, in click order, and the generator rerun
// follows that job when it succeeds. A failed save is told in the status line and the log, and
// no generator run follows it; the marks stay in memory.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/curation_marks.h"
#include "ui/ui_shell/controller_context.h"

namespace sonvale {

class CurationController : public QObject {
  Q_OBJECT

 public:
  // `regenerate` starts the generator rerun that follows a saved change.
  CurationController(const ControllerContext& context, std::function<void()> regenerate);

  // Several selected rows, else the visible playing track, else the selected row.
  std::vector<Record*> curation_target_records() const;
  void set_curation_selected(std::string_view status);
  void set_curation_records(const std::vector<Record*>& list, std::string_view status);
  // Applies one history step (the old statuses when `use_old`); the number of records found.
  int apply_curation_history_action(const CurationAction& action, bool use_old);
  void undo_curation();
  void redo_curation();
  void cycle_curation_record(Record* record);

 private:
  // Filters, selects the rows of `shown` (cursor on `focus`) and queues the save of the store
  // and the marks of `changed` into the catalog; `after_save` runs on the event loop when both
  // worked. `statuses` are the statuses the changed records now have, when the caller knows
  // them; when empty, each is looked up in the store.
  void persist_change(const std::vector<Record*>& changed, const std::vector<Record*>& shown,
                      const Record* focus, std::vector<std::string_view> statuses,
                      std::function<void()> after_save);

  ControllerContext c_;
  std::function<void()> regenerate_;
};

}  // namespace sonvale
