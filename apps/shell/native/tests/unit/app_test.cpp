/*
 * Tests the application layer over the fake platform. It covers launch option parsing, the main
 * window and policy from `build_app_config` (size, URL, background, shortcuts, the boot script
 * from saved tabs, the dev server), setup steps run by `run_app`, page calls routed to the
 * registry and to the calling window, and the research bridge's lifetime. Each fixture resets the
 * fake platform's shared state and registers the app's commands before a test. Tests hold
 * `fake::lock()` while reading that state.
 */
#include "app/app.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <fstream>

#include "fake_platform.h"
#include "research_bridge_client.h"
#include "temp_folder.h"

namespace orlaya {
namespace {

namespace fake = platform::fake;

// The pointers point into the strings' own buffers, so `words` must outlive the result and stay
// unchanged. No terminating null is added.
std::vector<char*> argv_of(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    return argv;
}

TEST(LaunchOptions, SeparatesOurFlagsFromToolkitArguments) {
    std::vector<std::string> words{"orlaya-browser", "--automation", "tbx://maestrel",
                                   "--dev-server=http://127.0.0.1:5173"};
    auto argv = argv_of(words);
    // Our flags are removed and the program name and other arguments are passed through for the
    // toolkit, ending in a null. The dev server address gains a trailing slash.
    auto options = parse_launch_options(static_cast<int>(argv.size()), argv.data());
    ASSERT_TRUE(options.has_value()) << options.error();
    EXPECT_TRUE(options->automation);
    EXPECT_EQ(options->dev_server, "http://127.0.0.1:5173/");
    ASSERT_EQ(options->passthrough.size(), 3u);  // program, deep link, terminating null
    EXPECT_STREQ(options->passthrough[1], "tbx://maestrel");
    EXPECT_EQ(options->passthrough[2], nullptr);

    // A dev server that is not http is refused.
    std::vector<std::string> bad{"orlaya-browser", "--dev-server=file:///etc"};
    auto bad_argv = argv_of(bad);
    EXPECT_FALSE(parse_launch_options(2, bad_argv.data()).has_value());
}

class AppConfigTest : public ::testing::Test {
protected:
    // Resetting clears what earlier tests left in the fake platform. Commands are registered
    // first, because page calls through `on_call` reach this registry.
    void SetUp() override {
        fake::reset();
        ASSERT_TRUE(register_commands(app));
    }
    App app;
};

TEST_F(AppConfigTest, MainWindowAndPolicyAreTheBuildConstants) {
    auto config = build_app_config(app, {}, {});
    ASSERT_TRUE(config.has_value()) << config.error();
    const auto& main = config->main_window;
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.title, "Orlaya Browser");
    EXPECT_EQ(main.size.width, 1400);
    EXPECT_EQ(main.size.height, 900);
    EXPECT_EQ(main.min_size.width, 960);
    EXPECT_EQ(main.min_size.height, 640);
    EXPECT_EQ(main.url, "orlaya://localhost/index.html");
    EXPECT_EQ(main.bridge, platform::Bridge::Commands);
    EXPECT_EQ(config->app_id, "com.tamberlyx.OrlayaBrowser");
    EXPECT_EQ(config->content_security_policy,
              "default-src 'self' http://localhost:* http://127.0.0.1:* https: data: blob: "
              "'unsafe-inline' 'unsafe-eval'; frame-src 'self' http://localhost:* "
              "http://127.0.0.1:* https: data: blob:; connect-src 'self' http://localhost:* "
              "http://127.0.0.1:* https: ws://localhost:* ws://127.0.0.1:*");
    // By default only the embedded chrome's origin is trusted.
    EXPECT_EQ(config->trusted_page_prefixes, std::vector<std::string>{"orlaya://localhost/"});
}

TEST_F(AppConfigTest, MainWindowPaintsTheChromeBackgroundAndClaimsTheBrowserKeys) {
    auto config = build_app_config(app, {}, {});
    ASSERT_TRUE(config.has_value()) << config.error();
    const auto& main = config->main_window;
    EXPECT_EQ(main.background, "#070b14");
    // Empty: no separate dark variant is set.
    EXPECT_TRUE(main.dark_background.empty());
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& binding : main.shortcuts) {
        keys.emplace_back(binding.accelerator, binding.action);
    }
    EXPECT_EQ(keys, (std::vector<std::pair<std::string, std::string>>{
                        {"<Control>t", "new-tab"},
                        {"<Control><Shift>t", "reopen-closed-tab"},
                        {"<Control>w", "close-tab"},
                        {"<Control>r", "reload"},
                        {"<Control>f", "find"},
                        {"<Control><Shift>a", "assistant"},
                        {"<Control>l", "focus-address"},
                        {"F12", "devtools"},
                    }));
}

struct ShortcutCase {
    const char* action;
    bool chrome_takes_focus;
};

