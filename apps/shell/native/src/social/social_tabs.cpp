/*
 * Manages the social tab windows: each tab id maps to a window label in `social.tabs`, and each
 * window has its own web view. `tabs_create` checks the destination, creates the window on the
 * main thread and only then records the id. The other operations turn an id into a label through
 * `owned_window`, which also confirms that the window still exists. Locks are released before any
 * main-thread call, and the results take the shape of browser tab and window objects.
 */
#include "social/social_tabs.h"

#include <chrono>
#include <vector>

#include "commands/main_thread.h"
#include "platform.h"
#include "social/approved_destinations.h"

namespace orlaya::social {
namespace {

// Runs window-system work on the main thread and waits for it, within the usual deadline; no
// lock is held meanwhile.
template <class F>
auto on_main_thread(F fn) {
    // `on_main` posts `fn` to the main thread and waits until `kMainThreadWait` has passed at
    // most.
    return on_main(std::move(fn), deadline_in(kMainThreadWait));
}

// The milliseconds since the epoch plus a shared counter: at 1,000 ms with the counter at 5, the
// id is 1,005. The counter also advances on every call, so two tabs made in the same millisecond
// get different ids.
std::uint64_t new_tab_id(NativeSocialState& social) {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return static_cast<std::uint64_t>(millis) + social.next_id.fetch_add(1);
}

// "active" is false when the focus query fails. "status" is always "complete", and "windowId"
// equals the tab id because each tab is a window of its own.
Result<Json> tab_info(NativeSocialState& social, std::uint64_t tab_id) {
    auto owned = owned_window(social, tab_id);
    if (!owned) {
        return fail(owned.error());
    }
    return on_main_thread([tab_id, label = *owned]() -> Result<Json> {
        auto uri = platform::window_uri(label);
        if (!uri) {
            return fail(uri.error());
        }
        auto focused = platform::is_window_focused(label);
        return Json{{"id", tab_id},
                    {"windowId", tab_id},
                    {"url", *uri},
                    {"active", focused && *focused},
                    {"status", "complete"}};
    });
}

}  // namespace

// Copies the label under the lock and releases it before the main-thread check, so the window
// system never waits on the tab map.
Result<std::string> owned_window(NativeSocialState& social, std::uint64_t tab_id) {
    std::string label;
    {
        auto tabs = social.tabs.lock();
        if (!tabs) {
            return fail(tabs.error());
        }
        auto it = (*tabs)->find(tab_id);
        if (it == (*tabs)->end()) {
            return fail("The owned publication window is no longer available.");
        }
        label = it->second;
    }
    auto open = on_main_thread([label] { return platform::window_exists(label); });
    if (!open) {
        return fail(open.error());
    }
    if (!*open) {
        // A recorded tab whose window is gone fails here, though its record stays in the map.
        return fail("The publication window was closed.");
    }
    return label;
}

// Reads the window's address on the main thread; the label is copied into the task.
Result<std::string> tab_address(const std::string& label) {
    return on_main_thread([label] { return platform::window_uri(label); });
}

Result<Json> tabs_create(NativeSocialState& social, const std::string& planning_origin,
                         const Json& data) {
    const Json* url = data.is_object() && data.contains("url") ? &data["url"] : nullptr;
    if (url == nullptr || !url->is_string()) {
        return fail("Missing destination.");
    }
    const std::string& address = url->get_ref<const std::string&>();
    if (!is_approved_destination(address, planning_origin)) {
        return fail("This is not an approved social or Maestrel destination.");
    }
    std::uint64_t tab_id = new_tab_id(social);
    // Only an explicit `"active": false` opens the window without focus; an absent or other value
    // focuses it.
    bool background = data.contains("active") && data["active"] == false;
    platform::WindowConfig config{
        .label = "social-tab-" + std::to_string(tab_id),
        .title = kSocialTabTitle,
        .size = {kSocialTabWidth, kSocialTabHeight},
        .url = address,
        .bridge = platform::Bridge::None,
        .visible = true,
        .focus = !background,
    };
    // The configuration is copied into the task, because the main thread runs it later.
    auto created = on_main_thread([config] { return platform::create_window(config); });
    if (!created) {
        return fail(created.error());
    }
    {
        auto tabs = social.tabs.lock();
        if (!tabs) {
            return fail(tabs.error());
        }
        (*tabs)->emplace(tab_id, config.label);
    }
    return tab_info(social, tab_id);
}

Result<Json> tabs_get(NativeSocialState& social, std::uint64_t tab_id) {
    return tab_info(social, tab_id);
}

Result<Json> tabs_update(NativeSocialState& social, const std::string& planning_origin,
                         std::uint64_t tab_id, const Json& data) {
    auto label = owned_window(social, tab_id);
    if (!label) {
        return fail(label.error());
    }
    // "url" is optional; a missing or non-string value skips navigation, and the destination is
    // checked before navigating.
    if (data.contains("url") && data["url"].is_string()) {
        const std::string& address = data["url"].get_ref<const std::string&>();
        if (!is_approved_destination(address, planning_origin)) {
            return fail("Unapproved destination.");
        }
        auto navigated = on_main_thread([label = *label, address = std::string(address)] {
            return platform::navigate_window(label, address);
        });
        if (!navigated) {
            return fail(navigated.error());
        }
    }
    // Only an explicit `"active": true` shows and focuses the window; showing comes first because
    // a hidden window cannot take focus.
    if (data.contains("active") && data["active"] == true) {
        auto focused = on_main_thread([label = *label]() -> Result<void> {
            if (auto shown = platform::show_window(label); !shown) {
                return shown;
            }
            return platform::focus_window(label);
        });
        if (!focused) {
            return fail(focused.error());
        }
    }
    return tab_info(social, tab_id);
}

// Takes a snapshot of the ids under the lock and then queries each window without it.
Result<Json> tabs_list(NativeSocialState& social) {
    std::vector<std::uint64_t> ids;
    {
        auto tabs = social.tabs.lock();
        if (!tabs) {
            return fail(tabs.error());
        }
        for (const auto& [id, label] : **tabs) {
            ids.push_back(id);
        }
    }
    Json list = Json::array();
    for (std::uint64_t id : ids) {
        // A tab whose window the user closed has no record and is left out.
        if (auto info = tab_info(social, id)) {
            list.push_back(std::move(*info));
        }
    }
    return list;
}

Result<Json> window_get(NativeSocialState& social, std::uint64_t tab_id) {
    auto label = owned_window(social, tab_id);
    if (!label) {
        return fail(label.error());
    }
    // A failed minimized query is reported as "normal"; only a failed size query fails the call.
    return on_main_thread([tab_id, label = *label]() -> Result<Json> {
        auto size = platform::window_inner_size(label);
        if (!size) {
            return fail(size.error());
        }
        auto minimized = platform::is_window_minimized(label);
        return Json{{"id", tab_id},
                    {"width", size->width},
                    {"height", size->height},
                    {"state", minimized && *minimized ? "minimized" : "normal"}};
    });
}

// Ignores any requested state: it always restores the window and resets it to the standard tab
// size, returning only the id.
Result<Json> window_update(NativeSocialState& social, std::uint64_t tab_id) {
    auto label = owned_window(social, tab_id);
    if (!label) {
        return fail(label.error());
    }
    auto restored = on_main_thread([label = *label]() -> Result<void> {
        if (auto shown = platform::unminimize_window(label); !shown) {
            return shown;
        }
        return platform::set_window_size(label, {kSocialTabWidth, kSocialTabHeight});
    });
    if (!restored) {
        return fail(restored.error());
    }
    return Json{{"id", tab_id}};
}

}  // namespace orlaya::social
