/*
 * Decides what a tab's web view may load and passes the view's own events on to the main window as
 * named events. tab_view_handlers binds each handler to one tab: the tab id is copied into every
 * handler, while the tab registry and the auth state are held by pointer, so both must outlive the
 * view. Loads maintain the registry's loading set, and only finished web loads whose query carries
 * no credential key are reported. navigate_tab_webview records the requested text first, then
 * checks it with parse_external_url before the view is sent anywhere.
 */
#include "tabs/tab_navigation.h"

#include <array>

#include "commands/main_thread.h"
#include "identity/auth.h"
#include "tabs/page_metadata.h"
#include "tabs/tab_manager.h"
#include "tabs/tracker_blocking.h"
#include "url/form_urlencoded.h"

namespace orlaya {
namespace {

using platform::kMainWindow;

// An address with one of these schemes is never loaded by a tab; the chrome is told about it
// instead.
constexpr std::array<std::string_view, 3> kEcosystemSchemes{"tamberlyx", "tbx", "zolt"};
// Keys are compared exactly, so "Code" or "TOKEN" does not count.
constexpr std::array<std::string_view, 3> kSensitiveKeys{"code", "access_token", "token"};

bool is_web(const url::Url& address) {
    return address.scheme() == "http" || address.scheme() == "https";
}

bool is_ecosystem(const url::Url& address) {
    return std::ranges::find(kEcosystemSchemes, address.scheme()) != kEcosystemSchemes.end();
}

}  // namespace

// A parse failure quotes the rejected text. A tracker refusal passes on the tracker check's own
// message.
Result<url::Url> parse_external_url(std::string_view text) {
    auto parsed = url::parse(text);
    if (!parsed) {
        return fail("Invalid URL '" + std::string(text) + "': " + parsed.error());
    }
    if (auto allowed = check_tracker(*parsed); !allowed) {
        return fail(allowed.error());
    }
    return parsed;
}

bool has_sensitive_query(const url::Url& address) {
    auto query = address.query();
    if (!query) {
        return false;
    }
    for (const auto& [key, value] : url::parse_form_urlencoded(*query)) {
        if (std::ranges::find(kSensitiveKeys, key) != kSensitiveKeys.end()) {
            return true;
        }
    }
    return false;
}

bool allow_tab_navigation(AuthState& auth, const std::string& uri) {
    if (intercept_callback(auth, uri)) {
        return false;
    }
    auto address = url::parse(uri);
    if (!address) {
        return false;
    }
    if (is_ecosystem(*address)) {
        // The chrome decides what an ecosystem address opens; the page itself never goes there.
        (void)platform::emit_to(kMainWindow, "orlaya-open-url", Json(address->href()));
        return false;
    }
    return is_web(*address) || address->scheme() == "about";
}

// A web address becomes a new-tab request for the chrome. Anything else, including unparsable
// text, goes only to intercept_callback, and its answer is ignored.
void handle_tab_new_window(AuthState& auth, const std::string& uri) {
    auto address = url::parse(uri);
    if (address && is_web(*address)) {
        (void)platform::emit_to(kMainWindow, "orlaya-new-tab", Json(address->href()));
        return;
    }
    (void)intercept_callback(auth, uri);
}

// The loading set is updated before any reporting. Started adds the tab, and every other phase
// removes it, so a failed load also clears it. If the lock fails, the set is left as it was and
// nothing is reported about it.
void handle_tab_load(TabManager& tabs, const std::string& tab_id, platform::LoadPhase phase,
                     const std::string& uri) {
    if (auto loading = tabs.loading.lock()) {
        if (phase == platform::LoadPhase::Started) {
            (*loading)->insert(tab_id);
        } else {
            (*loading)->erase(tab_id);
        }
    }
    // A failed load left the earlier page in place: nothing new to report.
    if (phase != platform::LoadPhase::Finished) {
        return;
    }
    auto address = url::parse(uri);
    if (!address || !is_web(*address) || has_sensitive_query(*address)) {
        return;
    }
    (void)platform::emit_to(kMainWindow, "orlaya-tab-navigated",
                            Json{{"tabId", tab_id}, {"url", address->href()}});
}

void handle_tab_title(const std::string& tab_id, const std::string& title) {
    (void)platform::emit_to(kMainWindow, "orlaya-tab-title",
                            Json{{"tabId", tab_id}, {"title", clean_tab_title(title)}});
}

void handle_tab_icon(const std::string& tab_id, const std::optional<std::string>& png) {
    auto address = icon_data_address(png);
    (void)platform::emit_to(kMainWindow, "orlaya-tab-icon",
                            Json{{"tabId", tab_id}, {"icon", address ? Json(*address) : Json()}});
}

// Other, and any value not listed, falls through to "other".
std::string_view load_failure_reason_name(platform::LoadFailureReason reason) {
    switch (reason) {
        case platform::LoadFailureReason::NameNotFound:
            return "name-not-found";
        case platform::LoadFailureReason::Refused:
            return "refused";
        case platform::LoadFailureReason::Tls:
            return "tls";
        case platform::LoadFailureReason::Timeout:
            return "timeout";
        case platform::LoadFailureReason::Other:
            break;
    }
    return "other";
}

void handle_tab_load_failed(const std::string& tab_id, const platform::LoadFailure& failure) {
    // The reported URL is the normalised href when the failed address parses, and the raw text
    // otherwise.
    auto address = url::parse(failure.uri);
    (void)platform::emit_to(kMainWindow, "orlaya-tab-load-failed",
                            Json{{"tabId", tab_id},
                                 {"url", address ? std::string(address->href()) : failure.uri},
                                 {"reason", load_failure_reason_name(failure.reason)},
                                 {"message", failure.message}});
}

// Each handler is built for one tab, and only the handlers that need them capture the registry or
// the auth state.
platform::ChildViewHandlers tab_view_handlers(TabManager& tabs, AuthState& auth,
                                              const std::string& tab_id) {
    TabManager* t = &tabs;
    AuthState* a = &auth;
    return {
        .allow_navigation = [a](const std::string& uri) { return allow_tab_navigation(*a, uri); },
        .on_new_window = [a](const std::string& uri) { handle_tab_new_window(*a, uri); },
        .on_load = [t, tab_id](platform::LoadPhase phase,
                               const std::string& uri) { handle_tab_load(*t, tab_id, phase, uri); },
        .on_title = [tab_id](const std::string& title) { handle_tab_title(tab_id, title); },
        .on_icon =
            [tab_id](const std::optional<std::string>& png) { handle_tab_icon(tab_id, png); },
        .on_load_failed =
            [tab_id](const platform::LoadFailure& failure) {
                handle_tab_load_failed(tab_id, failure);
            },
    };
}

// The text is stored in urls before it is checked, so a rejected address still becomes the last
// requested text. The urls lock is released in its own scope before the platform navigation runs.
Result<void> navigate_tab_webview(TabManager& tabs, const std::string& tab_id,
                                  const std::string& url) {
    // The hop may outlive this call when the main thread is late: it holds copies, not references.
    return with_tab_view(
        tabs, tab_id, [&tabs, tab_id, url](const std::string& label) -> Result<void> {
            {
                auto urls = tabs.urls.lock();
                if (!urls) {
                    return fail(urls.error());
                }
                (**urls)[tab_id] = url;
            }
            auto parsed = parse_external_url(url);
            if (!parsed) {
                return fail(parsed.error());
            }
            return platform::navigate_child_view(label, std::string(parsed->href()));
        });
}

}  // namespace orlaya
