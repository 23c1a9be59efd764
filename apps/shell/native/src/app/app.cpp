/*
 * Starts the desktop application: it parses the command line, creates the shared App state,
 * registers every command, builds the platform configuration and hands control to the platform
 * until it exits. The configuration is built on a separate thread with an 8 MiB stack. Its call
 * hook and set-up closure hold references to the App, which run keeps alive in a unique_ptr for
 * the whole platform run. Set-up steps such as start_research_bridge run later, once the main
 * window exists. Fatal errors after option parsing print to stderr and end the process with status
 * 101 through die.
 */
#include "app/app.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "addresses/protocol_commands.h"
#include "app/browser_shortcuts.h"
#include "app/chrome_boot.h"
#include "app/shell_operations.h"
#include "app/window_chrome.h"
#include "assistant/ai_bridge.h"
#include "cli/bundled_cli.h"
#include "cli/cli_sidecar.h"
#include "commands/dispatcher.h"
#include "identity/app_identity.h"
#include "identity/auth.h"
#include "identity/token_store.h"
#include "research/page_loader.h"
#include "research/research_bridge.h"
#include "storage/persistence.h"
#include "tabs/tab_manager.h"
#include "tabs/tracker_blocking.h"
#include "updates/updater.h"

namespace orlaya {
namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;
// Exit status for fatal start-up errors, distinct from the 2 that run returns for bad options.
constexpr int kPanicStatus = 101;

// std::_Exit ends the process without destructors or atexit handlers and may not flush stdio,
// hence the explicit fflush before it.
[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(kPanicStatus);
}

// The embedded asset set must hold the chrome document; a build without it cannot start.
Result<void> check_assets() {
    if (!platform::asset_exists("/index.html")) {
        return fail("the embedded asset set has no index.html");
    }
    return {};
}

// Shared between the caller and the builder thread: it lives on the caller's stack, and the caller
// reads result only after pthread_join, so no lock is needed.
struct ContextJob {
    App* app;
    const LaunchOptions* options;
    std::vector<SetupStep> setup;
    // Starts as a failure so that an unwritten result is never mistaken for a built configuration.
    Result<platform::AppConfig> result = fail("not built");
};

void* build_context(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    job->result = build_app_config(*job->app, *job->options, std::move(job->setup));
    return nullptr;
}

// Building the context can need a deep stack, so it gets a thread of its own with 8 MiB.
platform::AppConfig build_on_large_stack(App& app, const LaunchOptions& options,
                                         std::vector<SetupStep> setup) {
    ContextJob job{&app, &options, std::move(setup)};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStack);
    pthread_t thread;
    int created = pthread_create(&thread, &attributes, build_context, &job);
    pthread_attr_destroy(&attributes);
    // There is no fallback to the default stack: a failed pthread_create ends the process.
    if (created != 0) {
        die("unable to create thread with 8MiB stack");
    }
    pthread_join(thread, nullptr);
    if (!job.result) {
        die("failed to build the application context: " + job.result.error());
    }
    return std::move(*job.result);
}

}  // namespace

Result<LaunchOptions> parse_launch_options(int argc, char** argv) {
    LaunchOptions options;
    // argv[0] stays the first passthrough entry, so the toolkit sees the program name in its usual
    // place.
    if (argc > 0) {
        options.passthrough.push_back(argv[0]);
    }
    // Known options are consumed and every other argument goes on to the toolkit in order: 'app
    // --automation foo' leaves passthrough as {app, foo, nullptr}.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--automation") {
            options.automation = true;
        } else if (arg == "--dev-server") {
            options.dev_server = identity::kDevServerUrl;
        } else if (arg.starts_with("--dev-server=")) {
            std::string url(arg.substr(std::string_view("--dev-server=").size()));
            if (!url.starts_with("http://") && !url.starts_with("https://")) {
                return fail("--dev-server needs an http or https address, got " + url);
            }
            options.dev_server = url.ends_with('/') ? url : url + "/";
        } else {
            options.passthrough.push_back(argv[i]);
        }
    }
    // The terminating null makes passthrough an argv-style array; run passes size minus one as the
    // count, so the null is not counted.
    options.passthrough.push_back(nullptr);
    return options;
}

