// The window's side of generator runs: the checks before a run, and the HTML window.
#include "ui_shell/music_library_app.h"

#include "foundation/build_constants.h"
#include "foundation/paths.h"
#include "platform/platform.h"
#include "search/generator_command.h"
#include "search/generator_runner.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

namespace sonvale {

void MusicLibraryApp::run_builder(const QStringList& args, BuilderLog log_callback, BuilderDone done_callback,
                                  std::optional<double> timeout_seconds) {
  const auto at = paths();
  const GeneratorProgram program = resolve_generator(*at);
  if (!program.found()) {
    dialogs().show_error(APP_NAME, generator_missing_message(program.missing_path));
    if (done_callback) done_callback(false);
    return;
  }
  QString interpreter;
  if (program.needs_interpreter) {
    interpreter = find_python();
    if (interpreter.isEmpty()) {
      dialogs().show_error(APP_NAME, python_missing_message());
      if (done_callback) done_callback(false);
      return;
    }
  }
  set_status(t("builder_running"));
  if (!generator_runner) generator_runner = new GeneratorRunner(*this);
  generator_runner->submit({generator_command(program, interpreter, args), at->ROOT, std::move(log_callback),
                            std::move(done_callback), timeout_seconds});
}

bool MusicLibraryApp::builder_busy() const {
  return generator_runner && (generator_runner->running() || generator_runner->waiting() > 0);
}

namespace {

// A browser that cannot show the page (a broken profile, no display) ends within this time.
constexpr int kBrowserEarlyExitMs = 3000;

}  // namespace

// An app-mode window where a suitable browser exists, else the default browser.
void MusicLibraryApp::open_html_window() {
  const auto at = paths();
  if (!QFileInfo::exists(at->HTML_PATH)) {
    dialogs().show_error(QStringLiteral("HTML"), QStringLiteral("HTML nicht gefunden:\n") + at->HTML_PATH);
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
  process->setArguments({QStringLiteral("--app=") + url});
  process->setWorkingDirectory(at->ROOT);
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  const QDeadlineTimer early(kBrowserEarlyExitMs);
  const QPointer<MusicLibraryApp> window(this);
  auto fall_back = [window, url](const QString& reason) {
    if (window) window->open_html_in_default_app(url, reason);
  };
  connect(process, &QProcess::finished, process, [process, early, fall_back](int code, QProcess::ExitStatus status) {
    process->deleteLater();
    // A quick exit without error handed the page to a browser that was running already.
    if (early.hasExpired() || (status == QProcess::NormalExit && code == 0)) return;
    fall_back(status == QProcess::CrashExit ? process->errorString() : QStringLiteral("exit code %1").arg(code));
  });
  connect(process, &QProcess::errorOccurred, process, [process, fall_back](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    process->deleteLater();
    fall_back(process->errorString());
  });
  set_status(QStringLiteral("HTML-Fenster geöffnet: ") + url);
  process->start();
}

// The default browser; `reason` says why the app-mode window did not serve, if it was tried.
void MusicLibraryApp::open_html_in_default_app(const QString& url, const QString& reason) {
  if (!platform::open_url(url)) {
    set_status(text_filled(lang, "html_open_failed", {{"url", url}}));
    return;
  }
  if (reason.isEmpty())
    set_status(QStringLiteral("HTML in Standard-App geöffnet: ") + url);
  else
    set_status(text_filled(lang, "html_window_browser_failed", {{"reason", reason}, {"url", url}}));
}

}  // namespace sonvale
