// The lookup guard every unit test program links (no_public_lookups.cpp), through the
// application's own resolver: only loopback resolves, any other name fails the test it runs in,
// on whichever thread, and gets no answer.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <thread>

#include "research/public_address.h"

namespace orlaya::research {
namespace {

TEST(NoPublicLookups, OnlyLoopbackResolvesAndAnyOtherNameFailsTheTest) {
    for (const char* loopback : {"localhost", "127.0.0.1", "::1"}) {
        auto found = resolve_with_system(loopback, 80);
        ASSERT_TRUE(found) << loopback << ": " << found.error();
        ASSERT_FALSE(found->empty()) << loopback;
        for (const auto& address : *found) {
            EXPECT_FALSE(is_public_address(address)) << loopback;
        }
    }

    static Result<std::vector<IpAddress>> refused = std::vector<IpAddress>{};
    EXPECT_NONFATAL_FAILURE(refused = resolve_with_system("lookup-guard-probe.invalid", 443),
                            "looked up \"lookup-guard-probe.invalid\"");
    EXPECT_FALSE(refused) << "the guard let the lookup through";
    // The loader resolves on its request's thread, not the test's.
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
        std::thread([] { refused = resolve_with_system("other-thread.invalid", 80); }).join(),
        "looked up \"other-thread.invalid\"");
    EXPECT_FALSE(refused);
}

}  // namespace
}  // namespace orlaya::research