Result<void> register_commands(App& app) {
    // Registration runs in this order and stops at the first failure; the steps after the loop
    // also take parts of App besides the registry.
    for (auto step :
         {register_window_chrome_commands, register_shell_operations, register_persistence_commands,
          register_token_store_commands, register_tracker_blocking_commands,
          register_protocol_commands, register_ai_bridge_commands, register_bundled_cli_commands}) {
        auto added = step(app.registry);
        if (!added) {
            return added;
        }
    }
    if (auto added = register_cli_sidecar_commands(app.registry, app.cli); !added) {
        return added;
    }
    if (auto added = register_tab_commands(app.registry, app.tabs, app.auth); !added) {
        return added;
    }
    if (auto added = updates::register_update_commands(app.registry, identity::kVersion); !added) {
        return added;
    }
    return register_auth_commands(app.registry, app.auth);
}

// Settings come from the environment; on success the registration is moved into
// app.research_bridge, whose place in App decides when it is torn down.
Result<void> start_research_bridge(App& app) {
    auto started = research::start_research_bridge(research::bridge_settings_from_environment(),
                                                   research::make_page_loader());
    if (!started) {
        return fail(started.error());
    }
    app.research_bridge.emplace(std::move(*started));
    return {};
}

Result<platform::AppConfig> build_app_config(App& app, const LaunchOptions& options,
                                             std::vector<SetupStep> setup) {
    platform::AppConfig config;
    config.app_id = identity::kAppId;
    config.content_security_policy = identity::kContentSecurityPolicy;
    config.automation = options.automation;
    // By default only pages under the embedded asset origin are trusted; a dev server adds its own
    // address as a second prefix.
    config.trusted_page_prefixes = {std::string(platform::kAssetOrigin) + "/"};
    std::string start = std::string(platform::kAssetOrigin) + "/index.html";
    // With a dev server the embedded index.html is not needed, so the asset check runs only when
    // the embedded start page is used.
    if (options.dev_server) {
        start = *options.dev_server;
        config.trusted_page_prefixes.push_back(*options.dev_server);
    } else {
        auto assets = check_assets();
        if (!assets) {
            return fail(assets.error());
        }
    }
    // load_tabs reads the data folder here, on the builder thread, while the configuration is
    // built.
    config.main_window = {
        .label = platform::kMainWindow,
        .title = identity::kProductName,
        .size = {identity::kMainWidth, identity::kMainHeight},
        .min_size = {identity::kMainMinWidth, identity::kMainMinHeight},
        .url = start,
        .bridge = platform::Bridge::Commands,
        .visible = true,
        .background = identity::kChromeBackground,
        .start_script = chrome_boot_script(load_tabs(data_folder())),
        .shortcuts = browser_shortcuts(),
        .on_shortcut = handle_browser_shortcut,
    };
    // Each incoming call is dispatched with the calling window's label; app is held by reference,
    // so App must outlive the platform run, as run ensures.
    config.on_call = [&app](platform::IncomingCall call, platform::Reply reply) {
        dispatch(app.registry, app.pool, app.blocking, CallContext{call.window_label}, call.name,
                 call.args, std::move(reply));
    };
    // Steps run in the given order and the first failure is returned unchanged.
    config.setup = [&app, steps = std::move(setup)]() -> Result<void> {
        for (const auto& step : steps) {
            auto done = step(app);
            if (!done) {
                return done;
            }
        }
        return {};
    };
    return config;
}

int run(int argc, char** argv) {
    // Bad options are a usage error: they print and return 2 instead of going through die.
    auto options = parse_launch_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "%s\n", options.error().c_str());
        return 2;
    }
    // Facilities (single instance, opener, deep links) are switched on by the platform as it
    // starts; the state and the registry exist before it does.
    auto app = std::make_unique<App>();
    // Commands are registered before the configuration exists, so the registry is complete before
    // the platform can deliver any call.
    auto registered = register_commands(*app);
    if (!registered) {
        die("error while running Orlaya Browser: " + registered.error());
    }
    // start_research_bridge is the only set-up step passed in.
    platform::AppConfig config = build_on_large_stack(*app, *options, {start_research_bridge});
    auto status =
        platform::run_app(std::move(config), static_cast<int>(options->passthrough.size()) - 1,
                          options->passthrough.data());
    if (!status) {
        die("error while running Orlaya Browser: " + status.error());
    }
    return *status;
}

}  // namespace orlaya
