/*
 * Runs typed inputs through normalize_navigation and compares the dumped JSON text, so member
 * order and null versus absent members are part of each expectation. One suite covers inputs that
 * classify, and the other covers inputs whose custom address fails to parse.
 */
#include "protocol/navigation.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace protocol {
namespace {

// answer_json is the full dumped JSON that the navigation must produce.
struct NavigationCase {
    const char* name;
    std::string input;
    std::string answer_json;
};

void PrintTo(const NavigationCase& row, std::ostream* out) {
    *out << row.name;
}

class Classify : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(Classify, AnswersCustomOrWebAddress) {
    auto navigation = normalize_navigation(GetParam().input);
    // navigation.error() is read for the message only when no value came back.
    ASSERT_TRUE(navigation.has_value()) << display_text(navigation.error());
    EXPECT_EQ(to_json(*navigation).dump(), GetParam().answer_json);
}

// Members appear alphabetically because Navigation's JSON is a plain map, and aiSearch carries no
// payload member, so the action holds only its kind.
constexpr const char* kAssistant =
    R"({"action":{"kind":"aiSearch"},"type":"tamberlyx","uri":"tamberlyx://ai-search"})";

INSTANTIATE_TEST_SUITE_P(
    Inputs, Classify,
    ::testing::Values(
        NavigationCase{"Empty", "", kAssistant}, NavigationCase{"BlanksOnly", "  ", kAssistant},
        NavigationCase{"UnicodeBlanksOnly", "\u3000\u00A0", kAssistant},
        NavigationCase{"AboutBlank", " about:blank ", kAssistant},
        NavigationCase{"AboutNewTab", "about:newtab", kAssistant},
        NavigationCase{"AboutPagesAreCaseSensitive", "About:blank",
                       R"({"type":"web","url":"https://About:blank"})"},
        NavigationCase{"BareHost", " example.org ",
                       R"({"type":"web","url":"https://example.org"})"},
        NavigationCase{"HttpsKept", "https://example.org/a?b#c",
                       R"({"type":"web","url":"https://example.org/a?b#c"})"},
        NavigationCase{"HttpKept", "\thttp://localhost:8080\n",
                       R"({"type":"web","url":"http://localhost:8080"})"},
        NavigationCase{"WebPrefixesAreCaseSensitive", "HTTP://X",
                       R"({"type":"web","url":"https://HTTP://X"})"},
        NavigationCase{"NoSearchDetection", "two words",
                       R"({"type":"web","url":"https://two words"})"},
        NavigationCase{"CustomPrefixesAreCaseSensitive", "TBX://settings",
                       R"({"type":"web","url":"https://TBX://settings"})"},
        NavigationCase{"CustomAddressKeepsCase", "zolt:Maestrel/Plan",
                       R"({"action":{"kind":"maestrel","section":"Plan"},"type":"tamberlyx",)"
                       R"("uri":"tamberlyx://Maestrel/Plan"})"},
        NavigationCase{"CustomAddressTrimmed", "\u00A0tbx:help\u3000",
                       R"({"action":{"kind":"help"},"type":"tamberlyx","uri":"tamberlyx://help"})"},
        // A generic map all the way down: "id" sorts before "kind".
        NavigationCase{"ActionMembersAlphabetical", "tbx://canvas/c1",
                       R"({"action":{"id":"c1","kind":"canvas"},"type":"tamberlyx",)"
                       R"("uri":"tamberlyx://canvas/c1"})"},
        // The classifier opens no gate: that is the front end's call with the user's identity.
        NavigationCase{"NoCapabilityGate", "tbx://scrap/a",
                       R"({"action":{"kind":"scrap","path":"a"},"type":"tamberlyx",)"
                       R"("uri":"tamberlyx://scrap/a"})"}),
    [](const auto& info) { return std::string(info.param.name); });

// error is the exact display text expected for the refusal.
struct RefusedCase {
    const char* name;
    std::string input;
    std::string error;
};

void PrintTo(const RefusedCase& row, std::ostream* out) {
    *out << row.name;
}

class ClassifyFailure : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ClassifyFailure, FailsWithTheParseErrorText) {
    auto navigation = normalize_navigation(GetParam().input);
    // navigation->address is streamed only when classification wrongly succeeded.
    ASSERT_FALSE(navigation.has_value()) << navigation->address;
    EXPECT_EQ(display_text(navigation.error()), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Inputs, ClassifyFailure,
                         ::testing::Values(RefusedCase{"AliasAlone", "tbx://", "missing host"},
                                           RefusedCase{"EmptyAuthority", " tamberlyx:/// ",
                                                       "missing host"},
                                           RefusedCase{"BadPort", "tbx://kestrum:99999",
                                                       "invalid URI: invalid port number"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace protocol
