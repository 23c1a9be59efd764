#pragma once

// Inspection and control of the in-memory platform that unit tests link instead of GTK.

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform.h"

namespace orlaya::platform::fake {

struct FakeWindow {
    WindowConfig config;
    bool visible = true;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    bool page_focused = false;  // keyboard focus handed to the window's own page
    int drags = 0;
    std::string uri;  // the page's address; starts at the configured one
    Size size;        // logical inner size
    std::vector<std::string> navigations;
};

struct EmittedEvent {
    std::string target;  // a window label, or "*" for every window
    std::string event;
    Json payload;
};

struct FakeChildView {
    std::string window;
    ChildViewConfig config;  // tests fire its handlers
    Rect rect;
    bool visible = true;
    int placement_requests = 0;  // position, size, show and hide requests received
    std::string uri;             // empty: the view has no address to report
    std::vector<std::string> navigations;
    std::vector<std::string> scripts;
    std::vector<std::pair<std::string, ScriptJsonDone>> pending_evals;  // (script, callback)
};

struct FakeState {
    std::map<std::string, FakeWindow, std::less<>> windows;
    std::vector<EmittedEvent> events;
    std::vector<std::pair<std::string, std::string>> scripts;  // (window label, script body)
    bool quit_requested = false;
    std::vector<std::string> launch_urls;
    std::vector<std::string> opened_externally;
    std::set<std::string> missing_assets;
    std::filesystem::path data_dir;  // empty: the data folder cannot be determined
    int scale = 1;                   // physical pixels per logical pixel
    // Makes every window operation fail with this text (as a broken window system would).
    std::string window_failure;
    // The credential store: (service, account) → secret.
    std::map<std::pair<std::string, std::string>, std::string> secrets;
    // Makes every secret-store operation fail with this text (no store running, locked).
    std::string secret_failure;
    std::map<std::string, FakeChildView, std::less<>> child_views;
    std::vector<std::string> closed_child_views;
    // When set, scripts with a result are answered at once with it; otherwise they wait in
    // `pending_evals` for the test.
    std::optional<Result<std::string>> eval_answer;
    // When set, tasks posted for the main thread wait in `main_tasks` until the test runs them
    // (as a busy main thread would keep them); otherwise they run at once.
    bool hold_main_tasks = false;
    std::deque<std::function<void()>> main_tasks;
};

// The fake's state behind one lock; tests read and change it between calls.
std::unique_lock<std::recursive_mutex> lock();
FakeState& state();
// Also starts the main loop again.
void reset();

// Runs the held main-thread tasks, in order, as the main loop would; answers how many ran.
size_t run_main_tasks();
// Ends the main loop: held tasks are dropped unrun and the end listeners told.
void end_main_loop();

}  // namespace orlaya::platform::fake
