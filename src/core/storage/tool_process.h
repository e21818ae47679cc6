#pragma once
// One run of an outside tool (ffmpeg) on a worker thread: output and error captured together,
// a time limit and a cancel flag. Blocks the calling thread: never call it on the event loop.

#include <QString>
#include <QStringList>
#include <atomic>

namespace sonvale {

struct ToolRun {
  enum class Status { finished, not_started, timed_out, cancelled };
  Status status = Status::finished;
  int exit_code = -1;
  QString output;  // standard output and error together
  QString error;   // why the tool did not finish
  bool succeeded() const { return status == Status::finished && exit_code == 0; }
};

ToolRun run_tool(const QString& program, const QStringList& arguments, const QString& working_dir,
                 int time_limit_ms, const std::atomic_bool* cancel = nullptr);

// ffmpeg for the working folder `root` (its own folder, the usual install folders, the search
// path), looked up afresh on every call; empty when there is none.
QString find_ffmpeg(const QString& root);

// The hardware acceleration methods the installed ffmpeg reports; empty when ffmpeg is missing
// or fails.
QStringList ffmpeg_hwaccels(const QString& root);

}  // namespace sonvale
