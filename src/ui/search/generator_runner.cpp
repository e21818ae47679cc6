#include "ui/search/generator_runner.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QProcessEnvironment>
#include <QTimer>
#include <QtConcurrent>

#include "core/foundation/app_log.h"
#include "core/foundation/build_constants.h"
#include "core/safety/snapshots.h"
#include "core/session/session.h"
#include "platform/platform.h"
#include "ui/ui_shell/dialogs.h"

namespace sonvale {

namespace {

// Two requests that would do the same work: a waiting regenerate makes a second one needless.
bool same_plain_run(const GeneratorRunner::Request& a, const GeneratorRunner::Request& b) {
  const auto plain = [](const GeneratorRunner::Request& r) {
    return !r.log && !r.done && !r.timeout_seconds && !r.prepare && !r.time_limit_at_start;
  };
  return plain(a) && plain(b) && a.command == b.command && a.working_dir == b.working_dir;
}

}  // namespace

GeneratorRunner::GeneratorRunner(Session& session, Dialogs& dialogs, Reload reload, QObject* parent)
    : QObject(parent), session_(session), dialogs_(dialogs), reload_(std::move(reload)) {}

// The window is going: a running generator is let go to run to its end on its own (its
// catalog and export writes are atomic); waiting runs are dropped.
GeneratorRunner::~GeneratorRunner() {
  queue_.clear();
  if (process_ && process_->state() != QProcess::NotRunning) {
    process_->disconnect();
    process_->setParent(nullptr);
    // Deleting a QProcess kills its process; this one is left to end by itself.
    process_.clear();
    return;
  }
  stop_process();
}

void GeneratorRunner::stop_process() {
  if (!process_) return;
  process_->disconnect(this);
  if (process_->state() != QProcess::NotRunning) {
    // A killed process ends at once; its object goes when it has, so the window never waits.
    QProcess* ending = process_.data();
    connect(ending, &QProcess::finished, ending, &QObject::deleteLater);
    ending->kill();
    process_.clear();
    return;
  }
  delete process_.data();
}

void GeneratorRunner::submit(Request request) {
  for (const Request& waiting : queue_)
    if (same_plain_run(waiting, request)) return;
  queue_.push_back(std::move(request));
  if (!current_) start_next(false);
}

// The snapshot is taken on a worker when the run starts, so the window stays responsive while
// a large catalog is packed; the process starts once it is written (or has failed, which the
// snapshot only logs).
void GeneratorRunner::start_next(bool waited) {
  if (current_ || queue_.empty()) return;
  current_.emplace(Run{std::move(queue_.front()), BuilderOutputDecoder(), {}, false, false});
  queue_.pop_front();
  if (!prepare_arguments()) return;
  // A run that waited says so again: the status line has moved on since it was asked for.
  if (waited) session_.set_status(session_.t("builder_running"));
  auto* watcher = new QFutureWatcher<void>(this);
  connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
    watcher->deleteLater();
    launch();
  });
  const PathGlobals at = *paths();
  watcher->setFuture(QtConcurrent::run([at] {
    take_catalog_snapshot(QStringLiteral("builder"), at, QDateTime::currentDateTime());
  }));
}

// The arguments of a run that builds them when it starts. A refused run ends at once without a
// process or a snapshot: its done handler hears no, and the next run starts.
bool GeneratorRunner::prepare_arguments() {
  Request& request = current_->request;
  if (request.time_limit_at_start) request.timeout_seconds = request.time_limit_at_start();
  if (!request.prepare) return true;
  const Result<QStringList> args = request.prepare();
  request.prepare = {};
  if (args) {
    request.command << *args;
    return true;
  }
  session_.set_status(args.error());
  append_app_log(args.error());
  current_->ended = true;
  QPointer<GeneratorRunner> self = this;
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    DoneHandler done = std::move(self->current_->request.done);
    self->current_.reset();
    self->last_end_ = BuilderEnd::start_failure;
    emit self->run_finished(false);
    if (done) done(false);
    if (self) self->start_next(true);
  });
  return false;
}

