/*
 * Checks for ffplay and, if the user agrees, runs the platform's install command on a worker
 * thread. The installer object stays on the event loop: it asks through the hooks, starts the
 * worker and receives the result through a future watcher, then updates the window in finish. The
 * worker gets copies of what it needs and shares only the abandon flag, which the destructor turns
 * on. run_audio_install polls that flag and the time limit while it collects output.
 */
#include "core/playback/audio_dependency.h"

#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QProcess>
#include <QtConcurrent>
#include <memory>

#include "core/foundation/paths.h"
#include "core/foundation/texts.h"
#include "core/playback/ffplay_processes.h"

namespace sonvale {

namespace {

QString command_text(const platform::InstallCommand& command) {
  // Joined without quoting, so the text is for messages and not for running.
  return (QStringList{command.program} + command.arguments).join(QLatin1Char(' '));
}

QString app_title() { return QStringLiteral("Sonvale"); }

constexpr int POLL_MS = 200;

}  // namespace

AudioInstallResult run_audio_install(const platform::InstallCommand& command,
                                     const QString& working_directory, int time_limit_ms,
                                     const std::atomic_bool* abandon) {
  auto process = std::make_unique<QProcess>();
  if (!working_directory.isEmpty()) process->setWorkingDirectory(working_directory);
  process->setProcessChannelMode(QProcess::MergedChannels);
  // A command that asks for input reads end of file at once instead of waiting for an answer
  // nobody can give.
  process->setStandardInputFile(QProcess::nullDevice());
  platform::hide_console_window(*process);
  process->start(command.program, command.arguments);
  if (!process->waitForStarted(30000)) {
    const QString reason = process->errorString();
    process->kill();
    process->waitForFinished(2000);
    return {false, reason};
  }
  // The limit counts from here, after the start, which has its own wait of up to 30 seconds.
  const QDeadlineTimer deadline(time_limit_ms);
  QByteArray output;
  // Waiting in short steps lets the loop collect output and notice the abandon flag or the
  // deadline within about POLL_MS.
  while (!process->waitForFinished(POLL_MS)) {
    output += process->readAll();
    if (abandon != nullptr && abandon->load()) {
      // A package manager cut off halfway can leave the system's packages broken: let it
      // finish on its own (the object is left behind on purpose, so nothing kills it).
      process.release();
      return {false, QStringLiteral("abandoned")};
    }
    if (deadline.hasExpired()) {
      process->kill();
      process->waitForFinished(5000);
      // The limit is shown in seconds: 900000 ms appears as 900.
      return {false, QStringLiteral("Command '%1' timed out after %2 seconds")
                         .arg(command_text(command))
                         .arg(time_limit_ms / 1000.0)};
    }
  }
  // Collects what arrived after the last step of the loop.
  output += process->readAll();
  // The exit code means nothing after a crash, so the exit status must be normal as well.
  const bool success = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
  return {success, QString::fromLocal8Bit(output)};
}

QString output_tail(const QString& output, int count) {
  return output.size() <= count ? output : output.right(count);
}

// Both failure texts use the same message and differ only in how much of the output's end they
// carry. On success the output is not shown, and the follow-up action depends on ffplay being
// found.
AudioInstallReport audio_install_report(const AudioInstallResult& result, bool ffplay_found,
                                        const QString& lang) {
  AudioInstallReport report;
  if (result.success) {
    report.status_text = text(lang, "ffmpeg_installed");
    report.box_text = report.status_text;
    report.run_action = ffplay_found;
    return report;
  }
  report.status_text = text_filled(lang, "ffmpeg_install_failed",
                                   {{"error", output_tail(result.output, INSTALL_STATUS_TAIL)}});
  report.box_text = text_filled(lang, "ffmpeg_install_failed",
                                {{"error", output_tail(result.output, INSTALL_BOX_TAIL)}});
  report.box_is_error = true;
  return report;
}

AudioDependencyInstaller::AudioDependencyInstaller(AudioDependencyHooks hooks, QObject* parent)
    : QObject(parent),
      hooks_(std::move(hooks)),
      locate_ffplay_(find_ffplay),
      resolve_command_(platform::ffmpeg_install_command) {}

// The worker holds its own share of the flag, so it can still read it after this object is gone.
AudioDependencyInstaller::~AudioDependencyInstaller() { abandon_->store(true); }

QString AudioDependencyInstaller::lang() const {
  return hooks_.language ? hooks_.language() : QStringLiteral("en");
}

// The answer is false even after a yes, since the installation has only been started. The caller
// leaves its playback to `after_install` instead of waiting.
bool AudioDependencyInstaller::ensure_audio_dependency(std::function<void()> after_install) {
  if (!locate_ffplay_().isEmpty()) return true;
  const QString language = lang();
  if (hooks_.ask_yes_no(text(language, "ffplay_missing_title"), text(language, "ffplay_missing"))) {
    install_audio_dependency(std::move(after_install));
  }
  return false;
}

void AudioDependencyInstaller::check_audio_dependency() {
  if (!locate_ffplay_().isEmpty()) {
    hooks_.show_info(app_title(), text(lang(), "ffmpeg_installed"));
    return;
  }
  ensure_audio_dependency();
}

void AudioDependencyInstaller::install_audio_dependency(std::function<void()> after_install) {
  // The `after_install` of an ignored request is dropped with it.
  if (installing_) return;
  const platform::InstallCommand command = resolve_command_();
  const QString language = lang();
  // Leaves before installing_ is set, so a later attempt can look for an installer again.
  if (command.empty()) {
    hooks_.show_error(app_title(), text(language, "installer_missing"));
    return;
  }
  installing_ = true;
  hooks_.show_progress(text(language, "ffmpeg_installing"));
  hooks_.set_status(text(language, "ffmpeg_installing"));
  // Copied into locals so that the worker's lambda captures values and not `this`, which may be
  // destroyed while it runs.
  const QString root = paths()->ROOT;
  const int limit = time_limit_ms_;
  const std::shared_ptr<std::atomic_bool> abandon = abandon_;
  // The watcher dies with this object, so a late finish after the window is gone is dropped.
  auto* watcher = new QFutureWatcher<AudioInstallResult>(this);
  // Connected before setFuture, so that even a very quick finish is not missed.
  connect(watcher, &QFutureWatcher<AudioInstallResult>::finished, this,
          [this, watcher, after_install = std::move(after_install)] {
            // Deletion is deferred because the watcher is still emitting this signal and its
            // result is read next.
            watcher->deleteLater();
            finish(watcher->result(), after_install);
          });
  watcher->setFuture(QtConcurrent::run([command, root, limit, abandon] {
    return run_audio_install(command, root, limit, abandon.get());
  }));
}

void AudioDependencyInstaller::finish(const AudioInstallResult& result,
                                      const std::function<void()>& after_install) {
  // Cleared first, so code reached from the hooks, the signal or the follow-up action can start
  // another installation.
  installing_ = false;
  hooks_.close_progress();
  const AudioInstallReport report =
      audio_install_report(result, !locate_ffplay_().isEmpty(), lang());
  hooks_.set_status(report.status_text);
  if (report.box_is_error) {
    hooks_.show_error(app_title(), report.box_text);
  } else {
    hooks_.show_info(app_title(), report.box_text);
  }
  emit install_finished(result.success);
  // Comes last, after the popup is closed, the outcome shown and the signal's direct listeners
  // told.
  if (report.run_action && after_install) after_install();
}

}  // namespace sonvale
