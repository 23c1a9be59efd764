#pragma once

#include "commands/command_registry.h"

namespace orlaya {

// Desktop operations the chrome reaches over the command bridge that are not commands of the
// system itself: window moves, the window-button fallbacks, deep links and the system opener.
// Their names all begin with "shell.".
[[nodiscard]] Result<void> register_shell_operations(CommandRegistry& registry);

}  // namespace orlaya
