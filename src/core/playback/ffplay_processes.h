#pragma once
// Finding ffplay, the exact ffplay command line, and the list of ffplay processes this
// application started (so that only those are ever ended, never other programs' players).

#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>

class QProcess;

namespace sonvale {

// The player's own error type; its message is the whole of what it carries.
class AudioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The operating system refused to start ffplay (not executable, wrong format, ...).
class ProcessStartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised as AudioError when no ffplay can be found. German in both languages.
QString ffplay_missing_message();

// ffplay in the working folder (ROOT), the usual install folders, then along PATH; empty when
// none exists. Looked up afresh on every call.
QString find_ffplay();

// The command line after the program path: volume 0..100, start position already bounded.
// "-ss" only from more than 0.05 seconds on, written with three decimals, before the file.
QStringList ffplay_arguments(int volume, double start_seconds, const QString& path);

// ffplay processes started by this application that have not been seen to exit. GUI thread only.
void register_ffplay_process(QProcess* process);
QList<qint64> running_ffplay_process_ids();

// Ends every ffplay process this application started and has not seen exit: each is killed,
// then waited for, all within `limit_ms` together. Failures are ignored.
void kill_ffplay_processes(int limit_ms = 5000);

}  // namespace sonvale
