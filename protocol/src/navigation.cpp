/*
 * Sorts typed address text into a custom ecosystem address or a web address, checking in this
 * order: custom prefix, explicit http or https, blank page, then anything else as https. Custom
 * addresses go through normalize_tamberlyx_uri and parse_and_resolve, and their errors are handed
 * back unchanged. to_json builds a plain nlohmann::json, so object members are written in
 * alphabetical order, not in the order given.
 */
#include "protocol/navigation.h"

#include <utility>

namespace protocol {
namespace {

bool is_blank_page(std::string_view text) {
    return text.empty() || text == "about:blank" || text == "about:newtab";
}

Navigation web(std::string address) {
    return {.type = NavigationType::Web, .address = std::move(address), .action = std::nullopt};
}

ParseResult<Navigation> custom_address(std::string_view text) {
    auto canonical = normalize_tamberlyx_uri(text);
    if (!canonical) {
        return std::unexpected(std::move(canonical.error()));
    }
    auto action = parse_and_resolve(*canonical);
    if (!action) {
        return std::unexpected(std::move(action.error()));
    }
    return Navigation{.type = NavigationType::Tamberlyx,
                      .address = std::move(*canonical),
                      .action = std::move(*action)};
}

}  // namespace

ParseResult<Navigation> normalize_navigation(std::string_view input) {
    const std::string_view text = trim_white_space(input);
    // The stripped text is only tested here; custom_address normalises the same trimmed text
    // itself.
    if (strip_custom_prefix(text)) {
        return custom_address(text);
    }
    if (text.starts_with("http://") || text.starts_with("https://")) {
        return web(std::string(text));
    }
    // Compared exactly and case-sensitively after trimming, so empty or blank-only input lands
    // here and opens the assistant search route.
    if (is_blank_page(text)) {
        return Navigation{.type = NavigationType::Tamberlyx,
                          .address = std::string(kAssistantSearchAddress),
                          .action = RouteAction{RouteKind::AiSearch, std::nullopt}};
    }
    return web("https://" + std::string(text));
}

nlohmann::json to_json(const Navigation& navigation) {
    if (navigation.type == NavigationType::Web) {
        return {{"type", "web"}, {"url", navigation.address}};
    }
    nlohmann::json action = nullptr;
    if (navigation.action) {
        action = to_json(*navigation.action);
    }
    return {{"type", "tamberlyx"}, {"uri", navigation.address}, {"action", std::move(action)}};
}

}  // namespace protocol
