#pragma once

// Tells a custom address typed into the address field from a web address. Search phrases are
// recognised by the front end before it asks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "protocol/address.h"
#include "protocol/route.h"

namespace protocol {

enum class NavigationType : std::uint8_t { Tamberlyx, Web };

struct Navigation {
    NavigationType type = NavigationType::Web;
    // The canonical custom address (case as typed) or the web address.
    std::string address;
    // The resolved action of a custom address; no capability gate applied.
    std::optional<RouteAction> action;

    friend bool operator==(const Navigation&, const Navigation&) = default;
};

// Where the empty field and the blank pages lead: the assistant search.
inline constexpr std::string_view kAssistantSearchAddress = "tamberlyx://ai-search";

// Fails only when the text has a custom prefix but does not parse.
[[nodiscard]] ParseResult<Navigation> normalize_navigation(std::string_view input);

// {"action", "type", "uri"} or {"type", "url"}: a generic map, so members (nested ones included)
// come out in alphabetical order.
[[nodiscard]] nlohmann::json to_json(const Navigation& navigation);

}  // namespace protocol
