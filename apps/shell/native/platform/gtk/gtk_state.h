#pragma once

// Process-wide state of the GTK platform. Everything here is touched on the main thread only,
// except where a member says otherwise.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "gobject_ptr.h"
#include "platform.h"

namespace orlaya::platform::gtk {

// The pointer press that may turn into a window move: a page asks for the move only after the
// press reached it, so the toolkit's own record of that press is gone by then.
struct LastPress {
    GdkDevice* device = nullptr;  // owned by the display, which outlives every window
    guint button = 0;
    double x = 0;  // surface coordinates
    double y = 0;
    guint32 time = 0;
};

struct WindowEntry {
    GtkWindow* window = nullptr;    // owned by GTK's toplevel list
    GtkOverlay* overlay = nullptr;  // the window's child; tab views are laid over it later
    WebKitWebView* view = nullptr;  // the window's own page
    Bridge bridge = Bridge::None;
    LastPress last_press;
};

// How the load under way in a child view has gone so far.
struct LoadState {
    bool shown = false;    // the engine committed it
    bool refused = false;  // it ended at an address the navigation filter refused
};

// The data key under which a child view's widget points at its ChildView record.
inline constexpr const char* kChildViewKey = "orlaya-child-view";

// A web view laid over a window's page; the overlay allocates it exactly at `rect`.
struct ChildView {
    std::string label;
    std::string window_label;
    WebKitWebView* view = nullptr;  // owned by the overlay
    GtkOverlay* overlay = nullptr;
    Rect rect;
    ChildViewHandlers handlers;
    LoadState load;
};

struct PlatformState {
    AppConfig config;
    GtkApplication* app = nullptr;
    std::map<std::string, WindowEntry, std::less<>> windows;
    std::string setup_error;
    std::vector<std::string> launch_urls;
    bool main_created = false;
    // Child views by label; the map owns the records, the overlay owns the widgets.
    std::map<std::string, std::unique_ptr<ChildView>, std::less<>> child_views;

    // The child views' placements as last set on the main thread, for readers on any thread.
    std::mutex placements_mutex;
    std::map<std::string, ChildViewPlacement, std::less<>> placements;

    // Labels of windows whose page has the bridge; read by emitters on any thread.
    std::mutex bridge_mutex;
    std::set<std::string, std::less<>> bridge_windows;
};

PlatformState& state();

// Writes one line about a failure that has no caller to go back to.
void log_failure(const char* where, const char* what) noexcept;

// Runs the body of a callback that GLib or the engine calls: nothing may unwind into their C
// code, so whatever `fn` throws is logged and `fallback` answered instead.
template <class F, class R = std::invoke_result_t<F&>>
R guarded(const char* where, F&& fn, std::type_identity_t<R> fallback) noexcept {
    try {
        return fn();
    } catch (const std::exception& error) {
        log_failure(where, error.what());
    } catch (...) {
        log_failure(where, "unknown error");
    }
    return fallback;
}

template <class F>
void guarded(const char* where, F&& fn) noexcept {
    try {
        fn();
    } catch (const std::exception& error) {
        log_failure(where, error.what());
    } catch (...) {
        log_failure(where, "unknown error");
    }
}

// Called as soon as the application's loop has returned (again after that is harmless): drops
// what is still queued for the main thread and tells the listeners.
void end_main_loop();

// The persistent network session under the application's data folder that every view shares.
WebKitNetworkSession* shared_session();
// Creates the bridge plumbing (script message handler, page shim) on a fresh content manager.
WebKitUserContentManager* new_bridge_content_manager(const std::string& window_label);
// Registers the orlaya:// scheme on the default context; once per process.
void register_asset_scheme();
// Whether `uri` belongs to the application's own pages (the only ones that get answers).
bool is_trusted_page_uri(std::string_view uri);
void forget_window(const std::string& label);
// The awaited value of an async script run in a view, as JSON text ("null" for undefined), or
// the engine's error text.
Result<std::string> finish_script(GObject* source, GAsyncResult* result);
// Places the overlay's child views at their rectangles; connected once per window overlay.
gboolean place_child_view(GtkOverlay* overlay, GtkWidget* widget, GdkRectangle* allocation,
                          gpointer data);
// Forgets the child views of a window that is going away.
void forget_child_views(const std::string& window_label);
// Connects the reports of a child view's page (title, icon, certificate failures) to its handlers.
void watch_child_reports(ChildView& child);
// Hands a load error of a child view to its failure handler when it is a network failure; false
// when it is not one, and the engine's own handling should go on.
bool report_network_failure(ChildView& child, const char* failing_uri, const GError* error);
// Claims the window's shortcut keys while one of its child views has keyboard focus.
void claim_shortcuts(GtkWindow* window, const WindowConfig& config);
// Paints the window and its page in the configured background until the page draws.
void paint_background(GtkWindow* window, WebKitWebView* view, const WindowConfig& config);
// Runs `source` in the page's own world of every top-level document before its scripts.
void add_start_script(WebKitUserContentManager* content, const std::string& source);
// Applies a view's navigation filter to the engine's navigation and new-window decisions.
gboolean decide_window_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                              WebKitPolicyDecisionType type, gpointer data);

}  // namespace orlaya::platform::gtk
