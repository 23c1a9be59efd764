#pragma once

#include <string_view>

#include "commands/command_registry.h"

namespace orlaya {

// Minimises, toggles maximisation of, or closes the main window. Main thread only.
[[nodiscard]] Result<void> window_chrome_action(std::string_view action);

[[nodiscard]] Result<void> register_window_chrome_commands(CommandRegistry& registry);

}  // namespace orlaya
