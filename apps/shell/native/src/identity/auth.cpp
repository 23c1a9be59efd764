/*
 * Drives the OIDC sign-in window. start_oidc_login records the expected redirect in AuthState and
 * opens a bridge-less window whose navigation filter is allow_auth_navigation. That filter lets
 * only trusted addresses load. When a navigation matches the pending redirect, intercept_callback
 * takes the redirect out and emits the parsed code, error and state to the main window.
 * cancel_oidc_login closes the window and clears the redirect, so a late callback is refused and
 * sends no event.
 */
#include "identity/auth.h"

#include "commands/main_thread.h"
#include "orlaya/deployment.h"
#include "platform.h"
#include "url/form_urlencoded.h"

namespace orlaya {
namespace {

constexpr platform::Size kAuthSize{500, 700};
constexpr platform::Size kAuthMinSize{400, 500};

// Moves the redirect out and leaves nullopt behind; a lock failure reads as no sign-in under way.
std::optional<std::string> take_pending(AuthState& auth) {
    auto pending = auth.pending_redirect.lock();
    if (!pending) {
        return std::nullopt;
    }
    return std::exchange(**pending, std::nullopt);
}

}  // namespace

// A subdomain counts only on a label boundary. With the domain "d.test", the host "a.d.test"
// passes because the character before the suffix, at index 8-6-1=1, is a dot. The host "xd.test"
// fails because index 0 is 'x'.
bool trusted_auth_navigation(const url::Url& address, std::string_view domain) {
    std::string_view scheme = address.scheme();
    std::string_view host = address.hostname();
    if (scheme == "about") {
        return true;
    }
    if (scheme == "https") {
        // The size check comes first, so the index below cannot underflow.
        return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                                  host[host.size() - domain.size() - 1] == '.');
    }
    if (scheme == "http") {
        return host == "localhost" || host == "127.0.0.1";
    }
    return false;
}

// Uses the deployment's ecosystem domain.
bool trusted_auth_navigation(const url::Url& address) {
    return trusted_auth_navigation(address, deployment::kEcosystemDomain);
}

// Unparseable input on either side never matches.
bool callback_matches_redirect(std::string_view address, std::string_view expected) {
    auto a = url::parse(address);
    auto e = url::parse(expected);
    if (!a || !e) {
        return false;
    }
    return a->scheme() == e->scheme() && a->hostname() == e->hostname() && a->path() == e->path();
}

// Parameters that are absent stay JSON null, so the chrome always receives all four keys.
Json parse_callback_url(std::string_view address) {
    auto parsed = url::parse(address);
    if (!parsed) {
        // The raw address goes back as the description so the chrome can show what arrived.
        return Json{{"error", "invalid_callback_url"}, {"errorDescription", address}};
    }
    Json code = nullptr;
    Json error = nullptr;
    Json description = nullptr;
    Json state = nullptr;
    if (auto query = parsed->query()) {
        for (auto& [key, value] : url::parse_form_urlencoded(*query)) {
            // A repeated parameter: the last one wins.
            if (key == "code") {
                code = value;
            } else if (key == "error") {
                error = value;
            } else if (key == "error_description") {
                description = value;
            } else if (key == "state") {
                state = value;
            }
        }
    }
    return Json{
        {"code", code}, {"error", error}, {"errorDescription", description}, {"state", state}};
}

// Only addresses that share scheme, host and path with kCallbackAddress are handled here; anything
// else is left to the caller.
bool intercept_callback(AuthState& auth, const std::string& address) {
    if (!callback_matches_redirect(address, kCallbackAddress)) {
        return false;
    }
    auto expected = take_pending(auth);
    if (!expected) {
        // A callback with no sign-in under way is still reported as intercepted, so the window
        // refuses it and sends no event.
        return true;
    }
    // The redirect has already been cleared by take_pending, so a second matching navigation finds
    // nothing and sends no second event.
    if (callback_matches_redirect(address, *expected)) {
        (void)platform::emit_to(platform::kMainWindow, kCallbackEvent, parse_callback_url(address));
        close_auth_window();
    }
    return true;
}

