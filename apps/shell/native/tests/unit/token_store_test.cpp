/*
 * Tests the token store's commands through the dispatcher against the in-memory fake platform,
 * alongside its direct functions. A fixture registers the commands in its own registry with a
 * one-thread pool and resets the fake state around each test. It reads the fake's secrets map
 * under the fake's lock, so tests can see exactly which entries exist. The tests cover the shared
 * store, replace and delete sequence, byte-exact round trips, failures that carry the store's own
 * text, argument checks before any store access, which commands block, and the build information
 * command.
 */
#include "identity/token_store.h"

#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "fake_platform.h"
#include "token_store_steps.h"

namespace orlaya {
namespace {

namespace fake = platform::fake;

class TokenStore : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset before registering, so secrets or a failure text left by an earlier test cannot
        // reach this one; TearDown resets again for whatever runs next.
        fake::reset();
        ASSERT_TRUE(register_token_store_commands(registry));
    }
    void TearDown() override { fake::reset(); }

    Result<Json> call(std::string_view name, const Json& args = Json::object()) {
        return call_and_wait(registry, pool, name, args);
    }
    std::map<std::pair<std::string, std::string>, std::string> entries() {
        // The whole map is copied while the lock is held, so the test compares a snapshot that the
        // pool thread cannot change while it is being read.
        auto held = fake::lock();
        return fake::state().secrets;
    }

    CommandRegistry registry;
    // One worker: the Blocking commands run on it, and call_and_wait blocks until that thread
    // answers.
    TaskPool pool{1};
};

TEST_F(TokenStore, OneEntryThatStoringReplacesAndDeletingRemoves) {
    // Runs the shared sequence through the dispatcher, adding one check after every step: storing
    // again, or storing the empty text, must replace the single entry and never add a second.
    expect_token_store_steps(
        [this](std::string_view name, const Json& args) { return call(name, args); },
        [this](const TokenStoreStep& step) { EXPECT_LE(entries().size(), 1u) << step.name; });
    ASSERT_TRUE(call("secure_store_token", {{"token", "kept"}}).has_value());
    auto stored = entries();
    ASSERT_EQ(stored.size(), 1u);
    // The map key is the pair of names the entry is stored under, so this pins both names as well
    // as the value.
    EXPECT_EQ(stored.begin()->first, std::make_pair(std::string("TamberLyx_Browser"),
                                                    std::string("current_session_token")));
    EXPECT_EQ(stored.begin()->second, "kept");
}

TEST_F(TokenStore, TokensComeBackByteForByte) {
    // The tokens are an embedded NUL (the explicit length 12 keeps it and "after"), multi-byte
    // UTF-8, 64 KiB, and leading and trailing spaces. Each one would expose a store that stops at
    // NUL, re-encodes, truncates or trims.
    const std::string tokens[] = {
        std::string("before\0after", 12),
        "Gr\xc3\xbc\xc3\x9f"
        "e \xf0\x9f\x8c\x8d",
        std::string(64 * 1024, 'x'),
        " leading and trailing spaces ",
    };
    for (const auto& token : tokens) {
        // Stored through the direct function, then read back both directly and through the
        // command, so both paths must return the same bytes.
        ASSERT_TRUE(secure_store_token(token));
        auto read = secure_get_token();
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, token);
        EXPECT_EQ(*call("secure_get_token"), Json(token));
    }
}

TEST_F(TokenStore, StoreFailuresAreTheStoresOwnTextForEveryCommand) {
    // Stored before the failure is set, so the existing entry is there to show that the failing
    // calls change nothing.
    ASSERT_TRUE(secure_store_token("existing"));
    {
        auto held = fake::lock();
        fake::state().secret_failure = "Cannot create an item in a locked collection";
    }
    const std::pair<const char*, Json> calls[] = {
        {"secure_store_token", {{"token", "new"}}},
        {"secure_get_token", Json::object()},
        {"secure_delete_token", Json::object()},
        {"auth_has_token", Json::object()},
    };
    // Every command, reads included, must fail with exactly the store's message, not a wrapped or
    // generic one.
    for (const auto& [command, args] : calls) {
        auto answer = call(command, args);
        ASSERT_FALSE(answer.has_value()) << command;
        EXPECT_EQ(answer.error(), "Cannot create an item in a locked collection") << command;
    }
    EXPECT_EQ(entries().begin()->second, "existing");
    // A registered command that does not touch the store still answers.
    EXPECT_TRUE(call("get_build_info").has_value());
}

TEST_F(TokenStore, ArgumentsAreCheckedBeforeTheStoreIsTouched) {
    ASSERT_TRUE(secure_store_token("existing"));
    for (const Json& bad : {Json::object(), Json({{"token", 42}}), Json({{"token", nullptr}}),
                            Json({{"token", Json::array({"a"})}})}) {
        auto answer = call("secure_store_token", bad);
        ASSERT_FALSE(answer.has_value()) << bad.dump();
        EXPECT_NE(answer.error().find("`token`"), std::string::npos) << answer.error();
    }
    EXPECT_EQ(entries().begin()->second, "existing");
}

TEST_F(TokenStore, CredentialStoreCommandsRunOffTheMainThreadAndBuildInfoOnIt) {
    // Blocking commands are answered later from the pool. A Sync command answers inside dispatch,
    // which the build information test relies on.
    const std::pair<const char*, Mode> cases[] = {
        {"secure_store_token", Mode::Blocking},  {"secure_get_token", Mode::Blocking},
        {"secure_delete_token", Mode::Blocking}, {"auth_has_token", Mode::Blocking},
        {"get_build_info", Mode::Sync},
    };
    for (const auto& [name, mode] : cases) {
        ASSERT_NE(registry.find(name), nullptr) << name;
        EXPECT_EQ(registry.find(name)->mode, mode) << name;
    }
}

TEST(BuildInformation, TheBuildsConstantsInDeclaredOrder) {
    // The dump keeps the declared key order, so comparing strings checks order as well as values;
    // the parsed comparison below checks only values.
    EXPECT_EQ(to_json(build_info()).dump(),
              R"({"channel":"public","version":"0.1.23","features":["public"]})");
    CommandRegistry registry;
    TaskPool pool{1};
    ASSERT_TRUE(register_token_store_commands(registry));
    std::optional<Result<Json>> answer;
    // No wait is needed: the Sync command's callback has run by the time dispatch returns, so
    // answer is already set. Null args are accepted here.
    dispatch(registry, pool, {"main"}, "get_build_info", nullptr,
             [&](Result<Json> r) { answer = r; });
    ASSERT_TRUE(answer.has_value() && answer->has_value());
    EXPECT_EQ(**answer,
              Json::parse(R"({"channel":"public","version":"0.1.23","features":["public"]})"));
}

}  // namespace
}  // namespace orlaya
