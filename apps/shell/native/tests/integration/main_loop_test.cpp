// The main loop of the real toolkit as workers meet it: what work throws on the main thread
// comes back to the waiting worker, callbacks that throw inside the toolkit's C code are
// contained (and a page still gets its answer), and once the loop has ended every hand-off,
// queued or new, fails at once instead of waiting. Each case runs the application once, so each
// gets a process of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/main_thread.h"
#include "platform.h"

namespace orlaya {
namespace {

using namespace std::chrono_literals;

// Far enough that a wait reaching it would stop the test by its time limit.
constexpr auto kLongWait = 60s;

platform::AppConfig test_config(const std::string& name, std::string url) {
    platform::AppConfig config;
    // A private identity, so a browser the developer runs does not take over this launch.
    config.app_id = "com.tamberlyx.OrlayaBrowser.Test." + name;
    config.trusted_page_prefixes = {std::string(platform::kAssetOrigin) + "/"};
    config.main_window = {
        .label = platform::kMainWindow,
        .title = "main loop test",
        .size = {800, 600},
        .min_size = {400, 300},
        .url = std::move(url),
        .bridge = platform::Bridge::Commands,
    };
    return config;
}

Result<int> run(platform::AppConfig config) {
    char program[] = "main_loop_test";
    char* argv[] = {program, nullptr};
    return platform::run_app(std::move(config), 1, argv);
}

std::string error_of(const auto& result) {
    return result ? std::string("<ok>") : result.error();
}

TEST(MainLoop, HandOffsCarryWhatTheMainThreadThrewAndFailAtOnceAfterTheLoopEnds) {
    std::string thrown;
    std::string healthy;
    std::string ran_while_quitting;
    std::string queued_at_end;
    std::string after_end;
    std::string event_after_end;
    std::thread worker;

    auto config = test_config("MainLoop", "about:blank");
    config.setup = [&]() -> Result<void> {
        worker = std::thread([&] {
            thrown = error_of(on_main([]() -> int { throw std::runtime_error("boom on main"); },
                                      deadline_in(kLongWait)));
            healthy =
                error_of(on_main([] { return platform::window_exists(platform::kMainWindow); },
                                 deadline_in(kLongWait)));

            // While the main thread ends the loop, a second worker keeps handing it work: the
            // loop runs what it still gets to, and the rest fails at once when it ends.
            std::thread late([&] {
                for (;;) {
                    auto handed = on_main([] { return 1; }, deadline_in(kLongWait));
                    if (!handed) {
                        queued_at_end = handed.error();
                        return;
                    }
                }
            });
            ran_while_quitting =
                error_of(on_main([] { platform::quit_app(); }, deadline_in(kLongWait)));
            late.join();
            after_end = error_of(on_main([] { return 2; }, deadline_in(kLongWait)));
            event_after_end = error_of(platform::emit_all("test-event", 1));
        });
        return {};
    };
    auto status = run(std::move(config));
    worker.join();
    ASSERT_TRUE(status.has_value()) << status.error();

    EXPECT_EQ(thrown, "failed on the main thread: boom on main");
    EXPECT_EQ(healthy, "<ok>");
    EXPECT_EQ(ran_while_quitting, "<ok>");
    EXPECT_EQ(queued_at_end, kMainLoopEnded);
    EXPECT_EQ(after_end, kMainLoopEnded);
    EXPECT_EQ(event_after_end, kMainLoopEnded);
    EXPECT_TRUE(platform::main_loop_ended());
}

// Sends `script` to the chrome page until it runs there (the first tries can meet the blank
// document before the chrome's), then hands its answer to `done`.
void run_in_chrome(const std::string& script, std::function<void(Result<platform::Json>)> done,
                   int attempts = 50) {
    platform::run_script_in_window(platform::kMainWindow, script,
                                   [script, done, attempts](Result<platform::Json> answer) {
                                       if (!answer && attempts > 1) {
                                           run_in_chrome(script, done, attempts - 1);
                                           return;
                                       }
                                       done(std::move(answer));
                                   });
}

constexpr const char* kInvokeProbe = R"JS(
const deadline = Date.now() + 20000;
while (!(window.__ORLAYA__ && document.readyState === 'complete')) {
  if (Date.now() > deadline) throw new Error('chrome did not load');
  await new Promise((r) => setTimeout(r, 25));
}
try {
  return { ok: await window.__ORLAYA__.invoke('anything', {}) };
} catch (error) {
  return { error };
}
)JS";

TEST(MainLoop, CallbacksThatThrowAreContainedAndAPageStillGetsItsAnswer) {
    std::mutex mutex;
    std::vector<std::string> finished;  // addresses of loads that finished, in order
    std::atomic<int> filter_throws{0};
    // Each step waits for the one before, so no navigation cuts another short.
    auto [first_loaded, first_giver] = MainAnswer<std::string>::make();
    auto [refused, refused_giver] = MainAnswer<std::string>::make();
    auto [second_loaded, second_giver] = MainAnswer<std::string>::make();
    std::string steps;
    Result<platform::Json> page_answer = fail("the page was never asked");
    std::thread worker;

    platform::ChildViewHandlers handlers{
        .allow_navigation = [&filter_throws,
                             giver = refused_giver](const std::string& uri) -> bool {
            if (uri.find("refuse-me") != std::string::npos) {
                ++filter_throws;
                giver.give(uri);
                throw std::runtime_error("filter blew up");
            }
            return true;
        },
        .on_new_window = {},
        .on_load =
            [&mutex, &finished, first = first_giver, second = second_giver](
                platform::LoadPhase phase, const std::string& uri) {
                if (phase != platform::LoadPhase::Finished) {
                    return;
                }
                {
                    std::lock_guard lock(mutex);
                    finished.push_back(uri);
                }
                (uri.find("second") != std::string::npos ? second : first).give(uri);
                throw std::runtime_error("load handler blew up");
            },
    };
    auto config = test_config("Callbacks", std::string(platform::kAssetOrigin) + "/index.html");
    config.on_call = [](platform::IncomingCall, platform::Reply) {
        throw std::runtime_error("dispatch blew up");
    };
    config.setup = [&]() -> Result<void> {
        auto created =
            platform::create_child_view(platform::kMainWindow, {.label = "guarded",
                                                                .url = "data:text/html,first",
                                                                .rect = {0, 100, 200, 200},
                                                                .handlers = handlers});
        if (!created) {
            return created;
        }
        worker = std::thread([&] {
            // The refused address comes between two others; only those two finish loading.
            auto go = [](const char* address) {
                (void)on_main(
                    [address] { return platform::navigate_child_view("guarded", address); },
                    deadline_in(kLongWait));
            };
            auto step = [&steps](MainAnswer<std::string>& answer) {
                auto uri = answer.wait_until(deadline_in(kLongWait));
                steps += (uri ? *uri : uri.error()) + "\n";
            };
            step(first_loaded);
            go("data:text/html,refuse-me");
            step(refused);
            go("data:text/html,second");
            step(second_loaded);
            auto [answered, giver] = MainAnswer<platform::Json>::make();
            (void)on_main(
                [giver] {
                    run_in_chrome(kInvokeProbe,
                                  [giver](Result<platform::Json> r) { giver.give(std::move(r)); });
                },
                deadline_in(kLongWait));
            page_answer = answered.wait_until(deadline_in(kLongWait));
            (void)on_main([] { platform::quit_app(); }, deadline_in(kLongWait));
        });
        return {};
    };
    auto status = run(std::move(config));
    worker.join();
    ASSERT_TRUE(status.has_value()) << status.error();

    EXPECT_EQ(steps, "data:text/html,first\ndata:text/html,refuse-me\ndata:text/html,second\n");
    EXPECT_EQ(filter_throws.load(), 1);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(finished,
                  (std::vector<std::string>{"data:text/html,first", "data:text/html,second"}));
    }
    ASSERT_TRUE(page_answer.has_value()) << page_answer.error();
    EXPECT_EQ((*page_answer)["error"], "command call failed: dispatch blew up") << *page_answer;
}

}  // namespace
}  // namespace orlaya
