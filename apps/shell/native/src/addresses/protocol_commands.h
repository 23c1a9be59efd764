#pragma once

#include "commands/command_registry.h"

namespace orlaya {

// The custom-address commands: parse_tamberlyx, resolve_tamberlyx_route, normalize_navigation and
// get_identity_stub. All synchronous and stateless.
[[nodiscard]] Result<void> register_protocol_commands(CommandRegistry& registry);

}  // namespace orlaya
