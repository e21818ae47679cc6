#pragma once
// One QAction per command, shared by the menu bar, the toolbar, the row menu and shortcuts.
// An action exists for every declared command from the start; it is enabled once a
// controller defines what it does.

#include <QObject>
#include <array>
#include <functional>

#include "core/session/command_ids.h"

class QAction;

namespace sonvale {

class CommandRegistry : public QObject {
  Q_OBJECT

 public:
  explicit CommandRegistry(QObject* parent = nullptr);
  ~CommandRegistry() override;

  // The shared action of a command (owned by the registry, never null).
  QAction* action(CommandId id) const { return actions_[std::size_t(id)]; }

  // Gives a command its operation and enables its action. A second definition replaces the
  // first (tests put probes in place of real operations this way).
  void define(CommandId id, std::function<void()> run);
  bool is_built(CommandId id) const { return bool(runs_[std::size_t(id)]); }

  // Runs a built command at once; an unbuilt one does nothing (its entries are disabled).
  void run(CommandId id) const;

 private:
  std::array<QAction*, kCommandCount> actions_{};
  std::array<std::function<void()>, kCommandCount> runs_{};
};

}  // namespace sonvale
