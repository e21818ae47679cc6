#pragma once
// The menu bar's table: each cascade with its entries, every entry naming a declared command.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/session/command_ids.h"

namespace sonvale {

// One entry: its text key, the accelerator shown beside it, and the command it runs.
// An entry without a command is a separator.
struct MenuEntry {
  std::string_view key;
  const char* accelerator;
  std::optional<CommandId> command;
};

struct MenuCascade {
  std::string_view key;  // the cascade's text key and object name
  std::span<const MenuEntry> entries;
};

// The command cascades in menu-bar order (the Columns and Language cascades are built from
// the column table and the language choices).
std::vector<MenuCascade> menu_table();

}  // namespace sonvale
