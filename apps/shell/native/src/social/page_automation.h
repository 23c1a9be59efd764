#pragma once

// The page-automation channel to social tabs. This platform's web views offer none, so every
// request is validated exactly as a working channel would need and then refused.

#include <cstdint>
#include <string>

#include "commands/command_registry.h"
#include "social/native_social_state.h"

namespace orlaya::social {

[[nodiscard]] Result<Json> debugger_attach(NativeSocialState& social, std::uint64_t tab_id);
[[nodiscard]] Result<Json> cdp_command(NativeSocialState& social,
                                       const std::string& planning_origin, std::uint64_t tab_id,
                                       const Json& data);
// Takes every queued event, leaving the queue empty.
[[nodiscard]] Result<Json> take_events(NativeSocialState& social);

}  // namespace orlaya::social
