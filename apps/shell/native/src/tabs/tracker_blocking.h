#pragma once

// The coarse tracker check applied to the addresses the chrome asks a tab to open: known
// advertising and analytics hosts, and every host under them, are refused while the switch is on.
// Links followed inside a page and the resources a page loads are not checked here.

#include <array>
#include <string_view>

#include "commands/command_registry.h"
#include "url/url.h"

namespace orlaya {

inline constexpr std::array<std::string_view, 14> kTrackerHosts{
    "doubleclick.net",      "google-analytics.com",  "googletagmanager.com",
    "facebook.net",         "connect.facebook.net",  "scorecardresearch.com",
    "adservice.google.com", "taboola.com",           "outbrain.com",
    "hotjar.com",           "mixpanel.com",          "segment.io",
    "segment.com",          "analytics.twitter.com",
};

// The process-wide switch; on from the first instant, before the chrome has sent its setting.
void set_block_trackers(bool enabled);
[[nodiscard]] bool block_trackers();

// Whether `host` (as the URL parser serialises it) is a listed host or lies under one, label by
// label: "ads.doubleclick.net" is, "notdoubleclick.net" is not. Ignores the switch.
[[nodiscard]] bool is_tracker_host(std::string_view host);

// Whether opening `address` in a tab is refused right now (switch and host).
[[nodiscard]] bool is_blocked_tracker(const url::Url& address);

// The check with its message: "Blocked tracker domain: " + the parser's host.
[[nodiscard]] Result<void> check_tracker(const url::Url& address);
// The same for an address not parsed yet; a text the parser refuses fails with its message.
[[nodiscard]] Result<void> check_tracker(std::string_view address);

// set_block_trackers: synchronous.
[[nodiscard]] Result<void> register_tracker_blocking_commands(CommandRegistry& registry);

}  // namespace orlaya
