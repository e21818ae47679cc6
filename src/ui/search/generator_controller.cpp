/*
 * Starts generator runs and shows the generated HTML page. A run request goes through submit(),
 * which finds the program and, where needed, a Python interpreter, and then hands the complete
 * request to the runner. If a check fails, an error box is shown and the done callback hears false
 * before the call returns; an accepted run reports later, from the event loop. The HTML page goes
 * to an app-mode browser first, and to the default browser if there is none or it fails early.
 */
#include "ui/search/generator_controller.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

#include "core/foundation/build_constants.h"
#include "core/foundation/paths.h"
#include "core/search/generator_command.h"
#include "core/session/command_registry.h"
#include "core/session/session.h"
#include "platform/platform.h"
#include "ui/ui_shell/dialogs.h"

namespace sonvale {

// c_ is declared before runner_, so the session and dialogs passed to the runner are already set.
// The runner is a QObject child of this controller and is deleted with it.
GeneratorController::GeneratorController(const ControllerContext& context,
                                         GeneratorRunner::Reload reload)
    : QObject(nullptr),
      c_(context),
      runner_(new GeneratorRunner(c_.session, c_.dialogs, std::move(reload), this)) {
  c_.commands.define(CommandId::run_builder_refresh, [this] { regenerate(); });
  c_.commands.define(CommandId::open_html_window, [this] { open_html_window(); });
}

void GeneratorController::run_builder(const QStringList& args, BuilderLog log_callback,
                                      BuilderDone done_callback,
                                      std::optional<double> timeout_seconds) {
  submit(args, {}, std::move(log_callback), std::move(done_callback), timeout_seconds);
}

void GeneratorController::run_builder_prepared(GeneratorRunner::PrepareArgs prepare,
                                               BuilderLog log_callback, BuilderDone done_callback,
                                               std::optional<double> timeout_seconds,
                                               std::function<double()> time_limit_at_start) {
  submit({}, std::move(prepare), std::move(log_callback), std::move(done_callback), timeout_seconds,
         std::move(time_limit_at_start));
}

// Callers pass either finished `args` or a `prepare` function with empty `args`; in the second
// case the runner appends the prepared arguments to the command when the run starts.
void GeneratorController::submit(QStringList args, GeneratorRunner::PrepareArgs prepare,
                                 BuilderLog log_callback, BuilderDone done_callback,
                                 std::optional<double> timeout_seconds,
                                 std::function<double()> time_limit_at_start) {
  const auto at = paths();
  const GeneratorProgram program = resolve_generator(*at);
  if (!program.found()) {
    c_.dialogs.show_error(APP_NAME, generator_missing_message(program.missing_path));
    if (done_callback) done_callback(false);
    return;
  }
  // Stays empty for a program that runs without an interpreter.
  QString interpreter;
  if (program.needs_interpreter) {
    interpreter = find_python();
    if (interpreter.isEmpty()) {
      c_.dialogs.show_error(APP_NAME, python_missing_message());
      if (done_callback) done_callback(false);
      return;
    }
  }
  c_.session.set_status(c_.session.t("builder_running"));
  // The braces fill GeneratorRunner::Request by position, so their order must match the order of
  // its fields.
  runner_->submit({generator_command(program, interpreter, args), at->ROOT, std::move(log_callback),
                   std::move(done_callback), timeout_seconds, std::move(prepare),
                   std::move(time_limit_at_start)});
}

// Without callbacks or a time limit this is a plain run, so the runner drops it if an identical
// one is already waiting. One that is merely in progress does not count, because it may have read
// the catalog before the latest change.
void GeneratorController::regenerate() { run_builder(regenerate_builder_args()); }

// A run counts as running until its reload is over, but no longer inside its own done callback:
// the runner clears it just before that call.
bool GeneratorController::builder_busy() const {
  return runner_->running() || runner_->waiting() > 0;
}

namespace {

// A browser that cannot show the page (a broken profile, no display) ends within this time.
constexpr int kBrowserEarlyExitMs = 3000;

}  // namespace

// An app-mode window where a suitable browser exists, else the default browser.
void GeneratorController::open_html_window() {
  const auto at = paths();
  if (!QFileInfo::exists(at->HTML_PATH)) {
    c_.dialogs.show_error(QStringLiteral("HTML"),
                          QStringLiteral("HTML nicht gefunden:\n") + at->HTML_PATH);
    return;
  }
  const QString url = file_url(at->HTML_PATH);
  const QString browser = platform::find_app_mode_browser();
  if (browser.isEmpty()) {
    open_html_in_default_app(url, {});
    return;
  }
  // Not detached, so that an exit with an error right after the start is seen. The process is
  // never ended by the program: it is deleted only once it has finished by itself.
  auto* process = new QProcess;
  process->setProgram(browser);
  // Option and URL form one list entry, which QProcess passes on as a single argument.
  process->setArguments({QStringLiteral("--app=") + url});
  process->setWorkingDirectory(at->ROOT);
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  // The time counts from before start(). An exit with code 1 after 500 ms leads to the fallback;
  // the same exit after 4 seconds is taken as the end of normal use.
  const QDeadlineTimer early(kBrowserEarlyExitMs);
  // The process has no parent and may outlive this controller; the fallback then does nothing.
  const QPointer<GeneratorController> self(this);
  auto fall_back = [self, url](const QString& reason) {
    if (self) self->open_html_in_default_app(url, reason);
  };
  // The process itself is the context object, so its cleanup still works after the controller is
  // gone.
  connect(process, &QProcess::finished, process,
          [process, early, fall_back](int code, QProcess::ExitStatus status) {
            process->deleteLater();
            // A quick exit without error handed the page to a browser that was running already.
            if (early.hasExpired() || (status == QProcess::NormalExit && code == 0)) return;
            fall_back(status == QProcess::CrashExit ? process->errorString()
                                                    : QStringLiteral("exit code %1").arg(code));
          });
  // A process that failed to start emits no finished(), so it is deleted here. Other errors, such
  // as a crash, are left to the handler above, which keeps the fallback from running twice.
  connect(process, &QProcess::errorOccurred, process,
          [process, fall_back](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart) return;
            process->deleteLater();
            fall_back(process->errorString());
          });
  // Set before start(), which may report a failure while it is still running; the fallback's
  // message then stays as the last one.
  c_.session.set_status(QStringLiteral("HTML-Fenster geöffnet: ") + url);
  process->start();
}

// The default browser; `reason` says why the app-mode window did not serve, if it was tried.
void GeneratorController::open_html_in_default_app(const QString& url, const QString& reason) {
  Session& s = c_.session;
  if (!platform::open_url(url)) {
    // A page that cannot be opened at all is reported in the status line only, without an error
    // box.
    s.set_status(text_filled(s.lang(), "html_open_failed", {{"url", url}}));
    return;
  }
  if (reason.isEmpty())
    s.set_status(QStringLiteral("HTML in Standard-App geöffnet: ") + url);
  else
    s.set_status(
        text_filled(s.lang(), "html_window_browser_failed", {{"reason", reason}, {"url", url}}));
}

}  // namespace sonvale
