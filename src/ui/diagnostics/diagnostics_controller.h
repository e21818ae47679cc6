#pragma once
// The update check, the about box and the diagnostics commands: start diagnostics, the GUI
// regression test, the installation self-test, the error package, release health and the
// code-signing facts.
// Everything that waits on the network or the disk runs on a worker; the event loop only
// shows what came back.

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "core/diagnostics/gui_regression.h"
#include "core/diagnostics/version_file.h"
#include "ui/diagnostics/about_box.h"
#include "ui/diagnostics/release_health_window.h"
#include "ui/ui_shell/controller_context.h"
#include "ui/ui_shell/result_table_window.h"

namespace sonvale {

// What the GUI regression test needs of the main window besides the context; a missing one
// makes its check fail with the reason.
struct RegressionHooks {
  std::function<void()> save_column_state;  // the table's column state into the settings
  std::function<qsizetype()>
      rebuild_search_index;  // runtime fields and search index anew; its size
};

class DiagnosticsController : public QObject {
  Q_OBJECT
 public:
  explicit DiagnosticsController(const ControllerContext& context, RegressionHooks hooks = {});
  ~DiagnosticsController() override;

  void check_for_updates(bool manual);
  void check_for_updates_on_start() { check_for_updates(false); }
  void handle_update_result(const Result<VersionFile>& data, bool manual);
  void open_website();
  void show_about();

  void show_start_diagnostics();
  void show_gui_regression_test();
  void show_release_self_test();
  void create_error_package();
  void show_release_health();
  void show_code_signing_setup();

  // The windows last opened (tests look at them).
  ReleaseHealthWindow* release_health_window() const { return release_health_; }
  AboutBox* about_box() const { return about_; }

 signals:
  // A background piece of a command has shown its result (tests wait for it).
  void finished_showing();

 private:
  QString t(std::string_view key) const;
  void show_rows(const QString& title, std::vector<ResultColumn> columns,
                 std::vector<QStringList> rows);

  // The column state written to the settings file now (check 2 reads the file anew).
  Result<void> save_columns_now();
  void finish_gui_regression_test(std::vector<RegressionRow> rows);

  ControllerContext c_;
  RegressionHooks hooks_;
  // Set when the controller goes: a catalog-recovery search on a worker stops early.
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  QPointer<ReleaseHealthWindow> release_health_;
  QPointer<AboutBox> about_;
};

}  // namespace sonvale
