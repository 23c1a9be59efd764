/*
 * Tests route resolution and gating. One suite maps hosts to their action JSON, and another checks
 * which combinations of capability and channel open each kind. Single tests cover the ExternalUrl
 * variant, error pass-through and the RouteResult JSON. Actions are compared through their dumped
 * JSON, which fixes member names, the null for a missing payload, and the absence of a member for
 * kinds that carry none.
 */
#include "protocol/route.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace protocol {
namespace {

struct ResolveCase {
    const char* name;
    std::string input;
    std::string action_json;
};

void PrintTo(const ResolveCase& row, std::ostream* out) {
    *out << row.name;
}

class Resolve : public ::testing::TestWithParam<ResolveCase> {};

// parse_and_resolve runs the full path from text through normalisation and parsing to the host
// table.
TEST_P(Resolve, MapsTheHostToItsAction) {
    auto action = parse_and_resolve(GetParam().input);
    ASSERT_TRUE(action.has_value()) << display_text(action.error());
    EXPECT_EQ(to_json(*action).dump(), GetParam().action_json);
}

// "fablon/preview" has only one segment, so "preview" becomes the project, while
// "fablon/preview/site-1/x" takes the second segment. "scrap/a//b/" drops its empty segments and
// joins to "a/b". "compute/gpu" loses its path because Compute has no payload member. A host
// missing from the table resolves to unknown with the lower-cased host, whether it is dotted,
// longer, or matched only by a path segment.
INSTANTIATE_TEST_SUITE_P(
    Hosts, Resolve,
    ::testing::Values(
        ResolveCase{"New", "tbx://new", R"({"kind":"newTab"})"},
        ResolveCase{"NewTab", "tbx:newtab", R"({"kind":"newTab"})"},
        ResolveCase{"Ai", "tbx://ai", R"({"kind":"aiSearch"})"},
        ResolveCase{"Search", "tbx://search/ignored", R"({"kind":"aiSearch"})"},
        ResolveCase{"AiSearchUpperCase", "zolt://AI-Search", R"({"kind":"aiSearch"})"},
        ResolveCase{"SettingsQueryIgnored", "tbx://Settings?tab=privacy", R"({"kind":"settings"})"},
        ResolveCase{"Help", "tbx://help", R"({"kind":"help"})"},
        ResolveCase{"Guide", "tbx://guide", R"({"kind":"help"})"},
        ResolveCase{"Manual", "tbx://manual", R"({"kind":"help"})"},
        ResolveCase{"MaestrelWithoutSection", "tbx://maestrel",
                    R"({"kind":"maestrel","section":null})"},
        ResolveCase{"MaestrelFirstSegmentOnly", "tbx://maestrel/plan/week",
                    R"({"kind":"maestrel","section":"plan"})"},
        ResolveCase{"Community", "tbx://community", R"({"kind":"community"})"},
        ResolveCase{"Market", "tbx://market", R"({"kind":"market"})"},
        ResolveCase{"Lorvik", "tbx://lorvik", R"({"kind":"lorvik"})"},
        ResolveCase{"Pay", "tbx://pay", R"({"kind":"pay"})"},
        ResolveCase{"Extension", "tbx://extension", R"({"kind":"extension"})"},
        ResolveCase{"FablonWithoutProject", "tbx://fablon",
                    R"({"kind":"fablon","project_id":null})"},
        ResolveCase{"FablonBarePreview", "tbx://fablon/preview",
                    R"({"kind":"fablon","project_id":"preview"})"},
        ResolveCase{"FablonPreviewOfProject", "tbx://fablon/preview/site-1/x",
                    R"({"kind":"fablon","project_id":"site-1"})"},
        ResolveCase{"FablonPreviewIsCaseSensitive", "tbx://fablon/Preview/site-1",
                    R"({"kind":"fablon","project_id":"Preview"})"},
        ResolveCase{"FablonProject", "tbx://fablon/site-9/pages",
                    R"({"kind":"fablon","project_id":"site-9"})"},
        ResolveCase{"CodeWithoutSub", "tbx://code", R"({"kind":"code","sub":null})"},
        ResolveCase{"Code", "tbx://code/repl", R"({"kind":"code","sub":"repl"})"},
        ResolveCase{"Social", "tbx://social/queue", R"({"kind":"social","section":"queue"})"},
        ResolveCase{"Kestrum", "tbx://kestrum/acme", R"({"kind":"kestrum","tenant":"acme"})"},
        ResolveCase{"KestrumWithoutTenant", "tbx://kestrum", R"({"kind":"kestrum","tenant":null})"},
        ResolveCase{"ScrapJoinsNonEmptySegments", "tbx://scrap/a//b/",
                    R"({"kind":"scrap","path":"a/b"})"},
        ResolveCase{"ScrapWithoutPathIsEmptyText", "tbx://scrap", R"({"kind":"scrap","path":""})"},
        ResolveCase{"MeetRoomKeepsEscape", "tbx://meet/room one",
                    R"({"kind":"meet","room_id":"room%20one"})"},
        ResolveCase{"MeetWithoutRoom", "tbx://meet", R"({"kind":"meet","room_id":null})"},
        ResolveCase{"Canvas", "tbx://canvas/c1", R"({"kind":"canvas","id":"c1"})"},
        ResolveCase{"Compute", "tbx://compute/gpu", R"({"kind":"compute"})"},
        ResolveCase{"DottedHostIsUnknown", "tbx://settings.local",
                    R"({"kind":"unknown","host":"settings.local"})"},
        ResolveCase{"HostComparedAsAWhole", "tbx://newtabs",
                    R"({"kind":"unknown","host":"newtabs"})"},
        ResolveCase{"PathDoesNotNameTheRoute", "tbx://x/settings",
                    R"({"kind":"unknown","host":"x"})"},
        ResolveCase{"UnknownHostLowerCased", "tbx://Wallet",
                    R"({"kind":"unknown","host":"wallet"})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only direct construction reaches this kind; its payload goes under url.
TEST(RouteActionJson, ExternalUrlCarriesItsAddress) {
    // Resolution never produces it, but the front end reads the variant.
    RouteAction action{RouteKind::ExternalUrl, "https://example.org/"};
    EXPECT_EQ(to_json(action).dump(), R"({"kind":"externalUrl","url":"https://example.org/"})");
}

// The error comes back equal in both kind and message, not rewrapped.
TEST(ParseAndResolve, PassesParseErrorsThrough) {
    auto action = parse_and_resolve("tbx://kestrum:99999");
    ASSERT_FALSE(action.has_value());
    EXPECT_EQ(action.error(), (ParseError{ParseError::Kind::InvalidUri, "invalid port number"}));
}

using Capabilities = std::vector<std::string>;

// allowed is the expected ok flag for the input under these capabilities and this channel.
struct GateCase {
    const char* name;
    std::string input;
    Capabilities capabilities;
    // route_allowed compares channel exactly to kInternalChannel; the rows give it either a
    // constant or a literal.
    std::string_view channel;
    bool allowed;
};

void PrintTo(const GateCase& row, std::ostream* out) {
    *out << row.name;
}

class Gate : public ::testing::TestWithParam<GateCase> {};

TEST_P(Gate, AllowsOnlyWithTheNeededCapability) {
    const GateCase& row = GetParam();
    auto action = parse_and_resolve(row.input);
    ASSERT_TRUE(action.has_value()) << display_text(action.error());
    // gate_route takes the action by value, so passing *action copies it and leaves the original
    // for the comparison below.
    RouteResult result = gate_route(*action, row.capabilities, row.channel);
    EXPECT_EQ(result.ok, row.allowed);
    // A refusal must not alter or drop the action.
    EXPECT_EQ(result.action, *action);
    if (row.allowed) {
        EXPECT_EQ(result.reason, std::nullopt);
    } else {
        EXPECT_EQ(result.reason, std::string(kRefusalReason));
    }
}

// The tests treat kBuildChannel as the public channel; only an exact match with kInternalChannel
// gets the internal rules.
constexpr std::string_view kPublic = kBuildChannel;
constexpr std::string_view kInternal = kInternalChannel;
// Holds every capability that route_allowed checks plus two it never checks, so a Scrap refusal
// with this list shows that the channel is what blocks it.
const Capabilities kEverything = {"browse:basic",    "ai:local",      "sso:ecosystem",
                                  "maestrel:access", "fablon:access", "lorvik:access",
                                  "cli:terminal",    "kestrum:pulse", "drennet:admin"};

// Kestrum needs sso:ecosystem off the internal channel and kestrum:pulse on it, so a channel such
// as "beta" gets the public rule. Scrap needs both the internal channel and drennet:admin, and the
// "Internal" row expects a refusal. Capability matching is exact, so a different case or a
// trailing space is refused.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Gate,
    ::testing::Values(
        GateCase{"PayWithoutCapabilities", "tbx://pay", {}, kPublic, false},
        GateCase{"PayWithSso", "tbx://pay", {"sso:ecosystem"}, kPublic, true},
        GateCase{"PayCapabilityIsCaseSensitive", "tbx://pay", {"SSO:ecosystem"}, kPublic, false},
        GateCase{"PayCapabilityIsExact", "tbx://pay", {"sso:ecosystem "}, kPublic, false},
        GateCase{
            "ExtensionWithSso", "tbx://extension", {"ai:local", "sso:ecosystem"}, kPublic, true},
        GateCase{"ExtensionWithoutSso", "tbx://extension", {"browse:basic"}, kPublic, false},
        GateCase{"MaestrelRefused", "tbx://maestrel/plan", {"sso:ecosystem"}, kPublic, false},
        GateCase{"MaestrelAllowed", "tbx://maestrel/plan", {"maestrel:access"}, kPublic, true},
        GateCase{"SocialNeedsMaestrelAccess", "tbx://social", {"maestrel:access"}, kPublic, true},
        GateCase{"SocialRefused", "tbx://social", {"social:access"}, kPublic, false},
        GateCase{"LorvikAllowed", "tbx://lorvik", {"lorvik:access"}, kPublic, true},
        GateCase{"LorvikRefused", "tbx://lorvik", {"maestrel:access"}, kPublic, false},
        GateCase{"FablonAllowed", "tbx://fablon/preview/a", {"fablon:access"}, kPublic, true},
        GateCase{"FablonRefused", "tbx://fablon", {}, kPublic, false},
        GateCase{"CodeAllowed", "tbx://code", {"cli:terminal"}, kPublic, true},
        GateCase{"CodeRefused", "tbx://code", {"sso:ecosystem"}, kPublic, false},
        GateCase{
            "KestrumPublicNeedsSso", "tbx://kestrum/internal", {"sso:ecosystem"}, kPublic, true},
        GateCase{
            "KestrumPublicIgnoresPulse", "tbx://kestrum/acme", {"kestrum:pulse"}, kPublic, false},
        GateCase{
            "KestrumInternalNeedsPulse", "tbx://kestrum/acme", {"kestrum:pulse"}, kInternal, true},
        GateCase{"KestrumInternalIgnoresSso", "tbx://kestrum", {"sso:ecosystem"}, kInternal, false},
        GateCase{"KestrumOtherChannelActsPublic", "tbx://kestrum", {"sso:ecosystem"}, "beta", true},
        GateCase{"ScrapNeverOnPublic", "tbx://scrap/x", kEverything, kPublic, false},
        GateCase{"ScrapNeverOnOtherChannels", "tbx://scrap/x", kEverything, "Internal", false},
        GateCase{"ScrapInternalWithAdmin", "tbx://scrap/x", {"drennet:admin"}, kInternal, true},
        GateCase{"ScrapInternalWithoutAdmin", "tbx://scrap", {"kestrum:pulse"}, kInternal, false},
        GateCase{"BuiltInPagesAlwaysOpen", "tbx://settings", {}, kPublic, true},
        GateCase{"ComputeAlwaysOpen", "tbx://compute", {}, kPublic, true},
        GateCase{"UnknownHostsAlwaysOpen", "tbx://settings.local", {}, kPublic, true}),
    [](const auto& info) { return std::string(info.param.name); });

// RouteResult JSON is ordered ok, action, denied, reason; the action is kept even when refused,
// and reason is null when allowed.
TEST(RouteResultJson, KeepsMemberOrderWithTheActionAlsoWhenRefused) {
    auto refused = resolve_gated_route("tbx://maestrel/plan", Capabilities{});
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(to_json(*refused).dump(),
              R"({"ok":false,"action":{"kind":"maestrel","section":"plan"},"denied":true,)"
              R"("reason":"Missing capability or internal-only route on public build"})");

    // Settings needs no capability, so an empty list opens it.
    auto allowed = resolve_gated_route("tbx://settings", Capabilities{});
    ASSERT_TRUE(allowed.has_value());
    EXPECT_EQ(to_json(*allowed).dump(),
              R"({"ok":true,"action":{"kind":"settings"},"denied":false,"reason":null})");
}

TEST(ResolveGatedRoute, UsesThePublicChannelAndPassesParseErrorsThrough) {
    // Without a channel argument, Scrap is refused even with every capability, so this call does
    // not get the internal rules.
    auto scrap = resolve_gated_route("tbx://scrap/x", kEverything);
    ASSERT_TRUE(scrap.has_value());
    EXPECT_FALSE(scrap->ok);

    // A parse error stops before gating and comes back as the error value.
    auto missing = resolve_gated_route("tbx://", kEverything);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(display_text(missing.error()), "missing host");
}

}  // namespace
}  // namespace protocol
