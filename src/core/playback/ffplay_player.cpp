/*
 * Plays a file by starting ffplay at an offset and deriving the position from the clock time since
 * that start. Playing, seeking while running and changing the volume while running share one
 * routine, which ends the old process before creating the next. Pausing stores the computed
 * position and ends the process, so resuming is a fresh start from there. The process pointer has
 * a meaning after exit too: it is null once the engine has ended the process, while an exited
 * process still held marks the end of the track.
 */
#include "core/playback/ffplay_player.h"

#include <QDir>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "core/foundation/paths.h"
#include "platform/platform.h"

namespace sonvale {

namespace {

// Applies to the polite request and again after a kill, so ending a process can block for up to 3
// seconds.
constexpr int TERMINATE_GRACE_MS = 1500;
// Bounded wait for the exec itself, so that a refusal reaches the caller synchronously.
constexpr int START_CONFIRM_MS = 1500;

double steady_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void default_starter(QProcess& process, const QString& program, const QStringList& arguments) {
  process.start(program, arguments);
}

}  // namespace

void FfplayControls::play() { player_.play(); }
void FfplayControls::pause() { player_.pause(); }
void FfplayControls::stop() { player_.stop(); }
double FfplayControls::currentPosition() const { return player_.current_position(); }
void FfplayControls::setCurrentPosition(double seconds) { player_.seek(seconds); }

double FfplayMedia::duration() const { return player_.duration(); }

void FfplaySettings::setVolume(double value) {
  if (!std::isfinite(value)) return;
  // Limiting comes before the cast, so the value fits an int: 79.9 gives 79 and 150 gives 100.
  volume_ = int(std::trunc(std::clamp(value, 0.0, 100.0)));
  // The volume is a command-line argument, so without a running process it simply waits for the
  // next start.
  if (player_.is_running() && !player_.is_paused()) player_.restart_at_current_position();
}

FfplayAudioPlayer::FfplayAudioPlayer(QObject* parent)
    : QObject(parent),
      starter_(default_starter),
      locate_ffplay_(find_ffplay),
      clock_(steady_seconds) {}

FfplayAudioPlayer::~FfplayAudioPlayer() { end_process(); }

void FfplayAudioPlayer::set_process_starter(ProcessStarter starter) {
  starter_ = std::move(starter);
}
void FfplayAudioPlayer::set_ffplay_locator(std::function<QString()> locator) {
  locate_ffplay_ = std::move(locator);
}
void FfplayAudioPlayer::set_clock(std::function<double()> clock) { clock_ = std::move(clock); }

double FfplayAudioPlayer::now() const { return clock_(); }

double FfplayAudioPlayer::bounded(double seconds) const {
  // NaN needs its own test because it would fail both range comparisons.
  if (std::isnan(seconds) || seconds < 0.0) return 0.0;
  if (duration_ > 0.0 && seconds > duration_) return duration_;
  return seconds;
}

void FfplayAudioPlayer::open(const QString& path) {
  stop();
  path_ = path;
  url_ = path;
  has_path_ = true;
  // The hint is read only here; changing it later has no effect until the next open.
  duration_ = duration_hint > 0.0 ? duration_hint : 0.0;
}

void FfplayAudioPlayer::close() {
  stop();
  path_.clear();
  url_.clear();
  has_path_ = false;
}

void FfplayAudioPlayer::play() {
  if (!has_path_ || is_running()) return;
  start_process(base_position_);
}

void FfplayAudioPlayer::pause() {
  if (is_running()) {
    // Must be read before the process ends, as the elapsed time counts only while it runs. With
    // base 30, start time 100 and clock 112.5 this stores 42.5.
    base_position_ = current_position();
    end_process();
  }
  is_paused_ = true;
}

void FfplayAudioPlayer::stop() {
  end_process();
  base_position_ = 0.0;
  start_time_ = 0.0;
  is_paused_ = false;
}

void FfplayAudioPlayer::seek(double seconds) {
  base_position_ = bounded(seconds);
  if (is_running()) start_process(base_position_);
}

void FfplayAudioPlayer::restart_at_current_position() {
  if (is_running()) start_process(current_position());
}

bool FfplayAudioPlayer::is_running() const {
  return process_ != nullptr && process_->state() != QProcess::NotRunning;
}

double FfplayAudioPlayer::current_position() const {
  if (is_running()) return bounded(base_position_ + std::max(0.0, now() - start_time_));
  // A process still known here exited by itself: the engine forgets the ones it ends.
  if (process_ != nullptr && duration_ > 0.0 && !is_paused_) return duration_;
  return bounded(base_position_);
}

PlayerState FfplayAudioPlayer::state() const {
  if (!has_path_) return PlayerState::Empty;
  if (is_running()) return PlayerState::Playing;
  // Tested before the exited process, because pausing after the track has run out leaves that
  // process in place.
  if (is_paused_) return PlayerState::Paused;
  if (process_ != nullptr) return PlayerState::Ended;
  return PlayerState::Stopped;
}

void FfplayAudioPlayer::start_process(double position) {
  const QString ffplay = locate_ffplay_();
  // Thrown before the old process is ended, so a missing ffplay leaves current playback untouched.
  if (ffplay.isEmpty()) throw AudioError(ffplay_missing_message().toStdString());
  if (!has_path_) return;
  end_process();
  const double start = bounded(position);
  const QStringList arguments = ffplay_arguments(settings.volume(), start, path_);

  auto* process = new QProcess(this);
  const QString root = paths()->ROOT;
  if (!root.isEmpty() && QDir(root).exists()) process->setWorkingDirectory(root);
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  platform::hide_console_window(*process);
  connect(process, &QProcess::finished, this, [this, process] {
    // The pointer is assigned only after a confirmed start and cleared before a deliberate end, so
    // neither a failed start nor a restart reports the end of the track.
    if (process == process_) emit ended();
  });
  starter_(*process, ffplay, arguments);
  // A wait that merely runs out of time is accepted as a start; only an outright refusal throws.
  if (!process->waitForStarted(START_CONFIRM_MS) && process->error() == QProcess::FailedToStart) {
    const QString reason = process->errorString();
    delete process;
    throw ProcessStartError(reason.toStdString());
  }
  register_ffplay_process(process);
  process_ = process;
  base_position_ = start;
  // Taken after the wait above so that launch time does not count as played time.
  start_time_ = now();
  is_paused_ = false;
  emit process_started(QStringList{ffplay} + arguments);
}

void FfplayAudioPlayer::end_process() {
  QProcess* process = std::exchange(process_, nullptr);
  if (process == nullptr) return;
  // Cuts only the engine's connection; the process list's own finished handler has the process as
  // its receiver and stays active.
  process->disconnect(this);
  if (process->state() != QProcess::NotRunning) {
    platform::ask_process_to_end(*process);
    if (!process->waitForFinished(TERMINATE_GRACE_MS)) {
      process->kill();
      process->waitForFinished(TERMINATE_GRACE_MS);
    }
  }
  // A slot on ended() may open the next track while this process is still emitting finished, so it
  // cannot be deleted directly.
  process->deleteLater();
}

}  // namespace sonvale
