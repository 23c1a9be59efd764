// Waiting for the main thread, against the in-memory platform: what the work answers or throws
// comes back to the waiter, a busy main thread costs the waiter no more than its deadline, and
// the end of the main loop ends every wait at once.

#include "commands/main_thread.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "fake_platform.h"

namespace orlaya {
namespace {

using namespace std::chrono_literals;

// Far enough that a wait reaching it would stop the test by its time limit.
constexpr auto kForever = std::chrono::hours(1);

// The fake platform is reset before and after each test, so held tasks, the hold flag and an ended
// loop never carry into the next test.
class MainThread : public ::testing::Test {
protected:
    void SetUp() override { platform::fake::reset(); }
    void TearDown() override { platform::fake::reset(); }

    // Waits until the busy main thread holds `count` tasks.
    static bool held(size_t count) {
        // Polls under the fake platform's lock for up to 30 seconds. Returning false lets an
        // ASSERT fail instead of the test hanging.
        auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until) {
            {
                auto lock = platform::fake::lock();
                if (platform::fake::state().main_tasks.size() == count) {
                    return true;
                }
            }
            std::this_thread::yield();
        }
        return false;
    }
    // With the hold flag set, work handed to the main thread waits in main_tasks until
    // run_main_tasks runs it.
    static void busy() {
        auto lock = platform::fake::lock();
        platform::fake::state().hold_main_tasks = true;
    }
};

// Turns a success into "<ok>", so successes and failures compare as strings.
std::string error_of(const auto& result) {
    return result ? std::string("<ok>") : result.error();
}

TEST_F(MainThread, TheWorksAnswerComesBackAsItsOwnResult) {
    // A plain return value comes back wrapped in a Result, a work's own failed Result passes
    // through unchanged, and void work yields success. ran is already true when on_main returns.
    EXPECT_EQ(on_main([] { return 42; }, deadline_in(kForever)), 42);
    EXPECT_EQ(error_of(on_main([]() -> Result<int> { return fail("own failure"); },
                               deadline_in(kForever))),
              "own failure");
    bool ran = false;
    EXPECT_TRUE(on_main([&ran] { ran = true; }, deadline_in(kForever)).has_value());
    EXPECT_TRUE(ran);
}

// A std::exception becomes "failed on the main thread: " followed by its message. Any other thrown
// value becomes "unknown error".
TEST_F(MainThread, WhatTheWorkThrowsReachesTheWaiterAsText) {
    const struct {
        const char* label;
        std::function<int()> work;
        std::string expected;
    } cases[] = {
        {"an exception", []() -> int { throw std::runtime_error("views went away"); },
         "failed on the main thread: views went away"},
        {"anything else", []() -> int { throw 7; }, "failed on the main thread: unknown error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(on_main(c.work, deadline_in(kForever))), c.expected) << c.label;
    }
    // Thrown while the caller waited on another thread, too.
    busy();
    auto waiter = std::async(std::launch::async, [] {
        return on_main([]() -> int { throw std::runtime_error("late"); }, deadline_in(kForever));
    });
    // held(1) confirms the task is queued before it is run. run_main_tasks reports running one
    // task, and the throw then reaches the waiting thread.
    ASSERT_TRUE(held(1));
    EXPECT_EQ(platform::fake::run_main_tasks(), 1u);
    EXPECT_EQ(error_of(waiter.get()), "failed on the main thread: late");
}

// After 20 ms the waiter gets kMainThreadTimedOut while the work is still queued. Running the
// queue later still runs the work. The flag is captured by shared pointer, so it still exists for
// that late run.
TEST_F(MainThread, ABusyMainThreadCostsTheWaiterItsDeadlineAndTheWorkStillRunsLater) {
    busy();
    auto ran = std::make_shared<std::atomic<bool>>(false);
    auto result = on_main([ran] { ran->store(true); }, deadline_in(20ms));
    EXPECT_EQ(error_of(result), kMainThreadTimedOut);
    EXPECT_FALSE(ran->load());
    EXPECT_EQ(platform::fake::run_main_tasks(), 1u);
    EXPECT_TRUE(ran->load());
}

// Ending the loop fails the queued hand-off with kMainLoopEnded without running it. A hand-off
// made afterwards fails at once without queuing anything, which is why main_tasks is empty.
TEST_F(MainThread, TheLoopsEndFailsQueuedAndLaterHandOffsAtOnce) {
    busy();
    auto ran = std::make_shared<std::atomic<bool>>(false);
    auto queued = std::async(std::launch::async, [ran] {
        return on_main([ran] { ran->store(true); }, deadline_in(kForever));
    });
    ASSERT_TRUE(held(1));
    platform::fake::end_main_loop();
    EXPECT_EQ(error_of(queued.get()), kMainLoopEnded);
    EXPECT_FALSE(ran->load());

    EXPECT_EQ(error_of(on_main([ran] { ran->store(true); }, deadline_in(kForever))),
              kMainLoopEnded);
    EXPECT_FALSE(ran->load());
    EXPECT_TRUE(platform::fake::state().main_tasks.empty());
}

TEST_F(MainThread, ALaterAnswerEndsByValueByItsGiverGoingOrByTheLoopsEnd) {
    {
        // make returns the waiting side and the giving side as a pair. Only the first give counts,
        // so the second is ignored.
        auto [answer, giver] = MainAnswer<std::string>::make();
        giver.give(std::string("first"));
        giver.give(std::string("second"));
        EXPECT_EQ(answer.wait_until(deadline_in(kForever)), "first");
    }
    {
        auto [answer, giver] = MainAnswer<std::string>::make();
        { auto gone = std::move(giver); }
        // Destroying the giver without giving wakes the waiter with kMainThreadDropped.
        EXPECT_EQ(error_of(answer.wait_until(deadline_in(kForever))), kMainThreadDropped);
    }
    {
        auto [answer, giver] = MainAnswer<std::string>::make();
        EXPECT_EQ(error_of(answer.wait_until(deadline_in(10ms))), kMainThreadTimedOut);
    }
    {
        // A script's answer that will never come once the loop is gone.
        auto [answer, giver] = MainAnswer<std::string>::make();
        // Only signals that the thread has started. The loop may end just before or during the
        // wait, and the expected result is kMainLoopEnded either way.
        std::promise<void> waiting;
        auto waiter = std::async(std::launch::async, [&answer, &waiting] {
            waiting.set_value();
            return answer.wait_until(deadline_in(kForever));
        });
        waiting.get_future().wait();
        platform::fake::end_main_loop();
        EXPECT_EQ(error_of(waiter.get()), kMainLoopEnded);
    }
}

// Once the loop has ended, both emit_to and emit_all fail with kMainLoopEndedMessage instead of
// delivering.
TEST_F(MainThread, EventsFailOnceTheLoopHasEnded) {
    ASSERT_TRUE(platform::create_window({.label = "main"}));
    EXPECT_TRUE(platform::emit_to("main", "e", 1).has_value());
    platform::fake::end_main_loop();
    EXPECT_EQ(error_of(platform::emit_to("main", "e", 1)), platform::kMainLoopEndedMessage);
    EXPECT_EQ(error_of(platform::emit_all("e", 1)), platform::kMainLoopEndedMessage);
}

}  // namespace
}  // namespace orlaya
