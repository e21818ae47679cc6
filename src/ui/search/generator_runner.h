#pragma once
// Runs the outside generator as an asynchronous process on the event loop, one run at a time:
// a run asked for while another is in progress waits in order and starts when the earlier one
// has ended, so two runs never write the catalog at once.

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

#include "core/foundation/result.h"
#include "core/search/generator_command.h"

namespace sonvale {

class Dialogs;
class Session;

class GeneratorRunner : public QObject {
  Q_OBJECT
 public:
  using LogReceiver = std::function<void(const QString&)>;
  using DoneHandler = std::function<void(bool)>;
  // Gives the arguments when the run starts, after the runs before it have ended; a failure
  // refuses the run with its text.
  using PrepareArgs = std::function<Result<QStringList>()>;

  struct Request {
    QStringList command;  // program first
    QString working_dir;
    LogReceiver log;
    DoneHandler done;
    std::optional<double> timeout_seconds;
    PrepareArgs prepare;  // appended to `command` when set
    // A time limit that keeps running while the run waits for others: asked for when the run
    // starts (before `prepare`), it replaces `timeout_seconds`.
    std::function<double()> time_limit_at_start;
  };

  // Reads the catalog again after a successful run, then calls its argument.
  using Reload = std::function<void(std::function<void()> then)>;
  GeneratorRunner(Session& session, Dialogs& dialogs, Reload reload, QObject* parent);
  // A run still in progress is ended with the window; waiting runs are dropped.
  ~GeneratorRunner() override;

  void submit(Request request);
  bool running() const { return current_.has_value(); }
  int waiting() const { return int(queue_.size()); }
  // How the last run that reached its done handler ended (a refused run counts as a start
  // failure).
  BuilderEnd last_end() const { return last_end_; }

  // Output kept of a time-limited run for its receiver; beyond it only the latest part stays.
  static constexpr qsizetype kMaxCollected = 8 << 20;

 signals:
  void run_started(const QStringList& command);
  void run_finished(bool success);

 private:
  struct Run {
    Request request;
    BuilderOutputDecoder decoder;
    QByteArray collected;  // time-limited runs: the whole output, handed on at the end
    bool collected_cut = false;
    bool ended = false;
  };

  void start_next(bool waited);
  void launch();
  void read_output();
  void on_finished(int exit_code, QProcess::ExitStatus status);
  void on_error(QProcess::ProcessError error);
  void on_timeout();
  void hand_on(const QString& piece);
  QString collected_text() const;
  void end_run(BuilderEnd end, const QString& error_text = {});
  void report(BuilderEnd end, const QString& error_text);
  void stop_process();
  bool prepare_arguments();

  Session& session_;
  Dialogs& dialogs_;
  Reload reload_;
  std::deque<Request> queue_;
  std::optional<Run> current_;
  QPointer<QProcess> process_;
  QPointer<QObject> timer_;
  BuilderEnd last_end_ = BuilderEnd::success;
};

}  // namespace sonvale
