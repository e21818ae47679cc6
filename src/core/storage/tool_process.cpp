/*
 * Runs an outside program to its end on the calling thread and reports the outcome as a ToolRun.
 * run_tool starts the process, then alternates short waits with checks of the cancel flag and the
 * deadline, gathering output as it goes. The ffmpeg helpers locate the binary and use the same
 * runner to query it.
 */
#include "core/storage/tool_process.h"

#include <QDeadlineTimer>
#include <QProcess>

#include "core/storage/compression_profiles.h"
#include "platform/platform.h"

namespace sonvale {

namespace {

constexpr int POLL_MS = 100;

// The wait after the kill is bounded, so a process that will not go away holds the caller for 5
// seconds at most.
void end_process(QProcess& process) {
  process.kill();
  process.waitForFinished(5000);
}

}  // namespace

ToolRun run_tool(const QString& program, const QStringList& arguments, const QString& working_dir,
                 int time_limit_ms, const std::atomic_bool* cancel) {
  ToolRun run;
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  // A tool that reads its input gets end of file at once instead of waiting for an answer.
  process.setStandardInputFile(QProcess::nullDevice());
  if (!working_dir.isEmpty()) process.setWorkingDirectory(working_dir);
  platform::hide_console_window(process);
  process.start(program, arguments);
  if (!process.waitForStarted(30000)) {
    run.status = ToolRun::Status::not_started;
    run.error = process.errorString();
    return run;
  }
  QByteArray output;
  // The clock starts once the process is running; the up to 30 seconds allowed for starting are
  // not counted.
  const QDeadlineTimer deadline(time_limit_ms);
  // Polling keeps the cancel flag and the time limit in view while the tool works.
  while (!process.waitForFinished(POLL_MS)) {
    output += process.readAll();
    if (cancel && cancel->load()) {
      end_process(process);
      run.status = ToolRun::Status::cancelled;
      run.error = QStringLiteral("cancelled");
      break;
    }
    if (deadline.hasExpired()) {
      end_process(process);
      run.status = ToolRun::Status::timed_out;
      run.error =
          QStringLiteral("%1 timed out after %2 seconds").arg(program).arg(time_limit_ms / 1000);
      break;
    }
    // waitForFinished also returns false when the process is no longer running; without this exit
    // the loop would go on until the deadline.
    if (process.state() == QProcess::NotRunning) break;
  }
  output += process.readAll();
  // Decoded in one go, because a multi-byte character may be split between two reads.
  run.output = QString::fromUtf8(output);
  if (run.status == ToolRun::Status::finished) {
    // A crashed process has no valid exit code; -1 makes succeeded() false.
    if (process.exitStatus() == QProcess::CrashExit) {
      run.exit_code = -1;
      if (run.output.trimmed().isEmpty()) run.output = process.errorString();
    } else {
      run.exit_code = process.exitCode();
    }
  }
  return run;
}

QString find_ffmpeg(const QString& root) {
  return platform::find_ffmpeg_tool(root, QStringLiteral("ffmpeg"));
}

QStringList ffmpeg_hwaccels(const QString& root) {
  const QString ffmpeg = find_ffmpeg(root);
  if (ffmpeg.isEmpty()) return {};
  const ToolRun run =
      run_tool(ffmpeg, {QStringLiteral("-hide_banner"), QStringLiteral("-hwaccels")}, root, 20000);
  if (!run.succeeded()) return {};
  return parse_hwaccels(run.output);
}

}  // namespace sonvale
