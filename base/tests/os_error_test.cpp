/*
 * Checks os_error_message: the system's text for a number, then "(os error N)". Error codes of the
 * generic and system categories read as their number, while codes of other categories keep their
 * own message(). Numbers unknown to the system keep their own text when many threads ask at once.
 */
#include "orlaya/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ios>
#include <string>
#include <thread>
#include <vector>

namespace orlaya {
namespace {

TEST(OsErrorMessage, SystemTextThenNumber) {
    EXPECT_EQ(os_error_message(EACCES), "Permission denied (os error 13)");
    EXPECT_EQ(os_error_message(ENOSPC), "No space left on device (os error 28)");
}

TEST(OsErrorMessage, ErrorCodesOfTheSystemReadAsTheirNumber) {
    struct Case {
        const char* name;
        std::error_code code;
        std::string text;
    };
    // The third category is neither generic nor system, so its expected text is whatever message()
    // gives, not the os-error form.
    const Case cases[] = {
        {"generic category", std::make_error_code(std::errc::permission_denied),
         "Permission denied (os error 13)"},
        {"system category", std::error_code(ENOENT, std::system_category()),
         "No such file or directory (os error 2)"},
        {"another category keeps its message", std::make_error_code(std::io_errc::stream),
         std::make_error_code(std::io_errc::stream).message()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os_error_message(c.code), c.text) << c.name;
    }
}

// The system composes the text of an unknown number in a buffer; one shared by all threads
// would hand a thread another thread's number.
TEST(OsErrorMessage, UnknownNumbersKeepTheirOwnTextOnEveryThread) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    std::vector<int> wrong(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong] {
            // Each thread uses its own number, e.g. thread 0 expects "Unknown error 100000 (os
            // error 100000)", so text composed for another thread shows up as a mismatch.
            int code = 100000 + t;
            std::string expected = "Unknown error " + std::to_string(code) + " (os error " +
                                   std::to_string(code) + ")";
            for (int i = 0; i < kRounds; ++i) {
                // Each thread writes only its own element, so the counters need no lock.
                wrong[t] += os_error_message(code) != expected;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

}  // namespace
}  // namespace orlaya
