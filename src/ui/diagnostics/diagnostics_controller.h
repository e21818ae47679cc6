#pragma once
// The update check, the about box and the diagnostics commands: start diagnostics, the
// installation self-test, the error package, release health and the code-signing facts.
// Everything that waits on the network or the disk runs on a worker; the event loop only
// shows what came back.

#include "core/diagnostics/version_file.h"
#include "ui/diagnostics/about_box.h"
#include "ui/diagnostics/release_health_window.h"
#include "ui_shell/controller_context.h"
#include "ui_shell/result_table_window.h"

#include <QObject>
#include <QPointer>

namespace sonvale {

class DiagnosticsController : public QObject {
  Q_OBJECT
 public:
  explicit DiagnosticsController(const ControllerContext& context);

  void check_for_updates(bool manual);
  void check_for_updates_on_start() { check_for_updates(false); }
  void handle_update_result(const Result<VersionFile>& data, bool manual);
  void open_website();
  void show_about();

  void show_start_diagnostics();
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
  void show_rows(const QString& title, std::vector<ResultColumn> columns, std::vector<QStringList> rows);

  ControllerContext c_;
  QPointer<ReleaseHealthWindow> release_health_;
  QPointer<AboutBox> about_;
};

}  // namespace sonvale
