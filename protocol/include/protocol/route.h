#pragma once

// What a custom address asks the front end to open, and whether the current user may open it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "protocol/address.h"

namespace protocol {

// Declaration order is the order of the address format's variants.
enum class RouteKind : std::uint8_t {
    NewTab,
    AiSearch,
    Settings,
    Help,
    Maestrel,
    Community,
    Market,
    Lorvik,
    Pay,
    Extension,
    Fablon,
    Code,
    Social,
    Kestrum,
    Scrap,
    Meet,
    Canvas,
    Compute,
    ExternalUrl,
    Unknown,
};

struct RouteAction {
    RouteKind kind = RouteKind::Unknown;
    // The one payload of the kinds that carry one (see payload_member); absent means null.
    std::optional<std::string> payload;

    friend bool operator==(const RouteAction&, const RouteAction&) = default;
};

// The JSON tag of a kind ("newTab", "aiSearch", ...).
[[nodiscard]] std::string_view kind_name(RouteKind kind);
// The JSON member holding the payload ("section", "project_id", ...); empty for kinds without one.
[[nodiscard]] std::string_view payload_member(RouteKind kind);

// {"kind": ...} plus the payload member, written as null when absent.
[[nodiscard]] nlohmann::ordered_json to_json(const RouteAction& action);

// Maps a parsed address to its action by host. Total; the query is never consulted.
[[nodiscard]] RouteAction resolve_route(const TamberlyxUri& uri);
[[nodiscard]] ParseResult<RouteAction> parse_and_resolve(std::string_view text);

// The build channel this browser ships on; "internal" builds open internal-only routes.
inline constexpr std::string_view kBuildChannel = "public";
inline constexpr std::string_view kInternalChannel = "internal";
inline constexpr std::string_view kRefusalReason =
    "Missing capability or internal-only route on public build";

struct RouteResult {
    bool ok = false;
    // Present also when refused, so the front end can say what was refused.
    RouteAction action;
    // Null when allowed.
    std::optional<std::string> reason;

    friend bool operator==(const RouteResult&, const RouteResult&) = default;
};

// {"ok", "action", "denied", "reason"}; `denied` is always the negation of `ok`.
[[nodiscard]] nlohmann::ordered_json to_json(const RouteResult& result);

// The capability gate. Capabilities are compared exactly; nothing is implied by the guest stub.
[[nodiscard]] bool route_allowed(const RouteAction& action,
                                 std::span<const std::string> capabilities,
                                 std::string_view channel);
[[nodiscard]] RouteResult gate_route(RouteAction action, std::span<const std::string> capabilities,
                                     std::string_view channel = kBuildChannel);

// parse_and_resolve followed by the gate.
[[nodiscard]] ParseResult<RouteResult> resolve_gated_route(
    std::string_view text, std::span<const std::string> capabilities,
    std::string_view channel = kBuildChannel);

}  // namespace protocol
