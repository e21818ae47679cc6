#pragma once
// The statistics commands: a statistics window for all, the visible or the selected records.
// Each window remembers which tracks it shows by identity and builds its report again when
// the catalog is reloaded, so no window reads records of a catalog that is gone.

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/table/table_view.h"
#include "ui/ui_shell/controller_context.h"

namespace sonvale {

class StatsWindow;
struct StatsReport;

class StatisticsController : public QObject {
  Q_OBJECT
 public:
  explicit StatisticsController(const ControllerContext& context);
  ~StatisticsController() override;

  // "all" (also any unknown scope), "visible" or "selected"; "selected" without a selection
  // takes the visible records and says so. With no records nothing opens: null.
  StatsWindow* show_stats(const QString& scope = QStringLiteral("all"));

  std::vector<StatsWindow*> open_windows() const;

 private:
  // The tracks of one window: every record, or those sharing an identity alias with the ones
  // it was opened for (a new local path changes one alias, not all).
  struct Scope {
    bool all = true;
    std::unordered_set<std::string> identities;
  };
  std::vector<Record*> records_in(const Scope& scope) const;
  StatsReport build_report(const std::vector<Record*>& records, const QString& lang) const;
  TableContext table_context(const QString& lang) const;

  ControllerContext c_;
  std::vector<QPointer<StatsWindow>> windows_;
};

}  // namespace sonvale
