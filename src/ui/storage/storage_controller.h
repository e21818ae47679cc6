#pragma once
// The storage commands: compression (profile, hardware report, the five commands, preview,
// confirmation, progress and report), catalog repair with the download of originals, and the
// database size and cache clean-up. Disk, process and network work runs on workers; each
// operation takes the working folder's paths when it starts and uses only those.

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/catalog/catalog_store.h"
#include "core/foundation/paths.h"
#include "core/storage/catalog_repair.h"
#include "core/storage/compression_attempts.h"
#include "core/storage/storage_size.h"
#include "ui/ui_shell/controller_context.h"

namespace sonvale {

class GeneratorController;
class ProgressPopup;
class StorageTableWindow;
class CompressionProfileDialog;
class DatabaseSizeWindow;

class StorageController : public QObject {
  Q_OBJECT
 public:
  // Reads the catalog again (on a worker) and then calls its argument.
  using Reload = std::function<void(std::function<void()> then)>;
  StorageController(const ControllerContext& context, GeneratorController& generator,
                    Reload reload);
  // Work still running is asked to stop: no further track starts, a running encode ends.
  ~StorageController() override;

  // ---- compression commands ----
  QString compression_profile_label(std::optional<std::string> key = {}) const;
  std::string compression_profile_key() const;  // the chosen compression profile
  void choose_compression_profile();
  void show_gpu_compression_info();
  void compress_selected_records();
  void recompress_selected_from_original();
  void compress_over_mb();
  void compress_largest();
  void compress_until_size();

  // Picks the candidates among `records` (on a worker) and opens the preview. `narrow` cuts the
  // candidate list (largest first) down to what the command asked for.
  using Narrow = std::function<void(std::vector<CompressionCandidate>&)>;
  void start_compression(const std::vector<const Record*>& records,
                         std::optional<double> target_tracks_mb = {}, bool force = false,
                         Narrow narrow = {});
  void start_compression_confirmed(std::vector<std::string> keys,
                                   std::optional<double> target_tracks_mb, bool force);
  bool compression_running() const { return compression_running_; }

  // ---- repair ----
  void repair_catalog();
  bool repair_open() const;

  // ---- storage size ----
  void show_database_size();
  void clean_music_cache();

  // A reason while work holding the present working folder is open, else empty.
  QString folder_change_blocker() const;

  // The windows last opened (for tests and the shell).
  QPointer<CompressionProfileDialog> profile_dialog;
  QPointer<StorageTableWindow> preview_window;
  QPointer<StorageTableWindow> repair_window;
  QPointer<DatabaseSizeWindow> size_window;
  QPointer<ProgressPopup> progress_popup;

 signals:
  // Each command's end, for waiting in tests.
  void compression_finished();
  void recompress_downloads_finished();
  void repair_window_opened();
  void repair_finished();
  void preview_opened();
  void hardware_report_shown();
  void database_size_shown();
  void cache_cleanup_finished();

 private:
  struct RepairState;

  void show_compression_preview(std::vector<CompressionCandidate> candidates,
                                std::shared_ptr<json::Document> copies,
                                std::optional<double> target_tracks_mb, bool force);
  bool refuse_if_compressing();
  void finish_compression(const QString& error, int changed, int skipped, int failed, double saved);
  void execute_catalog_repair(std::shared_ptr<RepairState> state);
  void ask_repair_downloads(std::shared_ptr<RepairState> state);
  void finish_catalog_repair(std::shared_ptr<RepairState> state);
  void rerun_generator();
  void close_popup();
  QString t(std::string_view key) const;
  void adopt_window_icon(QWidget* window) const;
  ProgressPopup* show_progress_popup(const QString& message);

  ControllerContext c_;
  GeneratorController& generator_;
  Reload reload_;
  std::shared_ptr<std::atomic_bool> cancel_ = std::make_shared<std::atomic_bool>(false);
  bool compression_running_ = false;  // a run or the downloads of a recompress
  bool repair_running_ = false;
  bool cleanup_running_ = false;
};

}  // namespace sonvale
