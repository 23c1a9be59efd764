/*
 * Exposes the protocol library's custom-address functions as four synchronous commands. Each
 * handler reads its text arguments and calls one protocol function. It then passes the result
 * through answer, which turns a parse error into a failure carrying its display text and a success
 * into JSON. register_protocol_commands adds the specs in order and stops at the first one the
 * registry refuses, returning that failure.
 */
#include "addresses/protocol_commands.h"

#include <string>
#include <utility>
#include <vector>

#include "protocol/address.h"
#include "protocol/identity_stub.h"
#include "protocol/navigation.h"
#include "protocol/route.h"

namespace orlaya {
namespace {

// A parse failure reaches the page as the text the front end shows.
template <class T, class ToJson>
Result<Json> answer(const protocol::ParseResult<T>& result, ToJson to_json) {
    // A failed ParseResult never reaches to_json; the caller gets the error's display text instead
    // of a structured value.
    if (!result) {
        return fail(protocol::display_text(result.error()));
    }
    return Json(to_json(*result));
}

Result<Json> parse_tamberlyx(const CallContext&, const Args& args) {
    auto raw = args.text("raw");
    if (!raw) {
        return fail(raw.error());
    }
    return answer(protocol::parse_tamberlyx_uri(*raw),
                  [](const protocol::TamberlyxUri& uri) { return protocol::to_json(uri); });
}

Result<Json> resolve_tamberlyx_route(const CallContext&, const Args& args) {
    // Absent or null means no capabilities; the guest stub's own are deliberately not added.
    auto raw = args.text("raw");
    // If the argument is present but not a text list, the failure from text_list is kept and
    // reported by first_failure below.
    auto capabilities = args.has("capabilities") ? args.text_list("capabilities")
                                                 : Result<std::vector<std::string>>();
    // A missing raw or a bad capabilities list ends the call before any route is resolved.
    if (auto failed = first_failure(raw, capabilities)) {
        return fail(*failed);
    }
    return answer(protocol::resolve_gated_route(*raw, *capabilities),
                  [](const protocol::RouteResult& result) { return protocol::to_json(result); });
}

Result<Json> normalize_navigation(const CallContext&, const Args& args) {
    auto input = args.text("input");
    if (!input) {
        return fail(input.error());
    }
    return answer(
        protocol::normalize_navigation(*input),
        [](const protocol::Navigation& navigation) { return protocol::to_json(navigation); });
}

// Ignores its arguments and always answers the guest identity as JSON.
Result<Json> get_identity_stub(const CallContext&, const Args&) {
    return Json(protocol::to_json(protocol::guest_identity()));
}

}  // namespace

Result<void> register_protocol_commands(CommandRegistry& registry) {
    std::vector<CommandSpec> commands = {
        {"parse_tamberlyx", Mode::Sync, {{"raw", ArgType::Text}}, parse_tamberlyx},
        {"resolve_tamberlyx_route",
         Mode::Sync,
         {{"raw", ArgType::Text}, {"capabilities", ArgType::TextList, Presence::Optional}},
         resolve_tamberlyx_route},
        {"normalize_navigation", Mode::Sync, {{"input", ArgType::Text}}, normalize_navigation},
        {"get_identity_stub", Mode::Sync, {}, get_identity_stub},
    };
    // Stops at the first command the registry rejects; nothing here removes the commands added
    // before it.
    for (CommandSpec& command : commands) {
        auto added = registry.add(std::move(command));
        if (!added) {
            return added;
        }
    }
    return {};
}

}  // namespace orlaya