// Returns true to let a navigation load. A match with the pending redirect is handed to
// intercept_callback and refused; any other address loads only if it parses and passes
// trusted_auth_navigation.
bool allow_auth_navigation(AuthState& auth, const std::string& address) {
    std::string expected;
    // The redirect is only copied here, not taken; intercept_callback takes it under its own lock.
    if (auto pending = auth.pending_redirect.lock(); pending && **pending) {
        expected = ***pending;
    }
    // The window is closed again after intercept_callback, which closes it only when the event was
    // sent, so a matching navigation always ends the window.
    if (callback_matches_redirect(address, expected)) {
        (void)intercept_callback(auth, address);
        close_auth_window();
        return false;
    }
    auto parsed = url::parse(address);
    return parsed && trusted_auth_navigation(*parsed);
}

void close_auth_window() {
    if (platform::window_exists(kAuthWindow)) {
        (void)platform::close_window(kAuthWindow);
    }
}

// Closes any earlier sign-in window first, so the window label is free before the new one is
// created.
Result<void> start_oidc_login(AuthState& auth, const std::string& auth_url,
                              const std::string& redirect_uri) {
    // Failures from on_main, within kMainThreadWait, become this call's error.
    if (auto closed = on_main(close_auth_window, deadline_in(kMainThreadWait)); !closed) {
        return fail(closed.error());
    }
    {
        // The redirect is stored before the window exists, so the filter can recognise the
        // callback from the first navigation.
        auto pending = auth.pending_redirect.lock();
        if (!pending) {
            return fail(pending.error());
        }
        **pending = redirect_uri;
    }
    auto parsed = url::parse(auth_url);
    if (!parsed) {
        return fail("Invalid auth URL: " + parsed.error());
    }
    // The authorization address must pass the same filter that the window applies to later
    // navigations.
    if (!trusted_auth_navigation(*parsed)) {
        return fail("Refusing untrusted OIDC authorization host");
    }
    // The filter keeps a raw pointer, so auth must outlive the window.
    AuthState* state = &auth;
    platform::WindowConfig config{
        .label = kAuthWindow,
        .title = "Sign in to Tamberlyx",
        .size = kAuthSize,
        .min_size = kAuthMinSize,
        .url = auth_url,
        .bridge = platform::Bridge::None,
        .visible = true,
        .allow_navigation =
            [state](const std::string& uri) { return allow_auth_navigation(*state, uri); },
    };
    // Creation and focus run together in one main-thread call; a creation failure skips the focus
    // and is returned as it is.
    auto opened = on_main(
        [config = std::move(config)]() -> Result<void> {
            if (auto created = platform::create_window(config); !created) {
                return created;
            }
            return platform::focus_window(kAuthWindow);
        },
        deadline_in(kMainThreadWait));
    if (!opened) {
        return fail("Failed to open sign-in window: " + opened.error());
    }
    return {};
}

Result<void> cancel_oidc_login(AuthState& auth) {
    if (auto closed = on_main(close_auth_window, deadline_in(kMainThreadWait)); !closed) {
        return fail(closed.error());
    }
    auto pending = auth.pending_redirect.lock();
    if (!pending) {
        return fail(pending.error());
    }
    **pending = std::nullopt;
    return {};
}

// Registers start_oidc_login and cancel_oidc_login, both asynchronous. If the first registration
// fails, the second is not attempted.
Result<void> register_auth_commands(CommandRegistry& registry, AuthState& auth) {
    AuthState* a = &auth;
    auto added = registry.add({
        .name = "start_oidc_login",
        .mode = Mode::Async,
        .args = {{"authUrl", ArgType::Text}, {"redirectUri", ArgType::Text}},
        .handler = [a](const CallContext&, const Args& args) -> Result<Json> {
            auto auth_url = args.text("authUrl");
            auto redirect_uri = args.text("redirectUri");
            if (auto failed = first_failure(auth_url, redirect_uri)) {
                return fail(*failed);
            }
            auto started = start_oidc_login(*a, *auth_url, *redirect_uri);
            if (!started) {
                return fail(started.error());
            }
            return Json(nullptr);
        },
    });
    if (!added) {
        return added;
    }
    return registry.add({
        .name = "cancel_oidc_login",
        .mode = Mode::Async,
        .args = {},
        .handler = [a](const CallContext&, const Args&) -> Result<Json> {
            auto cancelled = cancel_oidc_login(*a);
            if (!cancelled) {
                return fail(cancelled.error());
            }
            return Json(nullptr);
        },
    });
}

}  // namespace orlaya
