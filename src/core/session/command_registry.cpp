/*
 * Ties each command's action to whatever operation is defined for it at the time: triggering calls
 * run(), which looks the operation up by id, so redefining a command needs no new connection.
 * Names, actions and operations share the enum value as index.
 */
#include "core/session/command_registry.h"

#include <QAction>

namespace sonvale {

std::optional<CommandId> command_by_name(std::string_view name) {
  for (std::size_t i = 0; i < kCommandCount; ++i)
    if (kCommandNames[i] == name) return CommandId(i);
  return std::nullopt;
}

CommandRegistry::CommandRegistry(QObject* parent) : QObject(parent) {
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    auto* a = new QAction(this);
    a->setObjectName(
        QString::fromLatin1(kCommandNames[i].data(), qsizetype(kCommandNames[i].size())));
    a->setEnabled(false);
    const auto id = CommandId(i);
    connect(a, &QAction::triggered, this, [this, id] { run(id); });
    actions_[i] = a;
  }
}

CommandRegistry::~CommandRegistry() = default;

void CommandRegistry::define(CommandId id, std::function<void()> run) {
  // Read before the move empties `run`; defining an empty function disables the action again.
  const bool built = bool(run);
  runs_[std::size_t(id)] = std::move(run);
  action(id)->setEnabled(built);
}

void CommandRegistry::run(CommandId id) const {
  // A copy: the command may define itself anew while it runs.
  const std::function<void()> run = runs_[std::size_t(id)];
  if (run) run();
}

}  // namespace sonvale