TEST_F(AppConfigTest, ShortcutsReachTheChromeAndMoveFocusOnlyWhereItTypesNext) {
    auto config = build_app_config(app, {}, {});
    ASSERT_TRUE(config.has_value()) << config.error();
    // Only actions after which the user types next move focus to the page. The others leave it
    // where it was.
    const ShortcutCase cases[] = {
        {"new-tab", true},    {"focus-address", true},      {"find", true},
        {"close-tab", false}, {"reopen-closed-tab", false}, {"reload", false},
        {"assistant", false}, {"devtools", false},
    };
    for (const auto& c : cases) {
        // Resetting per case gives each case a fresh window, default focus and exactly one event.
        fake::reset();
        ASSERT_TRUE(platform::create_window(config->main_window));
        config->main_window.on_shortcut(c.action);
        auto held = fake::lock();
        EXPECT_EQ(fake::state().windows.at("main").page_focused, c.chrome_takes_focus) << c.action;
        ASSERT_EQ(fake::state().events.size(), 1u) << c.action;
        EXPECT_EQ(fake::state().events[0].target, "main");
        EXPECT_EQ(fake::state().events[0].event, "orlaya-shortcut");
        EXPECT_EQ(fake::state().events[0].payload, (Json{{"action", c.action}})) << c.action;
    }
}

struct BootCase {
    const char* name;
    std::optional<std::string> file;  // tabs.json as stored; nothing: no file
    std::string script;
};

TEST_F(AppConfigTest, ChromeGetsTheSavedTabsBeforeItsFirstPaint) {
    // This folder stands as the fake data directory, from which `build_app_config` reads
    // tabs.json.
    auto folder = std::filesystem::temp_directory_path() / "orlaya-boot-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const BootCase cases[] = {
        {"no saved tabs", std::nullopt, R"(window.__ORLAYA_BOOT__ = {"tabs":[]};)"},
        // Stored as UTF-8, handed over in ASCII escapes.
        {"saved tabs", R"([{"id":"a","title":"é</script>"}])",
         R"(window.__ORLAYA_BOOT__ = {"tabs":[{"id":"a","title":"\u00e9</script>"}]};)"},
        {"unreadable tabs", "[{", R"(window.__ORLAYA_BOOT__ = {"tabs":null};)"},
    };
    for (const auto& c : cases) {
        // Removes the previous case's file, so the case without a file sees none and gets an empty
        // tab list.
        std::filesystem::remove(folder / "tabs.json");
        if (c.file) {
            std::ofstream(folder / "tabs.json") << *c.file;
        }
        fake::reset();
        fake::state().data_dir = folder;
        auto config = build_app_config(app, {}, {});
        ASSERT_TRUE(config.has_value()) << config.error();
        EXPECT_EQ(config->main_window.start_script, c.script) << c.name;
    }
    std::filesystem::remove_all(folder);
}

// With a dev server, a missing embedded /index.html does no harm. The window loads the dev server,
// and its address becomes the last trusted prefix.
TEST_F(AppConfigTest, DevServerReplacesTheEmbeddedChrome) {
    LaunchOptions options;
    options.dev_server = "http://localhost:1420/";
    {
        auto held = fake::lock();
        fake::state().missing_assets.insert("/index.html");
    }
    auto config = build_app_config(app, options, {});
    ASSERT_TRUE(config.has_value()) << config.error();
    EXPECT_EQ(config->main_window.url, "http://localhost:1420/");
    EXPECT_EQ(config->trusted_page_prefixes.back(), "http://localhost:1420/");
}

// Without a dev server, the missing chrome document fails the build with this message.
TEST_F(AppConfigTest, MissingChromeDocumentFailsTheContext) {
    {
        auto held = fake::lock();
        fake::state().missing_assets.insert("/index.html");
    }
    auto config = build_app_config(app, {}, {});
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error(), "the embedded asset set has no index.html");
}

// `run_app` runs the steps only after the main window exists, as the first step sees. The second
// step's failure becomes `run_app`'s error, and the third never runs.
TEST_F(AppConfigTest, SetupStepsRunAfterTheMainWindowInOrderAndStopAtAFailure) {
    std::vector<std::string> seen;
    std::vector<SetupStep> steps{
        [&](App&) -> Result<void> {
            seen.push_back(platform::window_exists("main") ? "first:window" : "first:none");
            return {};
        },
        [&](App&) -> Result<void> { return fail("research_bridge_bind_failed: in use"); },
        [&](App&) -> Result<void> {
            seen.push_back("never");
            return {};
        },
    };
    auto config = build_app_config(app, {}, steps);
    ASSERT_TRUE(config.has_value());
    auto status = platform::run_app(std::move(*config), 0, nullptr);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error(), "research_bridge_bind_failed: in use");
    EXPECT_EQ(seen, std::vector<std::string>{"first:window"});
}

