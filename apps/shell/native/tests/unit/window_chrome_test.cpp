/*
 * Drives window_chrome_action against the fake platform, both directly and through the async
 * command. Each test starts from a reset fake holding one window labelled "main" and reads its
 * state through copies taken under the fake's lock. The tests check that only exact action names
 * act on that window and that failures come back as text.
 */
#include "app/window_chrome.h"

#include <gtest/gtest.h>

#include <future>

#include "commands/dispatcher.h"
#include "fake_platform.h"

namespace orlaya {
namespace {

namespace fake = platform::fake;

class WindowChrome : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        ASSERT_TRUE(platform::create_window({.label = "main", .title = "Orlaya Browser"}));
    }
    // Copies the window while the lock is held, so assertions read a stable value rather than
    // shared state.
    fake::FakeWindow main_window() {
        auto held = fake::lock();
        return fake::state().windows.at("main");
    }
};

TEST_F(WindowChrome, MaximizeTogglesBetweenMaximizedAndRestored) {
    ASSERT_TRUE(window_chrome_action("maximize"));
    EXPECT_TRUE(main_window().maximized);
    ASSERT_TRUE(window_chrome_action("maximize"));
    EXPECT_FALSE(main_window().maximized);
    ASSERT_TRUE(window_chrome_action("maximize"));
    EXPECT_TRUE(main_window().maximized);
}

TEST_F(WindowChrome, MinimizeAndClose) {
    ASSERT_TRUE(window_chrome_action("minimize"));
    EXPECT_TRUE(main_window().minimized);
    ASSERT_TRUE(window_chrome_action("close"));
    EXPECT_FALSE(platform::window_exists("main"));
}

TEST_F(WindowChrome, UnknownActionsAreRefusedWithoutTouchingTheWindow) {
    // Matching is exact: a different case, an empty name, a leading space or an unsupported action
    // is refused, and the message repeats the name as given.
    for (const char* action : {"Minimize", "", "MAXIMIZE", " close", "fullscreen"}) {
        auto result = window_chrome_action(action);
        ASSERT_FALSE(result.has_value()) << action;
        EXPECT_EQ(result.error(), std::string("Unknown window action: ") + action);
    }
    auto window = main_window();
    EXPECT_FALSE(window.minimized);
    EXPECT_FALSE(window.maximized);
}

TEST_F(WindowChrome, CloseLeavesOtherWindowsOpen) {
    ASSERT_TRUE(platform::create_window({.label = "social-console"}));
    ASSERT_TRUE(window_chrome_action("close"));
    EXPECT_FALSE(platform::window_exists("main"));
    EXPECT_TRUE(platform::window_exists("social-console"));
}

TEST_F(WindowChrome, FailuresComeBackAsText) {
    {
        auto held = fake::lock();
        // The block is scoped so the lock is released before the action runs and reads the
        // injected failure.
        fake::state().window_failure = "the window system refused";
    }
    auto refused = window_chrome_action("minimize");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "the window system refused");

    // After the reset no main window exists, and even the unknown name "Minimize" reports the
    // missing window, so the window is looked up before the name is checked.
    fake::reset();
    auto missing = window_chrome_action("Minimize");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "Main window not found");
}

TEST_F(WindowChrome, CommandIsAsyncAndChecksItsArgument) {
    CommandRegistry registry;
    // One worker runs the async handler, and run blocks on the promise until dispatch's callback
    // delivers the result.
    TaskPool pool{1};
    ASSERT_TRUE(register_window_chrome_commands(registry));
    ASSERT_EQ(registry.find("window_chrome_action")->mode, Mode::Async);

    auto run = [&](const Json& args) {
        std::promise<Result<Json>> answer;
        dispatch(registry, pool, {"main"}, "window_chrome_action", args,
                 [&](Result<Json> r) { answer.set_value(std::move(r)); });
        return answer.get_future().get();
    };
    auto missing = run(Json::object());
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().find("`action`"), std::string::npos) << missing.error();

    auto done = run({{"action", "maximize"}});
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_TRUE(done->is_null());
    EXPECT_TRUE(main_window().maximized);
}

}  // namespace
}  // namespace orlaya
