#pragma once

// What a tab web view may load and what it reports back to the chrome.

#include <optional>
#include <string>
#include <string_view>

#include "orlaya/result.h"
#include "platform.h"
#include "url/url.h"

namespace orlaya {

struct TabManager;
struct AuthState;

// Every address a tab view is asked to load: it must parse as an absolute URL and must not be
// a blocked tracker host.
[[nodiscard]] Result<url::Url> parse_external_url(std::string_view text);

// Whether the address's query has a key that carries a credential ("code", "access_token",
// "token"), after form decoding, anywhere in the query.
[[nodiscard]] bool has_sensitive_query(const url::Url& address);

// The navigation filter, the new-window handler and the page-load handler of a tab's view.
[[nodiscard]] bool allow_tab_navigation(AuthState& auth, const std::string& uri);
void handle_tab_new_window(AuthState& auth, const std::string& uri);
void handle_tab_load(TabManager& tabs, const std::string& tab_id, platform::LoadPhase phase,
                     const std::string& uri);
// What a tab's page reports about itself and failed loads, passed on to the chrome.
void handle_tab_title(const std::string& tab_id, const std::string& title);
void handle_tab_icon(const std::string& tab_id, const std::optional<std::string>& png);
void handle_tab_load_failed(const std::string& tab_id, const platform::LoadFailure& failure);
// "name-not-found", "refused", "tls", "timeout" or "other".
[[nodiscard]] std::string_view load_failure_reason_name(platform::LoadFailureReason reason);

[[nodiscard]] platform::ChildViewHandlers tab_view_handlers(TabManager& tabs, AuthState& auth,
                                                            const std::string& tab_id);

[[nodiscard]] Result<void> navigate_tab_webview(TabManager& tabs, const std::string& tab_id,
                                                const std::string& url);

}  // namespace orlaya
