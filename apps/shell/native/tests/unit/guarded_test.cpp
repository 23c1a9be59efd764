/*
 * Tests Guarded, a value reached only through lock(), which returns a Result holding a guard. Four
 * threads each incrementing a thousand times must end at 4000. An exception thrown while a guard
 * is held poisons the value, so later locks return an error. A moved-from guard releases without
 * poisoning.
 */
#include "orlaya/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace orlaya {
namespace {

TEST(Guarded, LocksSerialiseWritersAcrossThreads) {
    Guarded<int> counter(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&counter] {
            for (int i = 0; i < 1000; ++i) {
                auto guard = counter.lock();
                ASSERT_TRUE(guard.has_value());
                // The first dereference opens the Result, the second reaches the int through the
                // guard.
                ++**guard;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(**counter.lock(), 4000);
}

TEST(Guarded, FailureWhileHoldingPoisonsEveryLaterLock) {
    Guarded<std::vector<int>> values;
    EXPECT_THROW(
        {
            auto guard = values.lock();
            (*guard)->push_back(1);
            throw std::runtime_error("handler failed halfway");
        },
        std::runtime_error);
    // Two attempts show the poison stays; it is not cleared by reporting it once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto again = values.lock();
        ASSERT_FALSE(again.has_value());
        EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
    }
}

TEST(Guarded, MovedGuardDoesNotPoisonOnNormalRelease) {
    Guarded<int> value(1);
    {
        auto guard = value.lock();
        // Both the moved-from guard and the moved-to one are destroyed normally at the brace, and
        // the write of 2 made through the moved guard is kept.
        auto moved = std::move(*guard);
        *moved = 2;
    }
    auto after = value.lock();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(**after, 2);
}

}  // namespace
}  // namespace orlaya
