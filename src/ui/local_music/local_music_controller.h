#pragma once
// The local music subsystem's controller: opens scan windows, runs the import (preview, copy
// on a worker with a progress popup, the catalog write as a job of the queue, the generator
// run, the licence-review view) and exports the scan logs. Every scan still running is
// cancelled when the main window goes.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/local_music/local_import.h"
#include "core/local_music/scan_log.h"
#include "ui/ui_shell/controller_context.h"

namespace sonvale {

class Dialogs;
class ImportPreviewDialog;
class LocalMusicScanWindow;
class SettingsStore;

// What the import needs of the main window beyond the controller context.
class LocalMusicHost {
 public:
  virtual ~LocalMusicHost() = default;
  // Reads the catalog file again into the table.
  virtual void reload_catalog() = 0;
  // Runs the generator with "--reuse-json" "--verbose"; `done` gets whether it succeeded.
  virtual void run_generator(std::function<void(bool success)> done) = 0;
  // Puts `text` into the main filter field without filtering yet.
  virtual void set_filter_text(const QString& text) = 0;
  // Shows the columns of a column profile; false when it does not exist.
  virtual bool apply_column_profile(const QString& key) = 0;
};

class LocalMusicController : public QObject {
  Q_OBJECT
 public:
  LocalMusicController(const ControllerContext& context, std::unique_ptr<LocalMusicHost> host);
  ~LocalMusicController() override;

  QString lang() const;
  Dialogs& dialogs() { return c_.dialogs; }
  SettingsStore& settings();

  // The menu commands.
  LocalMusicScanWindow* show_local_music_scan();
  void export_scan_logs();

  // From a scan window: preview `paths`, let the person tick, import what they accepted.
  void import_selection(LocalMusicScanWindow* window, const QStringList& paths);
  // The preview for `paths` over `owner`; `done` gets the accepted paths (none for Close).
  void confirm_import_preview(QWidget* owner, const QStringList& paths,
                              std::function<void(const QStringList& accepted)> done);
  // Copies on a worker, then appends in a job of the queue; `done` gets the counts (nothing
  // on failure, which has been shown).
  void import_local_music(QWidget* owner, QStringList paths,
                          std::function<void(std::optional<ImportCounts>)> done = {});
  void activate_local_license_review_filter();

  void write_scan_log(const ScanLogEntry& entry);
  void cancel_all_scans();

  const std::vector<QPointer<LocalMusicScanWindow>>& scan_windows() const { return windows_; }
  ImportPreviewDialog* open_preview() const;

 signals:
  // An import or export ended: everything it shows has been shown.
  void import_finished();
  void export_finished();

 private:
  void append_imports(QWidget* owner, std::shared_ptr<PreparedImport> prepared,
                      std::function<void(std::optional<ImportCounts>)> done);
  void import_failed(QWidget* owner, const QString& error,
                     const std::function<void(std::optional<ImportCounts>)>& done);
  void apply_child_icon(QWidget* window) const;

  ControllerContext c_;
  std::unique_ptr<LocalMusicHost> host_;
  std::vector<QPointer<LocalMusicScanWindow>> windows_;
  QPointer<ImportPreviewDialog> preview_;
};

}  // namespace sonvale
