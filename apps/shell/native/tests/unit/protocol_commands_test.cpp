/*
 * Tests the protocol commands through the command dispatcher: parsing tamberlyx addresses, gating
 * routes by capabilities, normalizing navigation input and answering the identity stub. The
 * fixture registers the commands into its own registry before each test. Its call helper
 * dispatches a command and keeps the answer, which works because every one of these commands
 * answers before dispatch returns. The tests check argument errors, exact answer records, the key
 * order of navigation answers, and the exact error texts.
 */
#include "addresses/protocol_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "commands/dispatcher.h"

namespace orlaya {
namespace {

class ProtocolCommands : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(register_protocol_commands(registry_)); }

    // Synchronous commands answer inside dispatch, so no waiting is needed.
    Result<Json> call(std::string_view name, const Json& args) {
        // Starts as a failure, so a command that did not answer synchronously shows up as "no
        // answer" instead of an empty result.
        Result<Json> answer = fail("no answer");
        dispatch(registry_, pool_, {"main"}, name, args,
                 [&](Result<Json> r) { answer = std::move(r); });
        return answer;
    }

    CommandRegistry registry_;
    // A pool of one worker is enough, because synchronous commands never use it.
    TaskPool pool_{1};
};

TEST_F(ProtocolCommands, AllFourAreSynchronous) {
    for (const char* name : {"parse_tamberlyx", "resolve_tamberlyx_route", "normalize_navigation",
                             "get_identity_stub"}) {
        const CommandSpec* spec = registry_.find(name);
        ASSERT_NE(spec, nullptr) << name;
        EXPECT_EQ(spec->mode, Mode::Sync) << name;
    }
}

TEST_F(ProtocolCommands, BadArgumentsNameTheArgument) {
    struct Row {
        const char* name;
        const char* command;
        Json args;
        const char* argument;
    };
    // Each row gives the argument's name in backticks, as the error text must contain it; this
    // covers a missing, wrongly typed or null argument.
    const Row rows[] = {
        {"MissingRaw", "parse_tamberlyx", Json::object(), "`raw`"},
        {"NumberForRaw", "parse_tamberlyx", {{"raw", 7}}, "`raw`"},
        {"NullRaw", "resolve_tamberlyx_route", {{"raw", nullptr}}, "`raw`"},
        {"TextForCapabilities",
         "resolve_tamberlyx_route",
         {{"raw", "tbx://pay"}, {"capabilities", "sso:ecosystem"}},
         "`capabilities`"},
        {"NonTextCapability",
         "resolve_tamberlyx_route",
         {{"raw", "tbx://pay"}, {"capabilities", {"sso:ecosystem", 1}}},
         "`capabilities`"},
        {"MissingInput", "normalize_navigation", {{"raw", "example.org"}}, "`input`"},
    };
    for (const Row& row : rows) {
        auto result = call(row.command, row.args);
        ASSERT_FALSE(result.has_value()) << row.name;
        EXPECT_NE(result.error().find(row.argument), std::string::npos)
            << row.name << ": " << result.error();
    }
}

TEST_F(ProtocolCommands, ParseAnswersTheAddressRecord) {
    // The expected record shows the host lower-cased ("Fablon" becomes "fablon"), the path split
    // into segments, and the query kept in order as pairs, with "+" read as a space.
    auto uri = call("parse_tamberlyx", {{"raw", "tbx://Fablon/preview/a?x=1&y=a+b"}});
    ASSERT_TRUE(uri.has_value()) << uri.error();
    EXPECT_EQ(
        *uri,
        Json::parse(R"({"host":"fablon","path":["preview","a"],"query":[["x","1"],["y","a b"]]})"));
}

