#pragma once

// The sign-in window: the identity provider's pages run in a window of their own that stays on
// trusted addresses, and the redirect to the browser's callback address is handed to the chrome
// as an event. Tokens never pass through here.

#include <optional>
#include <string>
#include <string_view>

#include "commands/command_registry.h"
#include "orlaya/guarded.h"
#include "url/url.h"

namespace orlaya {

// The redirect address of the sign-in under way; absent when none is.
struct AuthState {
    Guarded<std::optional<std::string>> pending_redirect;
};

inline constexpr const char* kAuthWindow = "auth_login";
inline constexpr const char* kCallbackAddress = "tamberlyx://auth/callback";
inline constexpr const char* kCallbackEvent = "tamberlyx-oidc-callback";

// about: always; https on the ecosystem domain or under it; http only on this machine.
[[nodiscard]] bool trusted_auth_navigation(const url::Url& address);
[[nodiscard]] bool trusted_auth_navigation(const url::Url& address, std::string_view domain);

// Same scheme, host and path; port, query and fragment do not count.
[[nodiscard]] bool callback_matches_redirect(std::string_view address, std::string_view expected);

// {"code", "error", "errorDescription", "state"} from the callback's query, each text or null.
[[nodiscard]] Json parse_callback_url(std::string_view address);

// Whether `address` is the browser's callback (and must be refused). The pending redirect is
// taken out under the lock, so the event goes out at most once per sign-in.
[[nodiscard]] bool intercept_callback(AuthState& auth, const std::string& address);

// The sign-in window's navigation filter.
[[nodiscard]] bool allow_auth_navigation(AuthState& auth, const std::string& address);

void close_auth_window();

[[nodiscard]] Result<void> start_oidc_login(AuthState& auth, const std::string& auth_url,
                                            const std::string& redirect_uri);
[[nodiscard]] Result<void> cancel_oidc_login(AuthState& auth);

[[nodiscard]] Result<void> register_auth_commands(CommandRegistry& registry, AuthState& auth);

}  // namespace orlaya
