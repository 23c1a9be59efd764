#pragma once

// The `social_host` command: one entry for every action of the social console page, accepted
// only from the packaged console, each call on a blocking-pool worker of its own.

#include <string>
#include <string_view>

#include "commands/command_registry.h"
#include "social/device_state.h"
#include "social/native_social_state.h"
#include "social/temporary_uploads.h"

namespace orlaya::social {

inline constexpr const char* kConsoleLabel = "social-console";
inline constexpr const char* kAdapterVersion = "0.2.25";

struct SocialHostConfig {
    std::string product;
    std::string version;
    // The planning service's serialised origin ("https://host"); empty approves nothing.
    std::string planning_origin;
    DeviceStateStore device_state;
    FolderResolver cache_dir;
    long relay_timeout_ms = 125'000;
};

// From the deployment profile and the platform's folders.
[[nodiscard]] SocialHostConfig default_social_host_config(std::string product, std::string version);

// The console window labelled "social-console" showing one of the application's own pages.
[[nodiscard]] Result<void> check_social_caller(const CallContext& context);

// Runs one action; `data` is the call's "data" (null when absent).
[[nodiscard]] Result<Json> dispatch_social_action(NativeSocialState& social,
                                                  const SocialHostConfig& config,
                                                  std::string_view action, const Json& data);

// "social_host" (blocking) and "open_social_console" (synchronous).
[[nodiscard]] Result<void> register_social_commands(CommandRegistry& registry,
                                                    NativeSocialState& social,
                                                    SocialHostConfig config);

}  // namespace orlaya::social
