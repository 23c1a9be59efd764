#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_sidecar.h"
#include "commands/command_registry.h"
#include "commands/worker_pool.h"
#include "identity/auth.h"
#include "platform.h"
#include "research/research_bridge.h"
#include "social/native_social_state.h"
#include "tabs/tab_manager.h"

namespace orlaya {

// Everything command handlers share, created once before the first window and alive until the
// process ends. Members are constructed in declaration order, which is the order the system
// brings its state into being; the registry outlives the pool so no task sees it go.
struct App {
    CommandRegistry registry;
    // Managed state sits before the pools, so it outlives every task that uses it.
    TabManager tabs;
    AuthState auth;
    CliSidecarState cli;
    social::NativeSocialState social;
    TaskPool pool{4};
    BlockingPool blocking;
    // Added by the set-up step once the main window exists. Declared last so it goes first at
    // exit: the bridge stops taking requests before the state its page loads use is torn down,
    // and its descriptor file is removed if it is still ours.
    std::optional<research::ResearchBridgeRegistration> research_bridge;
};

// A step that runs once the main window exists; a failure ends the application.
using SetupStep = std::function<Result<void>(App&)>;

struct LaunchOptions {
    bool automation = false;
    std::optional<std::string> dev_server;  // load the chrome from this address instead
    std::vector<char*> passthrough;         // argv for the desktop toolkit (deep links among them)
};

[[nodiscard]] Result<LaunchOptions> parse_launch_options(int argc, char** argv);

// Registers every command of the system and the shell operations.
[[nodiscard]] Result<void> register_commands(App& app);

// The set-up step that starts the research bridge with the application's page loader and keeps
// its registration in `app`; a failure ends the application.
[[nodiscard]] Result<void> start_research_bridge(App& app);

// The embedded configuration the platform runs with.
[[nodiscard]] Result<platform::AppConfig> build_app_config(App& app, const LaunchOptions& options,
                                                           std::vector<SetupStep> setup);

// The whole life of the application; returns the process exit status.
int run(int argc, char** argv);

}  // namespace orlaya
