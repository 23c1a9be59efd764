#pragma once

// The one sequence of storing, replacing and deleting that every token store must follow,
// whether the entry lives in the in-memory platform or in a real Secret Service.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "commands/command_registry.h"
#include "commands/dispatcher.h"

namespace orlaya {

struct TokenStoreStep {
    const char* name;
    const char* command;
    Json args;
    std::string token_after;
    bool has_token_after;
};

using TokenStoreCall = std::function<Result<Json>(std::string_view, const Json&)>;

// Calls a command from the main window and waits for its answer, which comes from the pool for
// the commands that run there.
inline Result<Json> call_and_wait(const CommandRegistry& registry, TaskPool& pool,
                                  std::string_view name, const Json& args) {
    auto answer = std::make_shared<std::promise<Result<Json>>>();
    auto future = answer->get_future();
    dispatch(registry, pool, {"main"}, name, args,
             [answer](Result<Json> r) { answer->set_value(std::move(r)); });
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << name << " did not answer";
        return fail("no answer");
    }
    return future.get();
}

// After each step, reading the token and asking whether there is one must agree with the step;
// `also` adds the checks only one store can make.
inline void expect_token_store_steps(const TokenStoreCall& call,
                                     const std::function<void(const TokenStoreStep&)>& also = {}) {
    const TokenStoreStep steps[] = {
        {"a fresh store reads the empty text", "secure_get_token", Json::object(), "", false},
        {"deleting nothing succeeds", "secure_delete_token", Json::object(), "", false},
        {"storing a token",
         "secure_store_token",
         {{"token", R"({"access_token":"a"})"}},
         R"({"access_token":"a"})",
         true},
        {"storing again keeps only the second value",
         "secure_store_token",
         {{"token", "second"}},
         "second",
         true},
        {"the empty text is stored but is no token",
         "secure_store_token",
         {{"token", ""}},
         "",
         false},
        {"storing after the empty text", "secure_store_token", {{"token", "third"}}, "third", true},
        {"deleting", "secure_delete_token", Json::object(), "", false},
        {"deleting twice", "secure_delete_token", Json::object(), "", false},
    };
    for (const auto& step : steps) {
        auto answer = call(step.command, step.args);
        ASSERT_TRUE(answer.has_value()) << step.name << ": " << answer.error();
        EXPECT_TRUE(answer->is_null() || step.command == std::string("secure_get_token"))
            << step.name;
        auto token = call("secure_get_token", Json::object());
        ASSERT_TRUE(token.has_value()) << step.name << ": " << token.error();
        EXPECT_EQ(*token, Json(step.token_after)) << step.name;
        auto has = call("auth_has_token", Json::object());
        ASSERT_TRUE(has.has_value()) << step.name << ": " << has.error();
        EXPECT_EQ(*has, Json(step.has_token_after)) << step.name;
        if (also) {
            also(step);
        }
    }
}

}  // namespace orlaya
