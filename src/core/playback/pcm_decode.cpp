#include "core/playback/pcm_decode.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <algorithm>

#include "platform/platform.h"

namespace sonvale {

namespace {

// Short waits keep the cancel flag and the time limit responsive.
constexpr int POLL_MS = 100;
// ffmpeg writes a few hundred bytes per packet into a pipe; waking for each one costs more
// than the decode. A short pause after a small read lets the pipe (64 KiB) fill up instead.
constexpr qint64 BATCH_BYTES = 16384;
constexpr unsigned long BATCH_PAUSE_MS = 2;

void end_quickly(QProcess& process) {
  process.kill();
  process.waitForFinished(2000);
}

}  // namespace

DecodeOutcome run_pcm_decode(const DecodeRequest& request,
                             const std::function<bool(QByteArray& pending)>& consume) {
  using Status = DecodeOutcome::Status;
  QProcess process;
  if (!request.working_directory.isEmpty()) process.setWorkingDirectory(request.working_directory);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.setReadChannel(QProcess::StandardOutput);
  platform::hide_console_window(process);
  process.start(request.program, request.arguments, QIODevice::ReadOnly);
  if (!process.waitForStarted(30000)) {
    const QString reason = process.errorString();
    end_quickly(process);
    return {Status::NotStarted, reason};
  }

  const QDeadlineTimer deadline(request.time_limit_ms);
  QByteArray pending;
  bool open = true;
  while (open) {
    if (request.cancel != nullptr && request.cancel->load()) {
      end_quickly(process);
      return {Status::Cancelled, QStringLiteral("cancelled")};
    }
    if (deadline.hasExpired()) {
      end_quickly(process);
      return {Status::TimedOut,
              QStringLiteral("timed out after %1 seconds").arg(request.time_limit_ms / 1000.0)};
    }
    const int wait = int(std::min<qint64>(POLL_MS, std::max<qint64>(1, deadline.remainingTime())));
    if (!process.waitForReadyRead(wait)) open = process.state() != QProcess::NotRunning;
    if (process.bytesAvailable() > 0) {
      const qint64 chunk = process.bytesAvailable();
      pending += process.readAllStandardOutput();
      if (chunk < BATCH_BYTES) QThread::msleep(BATCH_PAUSE_MS);
      if (!consume(pending)) {
        end_quickly(process);
        return {Status::Stopped, QStringLiteral("stopped")};
      }
    }
  }
  if (!process.waitForFinished(request.exit_wait_ms)) end_quickly(process);
  return {};
}

}  // namespace sonvale
