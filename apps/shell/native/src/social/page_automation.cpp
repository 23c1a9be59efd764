/*
 * Checks page-automation requests for the social tab windows and then refuses each one: nothing
 * here ever drives a page. `cdp_command` accepts only a fixed list of protocol methods, checks any
 * file selection against the live temporary uploads, and confirms that the tab is still owned,
 * still open and still on an approved address. Only after all of that does it fail with the
 * platform message. `debugger_attach` returns success only for a tab already in the shared
 * attached set. `take_events` drains the shared event queue under its lock.
 */
#include "social/page_automation.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "social/approved_destinations.h"
#include "social/social_tabs.h"
#include "social/temporary_uploads.h"

namespace orlaya::social {
namespace {

// The only protocol methods `cdp_command` lets through. Matching is exact and case-sensitive, so
// "page.enable" is rejected.
constexpr std::array<std::string_view, 13> kMethods = {"Page.getFrameTree",
                                                       "Page.createIsolatedWorld",
                                                       "Runtime.callFunctionOn",
                                                       "DOM.getDocument",
                                                       "DOM.querySelectorAll",
                                                       "DOM.describeNode",
                                                       "DOM.focus",
                                                       "DOM.setFileInputFiles",
                                                       "Input.insertText",
                                                       "Input.dispatchKeyEvent",
                                                       "Input.dispatchMouseEvent",
                                                       "Page.enable",
                                                       "Page.setInterceptFileChooserDialog"};

// A file field may be handed exactly one file: one this executor wrote and has not removed.
Result<void> check_selected_files(NativeSocialState& social, const Json& params) {
    if (!params.is_object() || !params.contains("files") || !params["files"].is_array()) {
        return fail("Missing owned upload.");
    }
    const Json& files = params["files"];
    constexpr const char* kNotOwned =
        "Only this executor's verified temporary upload may be selected.";
    // An empty array and a two-file array both fail here, with the same message as an unknown
    // file.
    if (files.size() != 1) {
        return fail(kNotOwned);
    }
    // The entry is compared as JSON with each record's stored "filename", so it must be that exact
    // path string.
    auto live = is_live_upload(social, files[0]);
    if (!live) {
        return fail(live.error());
    }
    // A lock failure keeps its own error; a `false` result means no live record matched.
    if (!*live) {
        return fail(kNotOwned);
    }
    return {};
}

}  // namespace

// Confirms that the tab is owned and its window open before looking at the attached set, so a
// closed tab reports that it was closed rather than the platform refusal.
Result<Json> debugger_attach(NativeSocialState& social, std::uint64_t tab_id) {
    auto label = owned_window(social, tab_id);
    if (!label) {
        return fail(label.error());
    }
    auto attached = social.attached.lock();
    if (!attached) {
        return fail(attached.error());
    }
    // Attaching to a tab already in the set succeeds with null; every other tab gets the refusal
    // below.
    if ((*attached)->contains(tab_id)) {
        return Json(nullptr);
    }
    return fail("Native publication is not available on this runtime.");
}

Result<Json> cdp_command(NativeSocialState& social, const std::string& planning_origin,
                         std::uint64_t tab_id, const Json& data) {
    // `contains` is tested before indexing because indexing a const JSON object with a missing key
    // is not allowed.
    const Json* method = data.is_object() && data.contains("method") ? &data["method"] : nullptr;
    if (method == nullptr || !method->is_string()) {
        return fail("Missing native method.");
    }
    const std::string& name = method->get_ref<const std::string&>();
    if (std::ranges::find(kMethods, name) == kMethods.end()) {
        return fail("Unsupported native action.");
    }
    // A missing "params" becomes an empty object, so `DOM.setFileInputFiles` without params fails
    // with "Missing owned upload."
    Json params = data.contains("params") ? data["params"] : Json::object();
    // The file check runs before any window lookup, so a bad file list fails even when the tab is
    // gone.
    if (name == "DOM.setFileInputFiles") {
        if (auto owned = check_selected_files(social, params); !owned) {
            return fail(owned.error());
        }
    }
    auto label = owned_window(social, tab_id);
    if (!label) {
        return fail(label.error());
    }
    auto address = tab_address(*label);
    if (!address) {
        return fail(address.error());
    }
    // The address is read again on every call because the page may have navigated after the tab
    // was created.
    if (!is_approved_destination(*address, planning_origin)) {
        return fail("The social window changed to an unapproved site.");
    }
    // Every request that passes all the checks still ends here.
    return fail("Native social publication currently requires the Windows WebView2 build.");
}

Result<Json> take_events(NativeSocialState& social) {
    auto events = social.events->lock();
    if (!events) {
        return fail(events.error());
    }
    Json taken = Json::array();
    // The lock stays held across the moves and the clear, so no event can be queued in between and
    // then lost.
    for (auto& event : **events) {
        taken.push_back(std::move(event));
    }
    (*events)->clear();
    return taken;
}

}  // namespace orlaya::social