void GeneratorRunner::launch() {
  if (!current_) return;
  const Request& request = current_->request;
  const QString line = builder_command_line(request.command);
  append_app_log(line);
  if (request.log) request.log(line + QStringLiteral("\n\n"));
  auto* process = new QProcess(this);
  process_ = process;
  process->setProgram(request.command.value(0));
  process->setArguments(request.command.mid(1));
  process->setWorkingDirectory(request.working_dir);
  process->setProcessChannelMode(QProcess::MergedChannels);
  // A script's progress lines arrive as it prints them, in the encoding the output is read in.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
  env.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
  process->setProcessEnvironment(env);
  platform::hide_console_window(*process);
  connect(process, &QProcess::readyRead, this, &GeneratorRunner::read_output);
  connect(process, &QProcess::finished, this, &GeneratorRunner::on_finished);
  connect(process, &QProcess::errorOccurred, this, &GeneratorRunner::on_error);
  emit run_started(request.command);
  process->start();
  if (request.timeout_seconds) {
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5 % early
    connect(timer, &QTimer::timeout, this, &GeneratorRunner::on_timeout);
    timer->start(int(effective_builder_timeout(*request.timeout_seconds) * 1000.0));
    timer_ = timer;
  }
}

void GeneratorRunner::read_output() {
  if (!current_ || !process_) return;
  const QByteArray bytes = process_->readAll();  // always read: unread output would pile up
  Run& run = *current_;
  if (!run.request.log || bytes.isEmpty()) return;
  if (run.request.timeout_seconds) {
    run.collected += bytes;
    if (run.collected.size() > kMaxCollected) {
      run.collected.remove(0, run.collected.size() - kMaxCollected);
      run.collected_cut = true;
    }
    return;
  }
  for (const QString& line : run.decoder.feed(bytes)) hand_on(line);
}

void GeneratorRunner::hand_on(const QString& piece) {
  if (current_ && current_->request.log && !piece.isEmpty()) current_->request.log(piece);
}

QString GeneratorRunner::collected_text() const {
  QString text = BuilderOutputDecoder::decode_all(current_->collected);
  if (current_->collected_cut) text.prepend(QStringLiteral("...\n"));
  return text;
}

void GeneratorRunner::on_finished(int exit_code, QProcess::ExitStatus status) {
  if (!current_ || current_->ended) return;
  read_output();
  if (current_->request.timeout_seconds)
    hand_on(collected_text());
  else
    hand_on(current_->decoder.finish());
  end_run(status == QProcess::NormalExit && exit_code == 0 ? BuilderEnd::success
                                                           : BuilderEnd::exit_failure);
}

void GeneratorRunner::on_error(QProcess::ProcessError error) {
  if (error != QProcess::FailedToStart || !current_ || current_->ended) return;
  end_run(BuilderEnd::start_failure, process_ ? process_->errorString() : QString());
}

void GeneratorRunner::on_timeout() {
  if (!current_ || current_->ended || !process_) return;
  process_->disconnect(this);
  process_->kill();
  current_->collected += process_->readAll();
  hand_on(collected_text());
  end_run(BuilderEnd::timeout);
}

void GeneratorRunner::end_run(BuilderEnd end, const QString& error_text) {
  current_->ended = true;
  if (timer_) timer_->deleteLater();
  if (process_) {
    process_->disconnect(this);
    QProcess* process = process_.data();
    process_ = nullptr;
    // A killed process is reaped before it goes; a finished one goes at once.
    if (process->state() != QProcess::NotRunning) {
      connect(process, &QProcess::finished, process, &QObject::deleteLater);
    } else {
      process->deleteLater();
    }
  }
  // The reload, the status and the done handler run as scheduled calls, in this order.
  QTimer::singleShot(0, this, [this, end, error_text] { report(end, error_text); });
}

void GeneratorRunner::report(BuilderEnd end, const QString& error_text) {
  const BuilderReport r = builder_end_report(end, session_.lang(), error_text);
  if (!r.error_box.isNull()) {
    session_.set_status(session_.t("builder_error"));
    dialogs_.show_error(session_.t("builder_error"), r.error_box);
  }
  for (const QString& piece : r.receiver_pieces) hand_on(piece);
  // The run counts as going on until the catalog it wrote is in memory: the done handler
  // counts the new records.
  QPointer<GeneratorRunner> self = this;
  auto finish = [self, r, end] {
    if (!self) return;
    self->session_.set_status(r.status);
    for (const QString& line : r.log_lines) append_app_log(line);
    DoneHandler done = std::move(self->current_->request.done);
    self->current_.reset();
    self->last_end_ = end;
    emit self->run_finished(r.success);
    if (done) done(r.success);
    if (self) self->start_next(true);
  };
  if (r.reload)
    reload_(finish);
  else
    finish();
}

}  // namespace sonvale
