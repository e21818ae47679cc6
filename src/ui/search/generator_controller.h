#pragma once
// Generator runs and the HTML window (run_builder, open_html_window): the checks before a run,
// one run at a time through the runner, and the reload that follows a successful run.

#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

#include "ui/search/generator_runner.h"
#include "ui/ui_shell/controller_context.h"

namespace sonvale {

class GeneratorController : public QObject {
  Q_OBJECT

 public:
  using BuilderLog = std::function<void(const QString& piece)>;
  using BuilderDone = std::function<void(bool success)>;

  // `reload` reads the catalog again after a run that ended well.
  GeneratorController(const ControllerContext& context, GeneratorRunner::Reload reload);

  // Generator runs, one at a time: a run asked for during another waits for it to end.
  void run_builder(const QStringList& args, BuilderLog log_callback = {},
                   BuilderDone done_callback = {}, std::optional<double> timeout_seconds = {});
  // A run whose arguments are built when it starts (`prepare`), so that a run that waits for
  // others counts from the catalog they leave behind.
  // `time_limit_at_start`, when given, is asked for the run's time limit as it starts.
  void run_builder_prepared(GeneratorRunner::PrepareArgs prepare, BuilderLog log_callback = {},
                            BuilderDone done_callback = {},
                            std::optional<double> timeout_seconds = {},
                            std::function<double()> time_limit_at_start = {});
  // The regeneration that follows every change of the catalog ("--reuse-json", "--verbose").
  void regenerate();
  bool builder_busy() const;  // a run is in progress or waiting
  GeneratorRunner* runner() const { return runner_; }
  void open_html_window();
  void open_html_in_default_app(const QString& url, const QString& reason);

 private:
  void submit(QStringList args, GeneratorRunner::PrepareArgs prepare, BuilderLog log_callback,
              BuilderDone done_callback, std::optional<double> timeout_seconds,
              std::function<double()> time_limit_at_start = {});

  ControllerContext c_;
  GeneratorRunner* runner_ = nullptr;
};

}  // namespace sonvale
