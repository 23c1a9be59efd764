/*
 * Exposes the session token in the desktop credential store, and this build's identity, as
 * registered commands. The store, get, delete and has-token helpers each make one platform secret
 * call, keyed by kTokenService and kTokenAccount. The credential commands use Mode::Blocking,
 * while get_build_info runs synchronously.
 */
#include "identity/token_store.h"

#include <utility>

#include "identity/app_identity.h"
#include "platform.h"
#include "protocol/route.h"

namespace orlaya {
namespace {

// Turns a completed action into the JSON null that the commands answer with.
Result<Json> null_when_done(const Result<void>& done) {
    if (!done) {
        return fail(done.error());
    }
    return Json(nullptr);
}

// Builds a spec that takes no arguments and ignores the call context.
CommandSpec no_argument_command(std::string name, Mode mode, std::function<Result<Json>()> run) {
    return {
        .name = std::move(name),
        .mode = mode,
        .args = {},
        .handler = [run = std::move(run)](const CallContext&, const Args&) { return run(); },
    };
}

// The credential store answers over the session bus and may first have to be started or unlocked,
// which can take seconds: on the main thread that would freeze every window, the chrome's first
// paint included.
constexpr Mode kCredentialStoreMode = Mode::Blocking;

}  // namespace

// Each call goes straight to the platform secret store; nothing is cached here.
Result<void> secure_store_token(std::string_view token) {
    return platform::store_secret(kTokenService, kTokenAccount, token);
}

Result<std::string> secure_get_token() {
    auto secret = platform::lookup_secret(kTokenService, kTokenAccount);
    if (!secret) {
        return fail(secret.error());
    }
    // A lookup with no entry yields an empty text rather than an error.
    return secret->value_or(std::string());
}

Result<void> secure_delete_token() {
    return platform::delete_secret(kTokenService, kTokenAccount);
}

// An empty stored token counts as no token.
Result<bool> auth_has_token() {
    auto token = secure_get_token();
    if (!token) {
        return fail(token.error());
    }
    return !token->empty();
}

// For example, a channel "dev" gives {"dev", kVersion, ["dev"]}.
BuildInfo build_info() {
    // The build's channel is also its only feature set.
    std::string channel(protocol::kBuildChannel);
    return {channel, identity::kVersion, {channel}};
}

// The ordered_json type keeps insertion order, so the members come out as channel, version,
// features.
nlohmann::ordered_json to_json(const BuildInfo& info) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["channel"] = info.channel;
    json["version"] = info.version;
    json["features"] = info.features;
    return json;
}

// All five specs are handed to add_all in one call.
Result<void> register_token_store_commands(CommandRegistry& registry) {
    std::vector<CommandSpec> specs;
    specs.push_back({
        .name = "secure_store_token",
        .mode = kCredentialStoreMode,
        .args = {{"token", ArgType::Text}},
        .handler =
            [](const CallContext&, const Args& args) {
                auto token = args.text("token");
                if (!token) {
                    return Result<Json>(fail(token.error()));
                }
                return null_when_done(secure_store_token(*token));
            },
    });
    // The token is returned as a JSON string, or as "" when none is stored.
    specs.push_back(
        no_argument_command("secure_get_token", kCredentialStoreMode, []() -> Result<Json> {
            auto token = secure_get_token();
            if (!token) {
                return fail(token.error());
            }
            return Json(std::move(*token));
        }));
    specs.push_back(no_argument_command("secure_delete_token", kCredentialStoreMode,
                                        [] { return null_when_done(secure_delete_token()); }));
    specs.push_back(
        no_argument_command("auth_has_token", kCredentialStoreMode, []() -> Result<Json> {
            auto has = auth_has_token();
            if (!has) {
                return fail(has.error());
            }
            return Json(*has);
        }));
    // Reads only constants, so it can answer on the calling thread.
    specs.push_back(no_argument_command("get_build_info", Mode::Sync,
                                        []() -> Result<Json> { return to_json(build_info()); }));
    return registry.add_all(std::move(specs));
}

}  // namespace orlaya
