// The window's side of generator runs: the checks before a run, and the HTML window.
#include "ui_shell/music_library_app.h"

#include "foundation/build_constants.h"
#include "foundation/paths.h"
#include "platform/platform.h"
#include "search/generator_command.h"
#include "search/generator_runner.h"

#include <QFileInfo>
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

// An app-mode window where a suitable browser exists, else the default browser.
void MusicLibraryApp::open_html_window() {
  const auto at = paths();
  if (!QFileInfo::exists(at->HTML_PATH)) {
    dialogs().show_error(QStringLiteral("HTML"), QStringLiteral("HTML nicht gefunden:\n") + at->HTML_PATH);
    return;
  }
  const QString url = file_url(at->HTML_PATH);
  const QString browser = platform::find_app_mode_browser();
  if (!browser.isEmpty() && QProcess::startDetached(browser, {QStringLiteral("--app=") + url}, at->ROOT)) {
    set_status(QStringLiteral("HTML-Fenster geöffnet: ") + url);
    return;
  }
  platform::open_url(url);
  set_status(QStringLiteral("HTML in Standard-App geöffnet: ") + url);
}

}  // namespace sonvale