TEST_F(ProtocolCommands, RouteGateUsesOnlyTheGivenCapabilities) {
    struct Row {
        const char* name;
        Json args;
        const char* kind;
        bool ok;
    };
    // The guest stub lists "sso:ecosystem", yet without the argument "pay" stays closed.
    const Row rows[] = {
        {"Absent", {{"raw", "tbx://pay"}}, "pay", false},
        {"Null", {{"raw", "tbx://pay"}, {"capabilities", nullptr}}, "pay", false},
        {"Empty", {{"raw", "tbx://pay"}, {"capabilities", Json::array()}}, "pay", false},
        {"Granted", {{"raw", "tbx:pay"}, {"capabilities", {"sso:ecosystem"}}}, "pay", true},
        {"ScrapOnThisBuild",
         {{"raw", "tbx://scrap/x"}, {"capabilities", {"drennet:admin"}}},
         "scrap",
         false},
    };
    // Access depends only on the `capabilities` argument. "tbx:pay" without slashes is accepted
    // too, and "scrap" stays closed even with a capability given.
    for (const Row& row : rows) {
        auto result = call("resolve_tamberlyx_route", row.args);
        ASSERT_TRUE(result.has_value()) << row.name << ": " << result.error();
        EXPECT_EQ(result->at("ok"), row.ok) << row.name;
        EXPECT_EQ(result->at("denied"), !row.ok) << row.name;
        EXPECT_EQ(result->at("action").at("kind"), row.kind) << row.name;
    }
    auto refused = call("resolve_tamberlyx_route", {{"raw", "tbx://maestrel/plan"}});
    ASSERT_TRUE(refused.has_value());
    // The full answer for a refused route: `ok` and `denied` are opposites, `action` is still
    // described, and `reason` explains the refusal.
    EXPECT_EQ(*refused,
              Json::parse(R"({"ok":false,"action":{"kind":"maestrel","section":"plan"},)"
                          R"("denied":true,"reason":"Missing capability or internal-only )"
                          R"(route on public build"})"));
}

TEST_F(ProtocolCommands, NavigationAnswersAreAlphabeticalMaps) {
    auto web = call("normalize_navigation", {{"input", " example.org "}});
    ASSERT_TRUE(web.has_value()) << web.error();
    EXPECT_EQ(web->dump(), R"({"type":"web","url":"https://example.org"})");

    auto custom = call("normalize_navigation", {{"input", "zolt:Maestrel/Plan"}});
    ASSERT_TRUE(custom.has_value()) << custom.error();
    // The scheme and kind are written in lower case, while the section keeps its case ("Plan").
    EXPECT_EQ(custom->dump(),
              R"({"action":{"kind":"maestrel","section":"Plan"},"type":"tamberlyx",)"
              R"("uri":"tamberlyx://Maestrel/Plan"})");
}

TEST_F(ProtocolCommands, ParseFailuresAnswerTheDisplayText) {
    struct Row {
        const char* command;
        Json args;
        const char* error;
    };
    const Row rows[] = {
        {"parse_tamberlyx", {{"raw", "tbx://kestrum:99999"}}, "invalid URI: invalid port number"},
        {"parse_tamberlyx", {{"raw", "tamberlyx:////settings"}}, "missing host"},
        {"resolve_tamberlyx_route",
         {{"raw", "TBX://settings"}},
         "not a tamberlyx ecosystem URI (use tamberlyx:// or tbx://)"},
        {"normalize_navigation", {{"input", "tbx://"}}, "missing host"},
    };
    for (const Row& row : rows) {
        auto result = call(row.command, row.args);
        ASSERT_FALSE(result.has_value()) << row.command << " " << row.args.dump();
        // The exact error text is compared, because the messages are shown as they are, for
        // example for a port of 99999 or an upper-case "TBX" scheme.
        EXPECT_EQ(result.error(), row.error);
    }
}

TEST_F(ProtocolCommands, IdentityStubNeedsNoArguments) {
    for (const Json& args : {Json(nullptr), Json::object()}) {
        auto stub = call("get_identity_stub", args);
        ASSERT_TRUE(stub.has_value()) << stub.error();
        // The same guest record comes back whether the arguments are null or an empty object.
        EXPECT_EQ(*stub,
                  Json::parse(R"({"sub":"guest","email":"guest@tamberlyx.invalid",)"
                              R"("roles":["public"],)"
                              R"("capabilities":["browse:basic","ai:local","sso:ecosystem"],)"
                              R"("loggedIn":false})"));
    }
}

}  // namespace
}  // namespace orlaya
