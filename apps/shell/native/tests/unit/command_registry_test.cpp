/*
 * Tests dispatching named commands through a registry and a task pool. A probe command that
 * declares one argument of each type checks that valid JSON reaches its handler converted. It also
 * checks that unknown names and ill-typed arguments are refused with exact error texts before the
 * handler runs. Handlers that misread their own arguments get error texts as well. The call helper
 * turns dispatch's answer callback into a blocking result with a five-second limit, and every
 * fixture test goes through it. Further cases cover duplicate registration, throwing handlers in
 * both modes, and async calls answering out of dispatch order.
 */
#include "commands/command_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

#include "commands/dispatcher.h"

namespace orlaya {
namespace {

using namespace std::chrono_literals;

// A command that exists only in tests: it declares one argument of every type and echoes what
// the handler received, so the checks before the handler are visible.
CommandSpec probe_command(std::atomic<int>& runs) {
    // The spec lists six arguments: five required ones, one per ArgType, plus an optional Text.
    // The handler reads each one back with the matching accessor.
    return {
        .name = "test_probe",
        .mode = Mode::Sync,
        .args = {{"tabId", ArgType::Text},
                 {"x", ArgType::Number},
                 {"active", ArgType::Bool},
                 {"tabIds", ArgType::TextList},
                 {"data", ArgType::Any},
                 {"activeTabId", ArgType::Text, Presence::Optional}},
        .handler = [&runs](const CallContext&, const Args& args) -> Result<Json> {
            // The count goes up before any argument is read, so a refused call that leaves runs at
            // zero proves dispatch stopped it before the handler.
            ++runs;
            auto tab_id = args.text("tabId");
            auto x = args.number("x");
            auto active = args.boolean("active");
            auto tab_ids = args.text_list("tabIds");
            auto data = args.any("data");
            auto active_tab = args.optional_text("activeTabId");
            // Each read returns its own Result. first_failure yields the earliest failed one's
            // error text, or nullopt when all six succeeded and the echo below is built.
            if (auto failed = first_failure(tab_id, x, active, tab_ids, data, active_tab)) {
                return fail(*failed);
            }
            return Json{{"tabId", *tab_id},  {"x", *x},
                        {"active", *active}, {"tabIds", *tab_ids},
                        {"data", *data},     {"activeTabId", active_tab->value_or("<none>")}};
        },
    };
}

// Hands dispatch a callback that fulfils a promise, then waits on the matching future. If no
// answer arrives within five seconds it returns the error "no answer", so a dispatch path that
// never calls back fails an expectation instead of hanging the suite.
Result<Json> call(const CommandRegistry& registry, TaskPool& pool, std::string_view name,
                  const Json& args) {
    std::promise<Result<Json>> answer;
    auto future = answer.get_future();
    dispatch(registry, pool, CallContext{"main"}, name, args,
             [&answer](Result<Json> result) { answer.set_value(std::move(result)); });
    if (future.wait_for(5s) != std::future_status::ready) {
        return fail("no answer");
    }
    return future.get();
}

// Each test gets a fresh registry with the probe registered and a two-worker pool. The ASSERT in
// SetUp stops the test if registration is refused.
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(registry.add(probe_command(runs))); }

    // All five required arguments with valid values; the optional activeTabId is left out on
    // purpose.
    const Json valid{
        {"tabId", "t1"}, {"x", 1.5}, {"active", true}, {"tabIds", {"a"}}, {"data", {{"k", 1}}}};
    // Members are destroyed in reverse order: pool first, then registry, then runs. The counter
    // the handler captures by reference therefore outlives both.
    std::atomic<int> runs{0};
    CommandRegistry registry;
    TaskPool pool{2};
};

// The number 1.5 arrives unchanged, the Any object passes through whole, and the missing optional
// reads as absent. The handler ran exactly once.
TEST_F(Dispatch, ValidCallReachesHandlerWithConvertedArguments) {
    auto result = call(registry, pool, "test_probe", valid);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ((*result)["tabId"], "t1");
    EXPECT_EQ((*result)["x"], 1.5);
    EXPECT_EQ((*result)["data"]["k"], 1);
    EXPECT_EQ((*result)["activeTabId"], "<none>");
    EXPECT_EQ(runs, 1);
}

// A null optional counts as absent, unlike the "null for required" case below, which is refused.
// The results are dereferenced unchecked, so both calls are expected to succeed.
TEST_F(Dispatch, OptionalArgumentMayBeNullOrPresent) {
    Json args = valid;
    args["activeTabId"] = nullptr;
    EXPECT_EQ((*call(registry, pool, "test_probe", args))["activeTabId"], "<none>");
    args["activeTabId"] = "t9";
    EXPECT_EQ((*call(registry, pool, "test_probe", args))["activeTabId"], "t9");
}

