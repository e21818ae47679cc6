#pragma once
// The commands of catalog safety: backups and restore, the manual snapshot, catalog recovery
// with its review window and start-up check, and record deletion. Catalog and cache writes are
// jobs of the job queue; the search of older copies, which may read hundreds of archives, runs
// beside it and only its merge is queued. Every command ends in a message or a status line.

#include <QObject>
#include <QPointer>
#include <vector>

#include "core/safety/recovery.h"
#include "ui/safety/serial_jobs.h"
#include "ui/ui_shell/controller_context.h"

namespace sonvale {

class RecoveryReviewWindow;

class SafetyController : public QObject {
  Q_OBJECT
 public:
  explicit SafetyController(const ControllerContext& context);
  ~SafetyController() override;

  void create_backup();
  void restore_backup();
  void create_manual_snapshot();

  void check_catalog_recovery_sources_on_start();
  void recover_catalog_from_known_sources(bool interactive = true);
  void show_catalog_recovery_review(const RecoveryFinding& finding);
  void finish_catalog_recovery(const RecoveryFinding& finding, RecoveryReviewWindow* window);

  void delete_selected_records_prompt();
  void delete_records(const std::vector<Record*>& selected, bool delete_data);

  RecoveryReviewWindow* review_window() const;

 signals:
  // A command's work has ended and its result has been shown (tests wait for it).
  void command_finished();

 private:
  const QString& lang() const;
  void reload_catalog();
  void rerun_generator();

  ControllerContext c_;
  SerialJobs search_;  // the search of older copies, outside the queue
  QPointer<RecoveryReviewWindow> review_;
  bool recovery_running_ = false;
};

}  // namespace sonvale
