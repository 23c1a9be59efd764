#pragma once

// The seam between the system and the desktop: windows and web views are named by labels, and
// every operation is a free function. The GTK implementation and the in-memory fake are chosen
// at link time; nothing above this header sees a GTK or WebKit type.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "orlaya/result.h"

namespace orlaya::platform {

// Member order is kept as set (fixed-shape records); sorted maps are converted into it.
using Json = nlohmann::ordered_json;

inline constexpr const char* kMainWindow = "main";
// The embedded pages are served from memory under this origin.
inline constexpr const char* kAssetOrigin = "orlaya://localhost";
// Where the embedded documents live inside the compiled resource bundle.
inline constexpr const char* kAssetResourcePrefix = "/com/tamberlyx/OrlayaBrowser/ui";

struct Size {
    int width = 0;
    int height = 0;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
};

// Whether a view's page may reach the native commands. Only the chrome and the social console
// are trusted; every other view is created without the bridge.
enum class Bridge { None, Commands };

// Asked on the main thread before a view navigates (redirects included); false refuses.
using NavigationFilter = std::function<bool(const std::string& uri)>;

// A key the window claims, in the desktop's accelerator text ("<Control>t", "<Control><Shift>t",
// "F12"), and the action it stands for.
struct KeyBinding {
    std::string accelerator;
    std::string action;
};

struct WindowConfig {
    std::string label;
    std::string title;
    Size size;
    Size min_size;
    std::string url;  // the top-level web view's first address
    Bridge bridge = Bridge::None;
    bool visible = true;
    // Whether a visible window takes keyboard focus when it first shows.
    bool focus = true;
    // Under automation, the window's page is one more view a WebDriver session can drive.
    bool automation = false;
    NavigationFilter allow_navigation;  // empty: every navigation is allowed
    // CSS colours ("#e9eef8") painted by the window and its page before the page draws anything,
    // so no frame shows the toolkit's own grey: `dark_background` when the desktop asks pages for
    // a dark scheme, as the engine tells them; empty keeps the toolkit's.
    std::string background;
    std::string dark_background;
    // Runs in the page's own world of the top frame before any script of each document.
    std::string start_script;
    // Claimed before any view sees them (a page cannot swallow them), but only while one of the
    // window's child views has keyboard focus: with the window's own page focused, the key goes
    // to that page, which handles it itself. `on_shortcut` gets the binding's action, on the main
    // thread.
    std::vector<KeyBinding> shortcuts;
    std::function<void(const std::string& action)> on_shortcut;
};

// ---- application life --------------------------------------------------------------------

// A command call that arrived from a trusted page. `reply` must be called exactly once, on any
// thread; the platform hands the answer back to the page on the main thread.
struct IncomingCall {
    std::string window_label;
    std::string page_uri;  // the calling page's address when the call arrived
    std::string name;
    Json args;
};
using Reply = std::function<void(Result<Json>)>;
using CallHandler = std::function<void(IncomingCall call, Reply reply)>;

struct AppConfig {
    std::string app_id;
    WindowConfig main_window;
    // Served under orlaya://localhost/ from memory; documents get this content security policy.
    std::string content_security_policy;
    // Address prefixes of the application's own pages; only they get answers from the bridge.
    std::vector<std::string> trusted_page_prefixes;
    bool automation = false;  // let a WebDriver session drive the chrome view
    CallHandler on_call;
    // Runs once after the main window exists; a failure ends the application with its text.
    std::function<Result<void>()> setup;
};

// Runs the desktop application until its last window closes. A second launch is handed to the
// running instance, which restores, shows and focuses its main window; then this returns 0.
[[nodiscard]] Result<int> run_app(AppConfig config, int argc, char** argv);

// ---- threads -----------------------------------------------------------------------------

// What waiting for the main thread, or handing it an event, fails with once its loop has ended.
inline constexpr const char* kMainLoopEndedMessage =
    "the application is closing: its main loop has ended";

bool is_main_thread();
// Queues `task` for the main thread (runs it at once when already there). Once the main loop has
// ended nothing runs there any more: tasks still queued then, and any posted later, are dropped
// at once (destroyed without running, on the thread that ends the loop or posts), so whoever
// waits on them learns at once.
void post_main(std::function<void()> task);
// Whether the main loop has ended; any thread.
bool main_loop_ended();
// Calls `listener` once the main loop has ended, after the queued tasks were dropped, on the
// thread that ended it; at once when it has ended already. Listeners stay for the process.
void on_main_loop_end(std::function<void()> listener);

// ---- windows -----------------------------------------------------------------------------

bool window_exists(std::string_view label);
[[nodiscard]] Result<void> create_window(const WindowConfig& config);
[[nodiscard]] Result<void> close_window(std::string_view label);
[[nodiscard]] Result<void> minimize_window(std::string_view label);
[[nodiscard]] Result<void> unminimize_window(std::string_view label);
[[nodiscard]] Result<void> maximize_window(std::string_view label);
[[nodiscard]] Result<void> unmaximize_window(std::string_view label);
[[nodiscard]] Result<bool> is_window_maximized(std::string_view label);
[[nodiscard]] Result<void> show_window(std::string_view label);
[[nodiscard]] Result<void> focus_window(std::string_view label);
// The address the window's own page shows now; fails when it has none.
[[nodiscard]] Result<std::string> window_uri(std::string_view label);
[[nodiscard]] Result<void> navigate_window(std::string_view label, const std::string& url);
// The inner size in physical pixels (logical size times the display's scale).
[[nodiscard]] Result<Size> window_inner_size(std::string_view label);
// Sets the inner size in logical pixels.
[[nodiscard]] Result<void> set_window_size(std::string_view label, Size size);
[[nodiscard]] Result<bool> is_window_minimized(std::string_view label);
[[nodiscard]] Result<bool> is_window_focused(std::string_view label);
// Gives keyboard focus to the window's own page (away from any child view).
[[nodiscard]] Result<void> focus_window_page(std::string_view label);
// Starts an interactive move with the pointer button that is held down now.
[[nodiscard]] Result<void> start_window_drag(std::string_view label);

// ---- scripts ----------------------------------------------------------------------------

using ScriptDone = std::function<void(Result<Json>)>;
// Runs `body` as the body of an async function in the page of a window (main thread only) and
// hands its awaited return value, as JSON, to `done` on the main thread; a thrown error or a
// failed script comes back as its text.
void run_script_in_window(std::string_view label, const std::string& body, ScriptDone done);

// Ends the application's event loop (main thread only).
void quit_app();

// ---- child web views --------------------------------------------------------------------
//
// Web views laid over a window's own page at a rectangle in the window's logical points, found
// by label. They share one persistent network session under the application data folder
// (cookies survive restarts), use the engine's own user agent, get no injected scripts and never
// the command bridge. Every function here is for the main thread only; the handlers are called
// there too.

// Failed: the load ended without showing a new page (a redirect to a refused address); the view
// still shows its earlier page.
enum class LoadPhase { Started, Finished, Failed };

// Why a load failed on the network.
enum class LoadFailureReason { NameNotFound, Refused, Tls, Timeout, Other };

struct LoadFailure {
    std::string uri;  // the address that could not be loaded
    LoadFailureReason reason = LoadFailureReason::Other;
    std::string message;  // the engine's own text
};

struct ChildViewHandlers {
    NavigationFilter allow_navigation;
    // A page asked for a window; none is ever opened.
    std::function<void(const std::string& uri)> on_new_window;
    std::function<void(LoadPhase phase, const std::string& uri)> on_load;
    // The document's title changed; the text is the page's own (any length, any characters).
    std::function<void(const std::string& title)> on_title;
    // The site's icon changed: PNG bytes of at most 32 x 32 pixels, or nothing when the page has
    // none or it could not be encoded.
    std::function<void(const std::optional<std::string>& png)> on_icon;
    // A load failed on the network. With this handler set, the engine shows no error page for
    // it, the view keeps its earlier page and address, and the load's end comes to `on_load` as
    // Failed; without it the engine's error page is shown as before.
    std::function<void(const LoadFailure& failure)> on_load_failed;
};

struct ChildViewConfig {
    std::string label;
    std::string url;
    Rect rect;
    ChildViewHandlers handlers;
};

bool child_view_exists(std::string_view label);

struct ChildViewPlacement {
    Rect rect;
    bool visible = false;
    bool operator==(const ChildViewPlacement&) const = default;
};
// Where a child view is and whether it shows, as of the last change made on the main thread;
// nothing when there is no such view. Unlike the rest of this section it may be called from any
// thread, so that a caller can tell without a trip to the main thread that a request would change
// nothing.
[[nodiscard]] std::optional<ChildViewPlacement> child_view_placement(std::string_view label);
[[nodiscard]] Result<void> create_child_view(std::string_view window_label, ChildViewConfig config);
[[nodiscard]] Result<void> set_child_view_position(std::string_view label, double x, double y);
[[nodiscard]] Result<void> set_child_view_size(std::string_view label, double width, double height);
[[nodiscard]] Result<void> show_child_view(std::string_view label);
[[nodiscard]] Result<void> hide_child_view(std::string_view label);
[[nodiscard]] Result<void> close_child_view(std::string_view label);
[[nodiscard]] Result<void> navigate_child_view(std::string_view label, const std::string& url);
// The address the view shows now (not one whose load failed); fails when it has none.
[[nodiscard]] Result<std::string> child_view_uri(std::string_view label);
// Hands a script to the page; its value and exceptions are not reported.
[[nodiscard]] Result<void> run_script_in_child_view(std::string_view label,
                                                    const std::string& script);
// Runs a script and hands its completion value as JSON text to `done` on the main thread. When
// the view goes away first, `done` is dropped without being called.
using ScriptJsonDone = std::function<void(Result<std::string>)>;
[[nodiscard]] Result<void> eval_in_child_view(std::string_view label, const std::string& script,
                                              ScriptJsonDone done);

// ---- events to pages ---------------------------------------------------------------------

// Delivers an event to the trusted page of one window; undeliverable events fail (also every
// event once the main loop has ended).
[[nodiscard]] Result<void> emit_to(std::string_view window_label, std::string_view event,
                                   const Json& payload);
// Delivers an event to the trusted pages of every window; fails once the main loop has ended.
[[nodiscard]] Result<void> emit_all(std::string_view event, const Json& payload);

// ---- folders -----------------------------------------------------------------------------

[[nodiscard]] Result<std::filesystem::path> app_data_dir();
[[nodiscard]] Result<std::filesystem::path> app_cache_dir();
[[nodiscard]] Result<std::filesystem::path> resource_dir();
[[nodiscard]] Result<std::filesystem::path> temp_dir();
[[nodiscard]] Result<std::filesystem::path> home_dir();

// ---- embedded assets ---------------------------------------------------------------------

// Whether the compiled-in asset set holds `path` ("/index.html").
bool asset_exists(std::string_view path);

// ---- deep links and opener ---------------------------------------------------------------

// The addresses the application was launched with (recorded by the platform before any page).
std::vector<std::string> launch_urls();
// Opens a web address or file with the desktop's default handler.
[[nodiscard]] Result<void> open_external(std::string_view uri);

// ---- secret store ------------------------------------------------------------------------

// One generic password entry of the desktop's credential store per (service, account). Failures
// carry the store's own text (no store running, access denied); a missing entry is not one.
// Storing replaces the entry's secret; the secret's bytes are kept exactly.
[[nodiscard]] Result<void> store_secret(std::string_view service, std::string_view account,
                                        std::string_view secret);
// The entry's secret, or nothing when there is no such entry.
[[nodiscard]] Result<std::optional<std::string>> lookup_secret(std::string_view service,
                                                               std::string_view account);
// Removes the entry; succeeds also when there was none.
[[nodiscard]] Result<void> delete_secret(std::string_view service, std::string_view account);

}  // namespace orlaya::platform
