#pragma once
// Running ffmpeg on a worker thread for raw samples on its standard output, with a time limit
// and a cancel flag, handing the bytes over as they arrive.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

namespace sonvale {

struct DecodeOutcome {
  enum class Status { Finished, NotStarted, TimedOut, Cancelled, Stopped };
  Status status = Status::Finished;
  QString error;  // the reason when not Finished
  bool ok() const { return status == Status::Finished; }
};

struct DecodeRequest {
  QString program;
  QStringList arguments;
  QString working_directory;  // empty: the current one
  int time_limit_ms = 120000;
  // After the end of the output, how long the process may take to exit before it is killed.
  int exit_wait_ms = 2000;
  const std::atomic_bool* cancel = nullptr;
};

// `consume` sees all bytes not yet taken and removes what it used from the front; returning
// false stops the decode (the process is killed, status Stopped). Standard input and error are
// the null device. Blocks the calling thread: never call it on the event loop.
DecodeOutcome run_pcm_decode(const DecodeRequest& request,
                             const std::function<bool(QByteArray& pending)>& consume);

}  // namespace sonvale