// Twelve calls that dispatch must refuse, each with an exact message. Names match
// case-sensitively, and null for a required argument counts as missing. An optional argument that
// is present is still type-checked, and the whole argument value must be an object.
TEST_F(Dispatch, RefusedCallsNameTheProblemAndNeverRunTheHandler) {
    struct Case {
        const char* label;
        std::string name;
        Json args;
        std::string expected;
    };
    // Both helpers copy the valid arguments and change one key, so each case differs from a
    // passing call in exactly one place.
    auto without = [this](const char* key) {
        Json args = valid;
        args.erase(key);
        return args;
    };
    auto with = [this](const char* key, Json value) {
        Json args = valid;
        args[key] = std::move(value);
        return args;
    };
    const std::vector<Case> cases = {
        {"unknown name", "no_such_command", valid, "command not found: no_such_command"},
        {"differs only in case", "Test_Probe", valid, "command not found: Test_Probe"},
        {"missing text", "test_probe", without("tabId"),
         "invalid argument `tabId` for command `test_probe`: missing required argument"},
        {"missing bool", "test_probe", without("active"),
         "invalid argument `active` for command `test_probe`: missing required argument"},
        {"missing any", "test_probe", without("data"),
         "invalid argument `data` for command `test_probe`: missing required argument"},
        {"null for required", "test_probe", with("tabId", nullptr),
         "invalid argument `tabId` for command `test_probe`: missing required argument"},
        {"number for text", "test_probe", with("tabId", 7),
         "invalid argument `tabId` for command `test_probe`: expected text, got a number"},
        {"text for number", "test_probe", with("x", "1"),
         "invalid argument `x` for command `test_probe`: expected a number, got text"},
        {"number for bool", "test_probe", with("active", 1),
         "invalid argument `active` for command `test_probe`: expected a boolean, got a number"},
        {"mixed list", "test_probe", with("tabIds", Json::array({"a", 2})),
         "invalid argument `tabIds` for command `test_probe`: expected a list of text, got a list"},
        {"optional of wrong type", "test_probe", with("activeTabId", false),
         "invalid argument `activeTabId` for command `test_probe`: expected text, got a boolean"},
        {"arguments not an object", "test_probe", Json::array({1}),
         "invalid arguments for command `test_probe`: expected an object, got a list"},
    };
    // ASSERT_FALSE ends the test at the first case that unexpectedly succeeds, and the label
    // identifies which case it was.
    for (const auto& c : cases) {
        auto result = call(registry, pool, c.name, c.args);
        ASSERT_FALSE(result.has_value()) << c.label;
        EXPECT_EQ(result.error(), c.expected) << c.label;
    }
    // Checked once after all twelve calls: none of them reached the handler.
    EXPECT_EQ(runs, 0);
}

// A handler that reads what its command does not declare, reads a declared argument as another
// type, or reads an absent optional one as present gets an error text, never undefined
// behaviour; what it does read correctly still comes through.
TEST(CommandRegistry, MisreadArgumentsAreErrorTextsNamingCommandAndArgument) {
    // The handler is empty because extract_args is called directly here and nothing is dispatched.
    CommandSpec spec{.name = "test_reads",
                     .mode = Mode::Sync,
                     .args = {{"tabId", ArgType::Text},
                              {"x", ArgType::Number},
                              {"data", ArgType::Any},
                              {"activeTabId", ArgType::Text, Presence::Optional}},
                     .handler = {}};
    // data is present as null, which an Any argument accepts. activeTabId is left absent.
    auto args = extract_args(spec, Json{{"tabId", "t1"}, {"x", 2}, {"data", nullptr}});
    ASSERT_TRUE(args.has_value()) << args.error();
    // Maps a successful read to the marker "<read>", so successes and failures compare in one
    // table of strings.
    auto error_of = [](const auto& read) { return read ? std::string("<read>") : read.error(); };
    const struct {
        const char* label;
        std::string error;
        std::string expected;
    } cases[] = {
        {"undeclared text", error_of(args->text("url")),
         "command `test_reads` read argument `url`, which it does not declare"},
        {"undeclared number", error_of(args->number("width")),
         "command `test_reads` read argument `width`, which it does not declare"},
        {"undeclared boolean", error_of(args->boolean("active")),
         "command `test_reads` read argument `active`, which it does not declare"},
        {"undeclared list", error_of(args->text_list("tabIds")),
         "command `test_reads` read argument `tabIds`, which it does not declare"},
        {"undeclared any", error_of(args->any("tabs")),
         "command `test_reads` read argument `tabs`, which it does not declare"},
        {"undeclared optional", error_of(args->optional_text("query")),
         "command `test_reads` read argument `query`, which it does not declare"},
        {"text read as a number", error_of(args->number("tabId")),
         "command `test_reads` read argument `tabId` as a number, but declares it as text"},
        {"number read as text", error_of(args->text("x")),
         "command `test_reads` read argument `x` as text, but declares it as a number"},
        {"number read as a boolean", error_of(args->boolean("x")),
         "command `test_reads` read argument `x` as a boolean, but declares it as a number"},
        {"absent optional read as required", error_of(args->text("activeTabId")),
         "command `test_reads` read argument `activeTabId`, which is absent"},
        {"declared, present, read right", error_of(args->text("tabId")), "<read>"},
        {"declared any, null", error_of(args->any("data")), "<read>"},
        {"absent optional read as optional", error_of(args->optional_text("activeTabId")),
         "<read>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error, c.expected) << c.label;
    }
    // A JSON integer 2 declared as Number reads back as 2. The absent optional reads as nullopt
    // rather than an error.
    EXPECT_EQ(*args->number("x"), 2);
    EXPECT_EQ(*args->optional_text("activeTabId"), std::nullopt);
    EXPECT_TRUE(args->any("data")->is_null());
}

// Arguments may be Results of different value types. The answer is the first failure in argument
// order, not in order of creation: given (second, first), it reports "second".
TEST(CommandRegistry, FirstFailureIsTheEarliestFailedRead) {
    Result<int> ok = 1;
    Result<std::string> first = fail("first");
    Result<double> second = fail("second");
    EXPECT_EQ(first_failure(ok, ok), std::nullopt);
    EXPECT_EQ(first_failure(ok, first, second), "first");
    EXPECT_EQ(first_failure(second, first), "second");
}

TEST(CommandRegistry, RegisteringANameTwiceFails) {
    CommandRegistry registry;
    // Positional aggregate initialisation with name, mode, no arguments, and a handler answering
    // JSON null.
    auto spec = CommandSpec{
        "twice", Mode::Sync, {}, [](auto&, auto&) -> Result<Json> { return Json(nullptr); }};
    ASSERT_TRUE(registry.add(spec));
    // The second add of the same name fails with the name in the text. The size stays 1, so the
    // first registration is kept.
    auto again = registry.add(spec);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "command registered twice: twice");
    EXPECT_EQ(registry.size(), 1u);
}

