#pragma once

// The session token kept in the desktop's credential store, and the build's identity. The token
// is one opaque text: never parsed, never cached, never written to a file of the application.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_registry.h"

namespace orlaya {

inline constexpr const char* kTokenService = "TamberLyx_Browser";
inline constexpr const char* kTokenAccount = "current_session_token";

// Each passes the credential store's own error text through; a missing entry is not an error.
[[nodiscard]] Result<void> secure_store_token(std::string_view token);
// The stored text, or "" when there is no entry.
[[nodiscard]] Result<std::string> secure_get_token();
[[nodiscard]] Result<void> secure_delete_token();
// Whether a non-empty token is stored.
[[nodiscard]] Result<bool> auth_has_token();

struct BuildInfo {
    std::string channel;
    std::string version;
    std::vector<std::string> features;
};

// The constants of this build.
[[nodiscard]] BuildInfo build_info();
// Members in declared order: channel, version, features.
[[nodiscard]] nlohmann::ordered_json to_json(const BuildInfo& info);

// secure_store_token, secure_get_token, secure_delete_token, auth_has_token, get_build_info:
// all synchronous.
[[nodiscard]] Result<void> register_token_store_commands(CommandRegistry& registry);

}  // namespace orlaya
