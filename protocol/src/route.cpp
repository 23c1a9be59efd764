/*
 * Turns a parsed ecosystem URI into a route action and decides whether a capability list and a
 * build channel let it open. parse_and_resolve parses the text, looks up the lower-cased host in
 * kHosts to pick a RouteKind, and derives an optional payload from the path or the host.
 * gate_route then asks route_allowed and wraps the action in a RouteResult. kKinds gives each kind
 * its JSON name and payload member and is indexed by the enum value, so the kinds, the table rows
 * and their order must stay in step.
 */
#include "protocol/route.h"

#include <algorithm>
#include <array>
#include <utility>

namespace protocol {
namespace {

// name is the JSON kind string; payload_member is the JSON member that holds the payload, and is
// empty for kinds that carry none.
struct KindInfo {
    std::string_view name;
    std::string_view payload_member;
};

// Indexed by RouteKind.
constexpr auto kKinds = std::to_array<KindInfo>({
    {"newTab", ""},         {"aiSearch", ""},         {"settings", ""},
    {"help", ""},           {"maestrel", "section"},  {"community", ""},
    {"market", ""},         {"lorvik", ""},           {"pay", ""},
    {"extension", ""},      {"fablon", "project_id"}, {"code", "sub"},
    {"social", "section"},  {"kestrum", "tenant"},    {"scrap", "path"},
    {"meet", "room_id"},    {"canvas", "id"},         {"compute", ""},
    {"externalUrl", "url"}, {"unknown", "host"},
});
// Compilation fails if the row count is not RouteKind::Unknown + 1, which keeps the indexes used
// by kind_name and payload_member inside the array.
static_assert(kKinds.size() == static_cast<std::size_t>(RouteKind::Unknown) + 1);

struct HostRoute {
    std::string_view host;
    RouteKind kind;
};

// Several hosts can name one kind. ExternalUrl and Unknown have no host, so resolution never
// yields ExternalUrl.
constexpr auto kHosts = std::to_array<HostRoute>({
    {"new", RouteKind::NewTab},          {"newtab", RouteKind::NewTab},
    {"ai", RouteKind::AiSearch},         {"search", RouteKind::AiSearch},
    {"ai-search", RouteKind::AiSearch},  {"settings", RouteKind::Settings},
    {"help", RouteKind::Help},           {"guide", RouteKind::Help},
    {"manual", RouteKind::Help},         {"maestrel", RouteKind::Maestrel},
    {"community", RouteKind::Community}, {"market", RouteKind::Market},
    {"lorvik", RouteKind::Lorvik},       {"pay", RouteKind::Pay},
    {"extension", RouteKind::Extension}, {"fablon", RouteKind::Fablon},
    {"code", RouteKind::Code},           {"social", RouteKind::Social},
    {"kestrum", RouteKind::Kestrum},     {"scrap", RouteKind::Scrap},
    {"meet", RouteKind::Meet},           {"canvas", RouteKind::Canvas},
    {"compute", RouteKind::Compute},
});

// Linear scan with exact comparison against the already lower-cased host, so "newtabs" or
// "settings.local" fall through to Unknown.
RouteKind kind_of_host(std::string_view host) {
    for (const HostRoute& route : kHosts) {
        if (route.host == host) {
            return route.kind;
        }
    }
    return RouteKind::Unknown;
}

std::optional<std::string> first_segment(const std::vector<std::string>& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    return path.front();
}

// "fablon/preview/<id>" names a project preview; a bare "preview" is kept as the project name.
std::optional<std::string> fablon_project(const std::vector<std::string>& path) {
    if (path.size() >= 2 && path[0] == "preview") {
        return path[1];
    }
    return first_segment(path);
}

// Joins segments with '/' and adds no outer slashes: {"a","b"} gives "a/b", and an empty path
// gives empty text rather than no value.
std::string joined(const std::vector<std::string>& path) {
    std::string text;
    for (const std::string& segment : path) {
        if (!text.empty()) {
            text += '/';
        }
        text += segment;
    }
    return text;
}

// Segment kinds yield no value when the path is empty, Scrap always yields text, and Unknown
// carries the host. Every other kind, ExternalUrl included, yields none.
std::optional<std::string> payload_for(RouteKind kind, const TamberlyxUri& uri) {
    switch (kind) {
        case RouteKind::Maestrel:
        case RouteKind::Code:
        case RouteKind::Social:
        case RouteKind::Kestrum:
        case RouteKind::Meet:
        case RouteKind::Canvas:
            return first_segment(uri.path);
        case RouteKind::Fablon:
            return fablon_project(uri.path);
        case RouteKind::Scrap:
            return joined(uri.path);
        case RouteKind::Unknown:
            return uri.host;
        default:
            return std::nullopt;
    }
}

// The match is exact and case-sensitive, so "SSO:ecosystem" or a value with a trailing space does
// not count.
bool has(std::span<const std::string> capabilities, std::string_view wanted) {
    return std::ranges::find(capabilities, wanted) != capabilities.end();
}

}  // namespace

std::string_view kind_name(RouteKind kind) {
    return kKinds[static_cast<std::size_t>(kind)].name;
}

std::string_view payload_member(RouteKind kind) {
    return kKinds[static_cast<std::size_t>(kind)].payload_member;
}

// A kind without a payload member writes only its kind; a kind with a member writes null there
// when the payload is absent.
nlohmann::ordered_json to_json(const RouteAction& action) {
    nlohmann::ordered_json json = {{"kind", kind_name(action.kind)}};
    std::string_view member = payload_member(action.kind);
    if (!member.empty()) {
        json[std::string(member)] =
            action.payload ? nlohmann::ordered_json(*action.payload) : nullptr;
    }
    return json;
}

RouteAction resolve_route(const TamberlyxUri& uri) {
    RouteKind kind = kind_of_host(uri.host);
    return {kind, payload_for(kind, uri)};
}

ParseResult<RouteAction> parse_and_resolve(std::string_view text) {
    auto uri = parse_tamberlyx_uri(text);
    if (!uri) {
        return std::unexpected(std::move(uri.error()));
    }
    return resolve_route(*uri);
}

// denied always mirrors ok, and reason is null whenever the route was allowed.
nlohmann::ordered_json to_json(const RouteResult& result) {
    return {
        {"ok", result.ok},
        {"action", to_json(result.action)},
        {"denied", !result.ok},
        {"reason", result.reason ? nlohmann::ordered_json(*result.reason) : nullptr},
    };
}

bool route_allowed(const RouteAction& action, std::span<const std::string> capabilities,
                   std::string_view channel) {
    // The comparison is exact, so every channel other than kInternalChannel gets the public rules.
    const bool internal = channel == kInternalChannel;
    switch (action.kind) {
        case RouteKind::Maestrel:
        case RouteKind::Social:
            return has(capabilities, "maestrel:access");
        case RouteKind::Lorvik:
            return has(capabilities, "lorvik:access");
        case RouteKind::Pay:
        case RouteKind::Extension:
            return has(capabilities, "sso:ecosystem");
        case RouteKind::Fablon:
            return has(capabilities, "fablon:access");
        case RouteKind::Code:
            return has(capabilities, "cli:terminal");
        case RouteKind::Kestrum:
            return has(capabilities, internal ? "kestrum:pulse" : "sso:ecosystem");
        case RouteKind::Scrap:
            // Needs the internal channel as well as the admin capability, so no capability list
            // opens it on any other channel.
            return internal && has(capabilities, "drennet:admin");
        default:
            // Built-in pages, Compute, ExternalUrl and Unknown hosts need no capability.
            return true;
    }
}

RouteResult gate_route(RouteAction action, std::span<const std::string> capabilities,
                       std::string_view channel) {
    // The action is kept in the result whether it was allowed or refused, so callers can report
    // what was refused.
    if (route_allowed(action, capabilities, channel)) {
        return {.ok = true, .action = std::move(action), .reason = std::nullopt};
    }
    return {.ok = false, .action = std::move(action), .reason = std::string(kRefusalReason)};
}

ParseResult<RouteResult> resolve_gated_route(std::string_view text,
                                             std::span<const std::string> capabilities,
                                             std::string_view channel) {
    auto action = parse_and_resolve(text);
    if (!action) {
        return std::unexpected(std::move(action.error()));
    }
    return gate_route(std::move(*action), capabilities, channel);
}

}  // namespace protocol
