/*
 * Declares a window that holds one scan at a time and can run several in turn. The public methods
 * follow a scan's life: the form gives the roots, start() launches the worker, the worker's
 * results come back through three update methods, and import_selection() passes the files to the
 * controller. State other than the shared control and mailbox belongs to the GUI thread.
 */
#pragma once
// LocalMusicScanWindow: the choice of scope, the background walk with pause and cancel, and
// the live list of the music files found.

#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

#include "core/local_music/scan_walk.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;

namespace sonvale {

class FoundFilesModel;
class LocalMusicController;
class ScanMailbox;

class LocalMusicScanWindow : public QWidget {
  Q_OBJECT
 public:
  LocalMusicScanWindow(LocalMusicController& controller, QWidget* main_window);
  ~LocalMusicScanWindow() override;

  QString selected_scope() const;
  void save_scope();
  void on_scope_changed();
  void refresh_active_roots();
  void choose_folder();
  QStringList roots() const;
  void start();
  void update_progress(const ScanProgress& progress);
  void add_found_paths(std::vector<FoundFile> rows);
  // The roots and options are those the scan began with, so later changes to the form do not alter
  // its log entry.
  void finish_scan(const ScanTotals& totals, const QStringList& roots, const ScanOptions& options);
  QStringList selected_paths() const;
  void import_selection();
  void cancel();
  void toggle_pause();

  bool running() const { return running_; }
  const QStringList& found_paths() const { return found_; }
  // Shared with the worker; the tests look at it.
  std::shared_ptr<ScanControl> control() const { return control_; }

  // Widgets, for the tests.
  QComboBox* scope_combo = nullptr;
  QLineEdit* path_entry = nullptr;
  QPushButton* choose_button = nullptr;
  QCheckBox* recursive_check = nullptr;
  QCheckBox* exclude_system_check = nullptr;
  QLabel* active_roots_label = nullptr;
  QProgressBar* progress_bar = nullptr;
  QLabel* found_label = nullptr;
  QLabel* current_label = nullptr;
  QTableView* found_table = nullptr;
  QPushButton* start_button = nullptr;
  QPushButton* cancel_button = nullptr;
  QPushButton* pause_button = nullptr;
  QPushButton* import_button = nullptr;
  QPushButton* close_button = nullptr;

 signals:
  // Emitted last by finish_scan, and not for a scan ended by closing the window.
  void scan_finished();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void build_ui();
  void set_scope(const QString& key);
  void set_line_and_status(const QString& text);
  void stop_worker();

  LocalMusicController& controller_;
  QString lang_;
  FoundFilesModel* model_ = nullptr;
  // Paths in table order, used when no row is selected and for the log.
  QStringList found_;
  // Null until the first start(), then replaced by each new scan.
  std::shared_ptr<ScanControl> control_;
  std::shared_ptr<ScanMailbox> mailbox_;
  bool running_ = false;
  bool closed_ = false;
  // Monotonic seconds at the start of the current or last scan.
  double started_at_ = 0;
  bool restoring_ = false;  // filling the form from the settings: no saving yet
};

}  // namespace sonvale
