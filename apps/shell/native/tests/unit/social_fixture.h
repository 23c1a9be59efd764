/*
 * Gives each social test a fresh fake platform and a host whose data and cache folders sit in one
 * temporary folder per test. The constructor resets the fake platform and points its data
 * directory at the same "data" folder the config's data_dir returns, so host and fake agree. The
 * destructor resets again, so no window or setting carries over into the next test. act runs one
 * action with the fixture's own state and config, and error_of folds the outcome into a single
 * string for comparison.
 */
#pragma once

// A social host on the in-memory platform with private data and cache folders.

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "social/social_host.h"
#include "temp_folder.h"

namespace orlaya::social {

inline constexpr const char* kPlanningOrigin = "http://127.0.0.1:4620";

class SocialHostTest : public ::testing::Test {
protected:
    SocialHostTest() {
        platform::fake::reset();
        // The fake state is only changed while this lock handle is alive.
        auto held = platform::fake::lock();
        platform::fake::state().data_dir = folder.path() / "data";
    }
    ~SocialHostTest() override { platform::fake::reset(); }

    Result<Json> act(std::string_view action, const Json& data = nullptr) {
        return dispatch_social_action(social, config, action, data);
    }
    std::string error_of(std::string_view action, const Json& data = nullptr) {
        auto result = act(action, data);
        // A success becomes "succeeded: " plus its JSON, so an unexpected success fails an error
        // comparison and shows the whole answer.
        return result ? "succeeded: " + result->dump() : result.error();
    }

    // Declared before config, so the folder exists before the config's lambdas can read its path.
    TempFolder folder{"orlaya-social"};
    NativeSocialState social;
    SocialHostConfig config{
        .product = "Orlaya Browser",
        .version = "0.1.23",
        .planning_origin = kPlanningOrigin,
        .device_state = {.data_dir = [this]() -> Result<std::filesystem::path> {
                             return folder.path() / "data";
                         },
                         .before_step = {}},
        .cache_dir = [this]() -> Result<std::filesystem::path> { return folder.path() / "cache"; },
    };
};

}  // namespace orlaya::social
