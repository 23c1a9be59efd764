#include "tabs/tracker_blocking.h"

#include <atomic>
#include <string>

namespace orlaya {
namespace {

// A lone flag: readers on any thread may see either side of a concurrent change, which is fine,
// so no ordering with other memory is needed.
std::atomic<bool> g_block_trackers{true};

bool under(std::string_view host, std::string_view listed) {
    if (host == listed) {
        return true;
    }
    return host.size() > listed.size() && host.ends_with(listed) &&
           host[host.size() - listed.size() - 1] == '.';
}

}  // namespace

void set_block_trackers(bool enabled) {
    g_block_trackers.store(enabled, std::memory_order_relaxed);
}

bool block_trackers() {
    return g_block_trackers.load(std::memory_order_relaxed);
}

bool is_tracker_host(std::string_view host) {
    // "doubleclick.net." names the same host as "doubleclick.net" (the parser keeps the final
    // dot of a fully qualified name), so it must not slip past the list.
    if (host.ends_with('.')) {
        host.remove_suffix(1);
    }
    for (std::string_view listed : kTrackerHosts) {
        if (under(host, listed)) {
            return true;
        }
    }
    return false;
}

bool is_blocked_tracker(const url::Url& address) {
    return block_trackers() && address.has_host() && is_tracker_host(address.hostname());
}

Result<void> check_tracker(const url::Url& address) {
    if (is_blocked_tracker(address)) {
        return fail("Blocked tracker domain: " + std::string(address.hostname()));
    }
    return {};
}

Result<void> check_tracker(std::string_view address) {
    auto parsed = url::parse(address);
    if (!parsed) {
        return fail(parsed.error());
    }
    return check_tracker(*parsed);
}

Result<void> register_tracker_blocking_commands(CommandRegistry& registry) {
    return registry.add({
        .name = "set_block_trackers",
        .mode = Mode::Sync,
        .args = {{"enabled", ArgType::Bool}},
        .handler = [](const CallContext&, const Args& args) -> Result<Json> {
            auto enabled = args.boolean("enabled");
            if (!enabled) {
                return fail(enabled.error());
            }
            set_block_trackers(*enabled);
            return Json(nullptr);
        },
    });
}

}  // namespace orlaya
