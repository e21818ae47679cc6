#pragma once
// Installing FFmpeg (for ffplay) through the system's package manager in the background, and
// the check before playback. The questions, boxes, status line and progress popup belong to the
// window: it hands them in as hooks, so the whole flow runs the same in tests.

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "platform/platform.h"

namespace sonvale {

inline constexpr int AUDIO_INSTALL_TIME_LIMIT_MS = 900000;
inline constexpr int INSTALL_STATUS_TAIL = 1200;
inline constexpr int INSTALL_BOX_TAIL = 3000;

struct AudioInstallResult {
  bool success = false;
  QString output;  // standard output and error together, or the error's text
};

// Runs the command in `working_directory` with output and error captured together. Exit status
// 0 is success; a start failure or the time limit is a failure whose output is the error's text
// (the process is killed at the limit). When `abandon` turns on (the application is closing)
// the wait ends and the package manager is left to run to its own end. Blocks: call on a
// worker thread.
AudioInstallResult run_audio_install(const platform::InstallCommand& command,
                                     const QString& working_directory,
                                     int time_limit_ms = AUDIO_INSTALL_TIME_LIMIT_MS,
                                     const std::atomic_bool* abandon = nullptr);

// The last `count` characters of `output`.
QString output_tail(const QString& output, int count);

// What the window shows when an installation has finished.
struct AudioInstallReport {
  QString status_text;
  QString box_text;  // in a box titled "Sonvale"
  bool box_is_error = false;
  bool run_action = false;  // only after a success that made ffplay findable
};
AudioInstallReport audio_install_report(const AudioInstallResult& result, bool ffplay_found,
                                        const QString& lang);

// The window's side of the flow. Every hook is called on the event loop.
struct AudioDependencyHooks {
  std::function<QString()> language;
  std::function<bool(const QString& title, const QString& text)> ask_yes_no;
  std::function<void(const QString& title, const QString& text)> show_info;
  std::function<void(const QString& title, const QString& text)> show_error;
  std::function<void(const QString& text)> set_status;
  std::function<void(const QString& message)> show_progress;  // opens the progress popup
  std::function<void()> close_progress;
};

// ensure_audio_dependency, check_audio_dependency and install_audio_dependency of the window,
// with the installation on a worker thread. Lives on the event loop.
class AudioDependencyInstaller : public QObject {
  Q_OBJECT

 public:
  explicit AudioDependencyInstaller(AudioDependencyHooks hooks, QObject* parent = nullptr);
  ~AudioDependencyInstaller() override;

  // True when ffplay is present; otherwise asks, installs on yes, and answers false.
  bool ensure_audio_dependency(std::function<void()> after_install = {});
  // The Tools menu command.
  void check_audio_dependency();
  // Starts the installation; while one runs, a second request is ignored.
  void install_audio_dependency(std::function<void()> after_install = {});
  bool is_installing() const { return installing_; }

  // Test seams.
  void set_ffplay_locator(std::function<QString()> locator) { locate_ffplay_ = std::move(locator); }
  void set_command_resolver(std::function<platform::InstallCommand()> resolver) {
    resolve_command_ = std::move(resolver);
  }
  void set_time_limit_ms(int ms) { time_limit_ms_ = ms; }

 signals:
  void install_finished(bool success);

 private:
  void finish(const AudioInstallResult& result, const std::function<void()>& after_install);
  QString lang() const;

  AudioDependencyHooks hooks_;
  std::function<QString()> locate_ffplay_;
  std::function<platform::InstallCommand()> resolve_command_;
  int time_limit_ms_ = AUDIO_INSTALL_TIME_LIMIT_MS;
  bool installing_ = false;
  std::shared_ptr<std::atomic_bool> abandon_ = std::make_shared<std::atomic_bool>(false);
};

}  // namespace sonvale