// A single-worker pool runs the async case. The exception text comes back as "<name> failed:
// exploded" whichever mode the command uses.
TEST(CommandRegistry, ThrowingHandlersAnswerWithTheirTextInBothModes) {
    CommandRegistry registry;
    TaskPool pool{1};
    for (auto [name, mode] : {std::pair{"boom_sync", Mode::Sync}, {"boom_async", Mode::Async}}) {
        ASSERT_TRUE(registry.add({name, mode, {}, [](auto&, auto&) -> Result<Json> {
                                      throw std::runtime_error("exploded");
                                  }}));
    }
    for (const char* name : {"boom_sync", "boom_async"}) {
        auto result = call(registry, pool, name, Json::object());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), std::string(name) + " failed: exploded");
    }
    // The pool survived the throw and keeps answering.
    auto after = call(registry, pool, "boom_async", nullptr);
    EXPECT_FALSE(after.has_value());
}

// Two workers run two async commands. "slow" blocks until "fast" has been answered, so the test
// passes only if both run at once and answers are delivered as each finishes.
TEST(CommandRegistry, AsyncCallsRunConcurrentlyAndAnswerInCompletionOrder) {
    CommandRegistry registry;
    TaskPool pool{2};
    std::promise<void> fast_answered;
    auto fast_answered_future = fast_answered.get_future().share();
    ASSERT_TRUE(registry.add({"slow", Mode::Async, {}, [&](auto&, auto&) -> Result<Json> {
                                  // Finishes only once "fast", called after it, has been
                                  // answered: that proves the two calls were not serialised.
                                  if (fast_answered_future.wait_for(5s) !=
                                      std::future_status::ready) {
                                      // After five seconds without fast's answer, slow answers
                                      // with the error "serialised". record stores that text as
                                      // the name, and the order check fails.
                                      return fail("serialised");
                                  }
                                  return Json("slow");
                              }}));
    ASSERT_TRUE(registry.add(
        {"fast", Mode::Async, {}, [&](auto&, auto&) -> Result<Json> { return Json("fast"); }}));
    std::mutex order_mutex;
    std::vector<std::string> order;
    std::promise<void> both;
    // Runs on whichever worker answers. The mutex guards order, because both answers can arrive at
    // the same time.
    auto record = [&](Result<Json> result) {
        std::string name = result ? result->get<std::string>() : result.error();
        std::lock_guard<std::mutex> lock(order_mutex);
        order.push_back(name);
        // Setting this releases the blocked slow handler.
        if (name == "fast") {
            fast_answered.set_value();
        }
        if (order.size() == 2) {
            both.set_value();
        }
    };
    // An empty context and null arguments are enough, since neither command declares any argument.
    dispatch(registry, pool, {}, "slow", nullptr, record);
    dispatch(registry, pool, {}, "fast", nullptr, record);
    // Ten seconds is longer than slow's five-second wait. If the calls were serialised, both
    // answers still arrive and the failure shows in the order check rather than as a timeout.
    ASSERT_EQ(both.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow"}));
}

}  // namespace
}  // namespace orlaya