// A page call from "main" is dispatched to `window_chrome_action`, and the reply arrives through
// the callback; the test waits on the future before inspecting the window.
TEST_F(AppConfigTest, CallsFromThePageReachTheRegistry) {
    auto config = build_app_config(app, {}, {});
    ASSERT_TRUE(platform::create_window(config->main_window));
    std::promise<Result<Json>> answer;
    config->on_call(
        {.window_label = "main", .name = "window_chrome_action", .args = {{"action", "maximize"}}},
        [&](Result<Json> r) { answer.set_value(std::move(r)); });
    ASSERT_TRUE(answer.get_future().get().has_value());
    auto held = fake::lock();
    EXPECT_TRUE(fake::state().windows.at("main").maximized);
}

// The call comes from "social-console", so only that window is maximized and "main" stays as it
// was.
TEST_F(AppConfigTest, ShellOperationsActOnTheCallingWindow) {
    auto config = build_app_config(app, {}, {});
    ASSERT_TRUE(platform::create_window(config->main_window));
    ASSERT_TRUE(platform::create_window({.label = "social-console"}));
    std::promise<Result<Json>> answer;
    config->on_call({.window_label = "social-console",
                     .name = "shell.window_toggle_maximize",
                     .args = Json::object()},
                    [&](Result<Json> r) { answer.set_value(std::move(r)); });
    ASSERT_TRUE(answer.get_future().get().has_value());
    auto held = fake::lock();
    EXPECT_TRUE(fake::state().windows.at("social-console").maximized);
    EXPECT_FALSE(fake::state().windows.at("main").maximized);
}

// The research bridge as the application starts it: from the environment, with the
// application's own page loader, kept for as long as the application lives.
class AppResearchBridgeTest : public AppConfigTest {
protected:
    // Points the descriptor into the test's temporary folder and clears any port variable a
    // previous test set.
    void SetUp() override {
        AppConfigTest::SetUp();
        descriptor_ = folder_.path() / "bridge.json";
        setenv("ORLAYA_RESEARCH_BRIDGE_FILE", descriptor_.c_str(), 1);
        unsetenv("ORLAYA_RESEARCH_BRIDGE_PORT");
    }
    void TearDown() override {
        // The bridge is dropped before the environment is cleared and before `folder_` is
        // destroyed with the fixture.
        app.research_bridge.reset();
        unsetenv("ORLAYA_RESEARCH_BRIDGE_FILE");
        unsetenv("ORLAYA_RESEARCH_BRIDGE_PORT");
    }
    // Builds the config with `start_research_bridge` as the only setup step and runs the app with
    // no arguments.
    Result<int> run_with_bridge() {
        auto config = build_app_config(app, {}, {start_research_bridge});
        if (!config) {
            return fail(config.error());
        }
        return platform::run_app(std::move(*config), 0, nullptr);
    }

    TempFolder folder_{"orlaya-app-bridge"};
    std::filesystem::path descriptor_;
};

TEST_F(AppResearchBridgeTest, StartsWithTheMainWindowAndLastsUntilTheApplicationGoes) {
    ASSERT_TRUE(run_with_bridge().has_value());
    ASSERT_TRUE(app.research_bridge.has_value());
    EXPECT_TRUE(std::filesystem::exists(descriptor_));
    const auto& bridge = *app.research_bridge;
    EXPECT_EQ(bridge.descriptor_file(), descriptor_);

    // The application's loader applies the public address rule: the loopback interface is not
    // a place research may go, whoever asks.
    std::string body = R"({"url":"http://127.0.0.1:9/"})";
    // Sends a raw request with the bridge's bearer token. The loader refuses the loopback URL, and
    // the bridge reports that as 502 with the rule's error.
    auto answer = research::testing::split_response(research::testing::exchange(
        bridge.port(), "POST /v1/research/page HTTP/1.1\r\nAuthorization: Bearer " +
                           bridge.token() + "\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\n\r\n" + body));
    EXPECT_EQ(answer.status_line, "HTTP/1.1 502 Bad Gateway");
    EXPECT_EQ(answer.body, R"({"error":"research_url_must_be_public_http_or_https"})");

    // Dropping the bridge deletes its descriptor file.
    app.research_bridge.reset();
    EXPECT_FALSE(std::filesystem::exists(descriptor_));
}

TEST_F(AppResearchBridgeTest, BridgeThatCannotStartEndsTheApplication) {
    // "abc" is not a number and 70000 is above the 65535 port limit. Both fail the run with the
    // same error, keep no bridge and write no descriptor.
    for (const char* port : {"abc", "70000"}) {
        setenv("ORLAYA_RESEARCH_BRIDGE_PORT", port, 1);
        fake::reset();
        auto status = run_with_bridge();
        ASSERT_FALSE(status.has_value()) << port;
        EXPECT_EQ(status.error(), "invalid_research_bridge_port") << port;
        EXPECT_FALSE(app.research_bridge.has_value()) << port;
        EXPECT_FALSE(std::filesystem::exists(descriptor_)) << port;
    }
}

}  // namespace
}  // namespace orlaya
