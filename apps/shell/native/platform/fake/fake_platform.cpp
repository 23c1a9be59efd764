/*
 * Implements the platform functions against an in-memory FakeState, so tests can drive windows,
 * child web views, events, scripts, secrets and main-thread tasks without a window system. Each
 * operation takes the one recursive lock and reads or changes state(), so a test can inspect or
 * adjust it between calls, and fake functions can call each other while the lock is held. Window
 * and child-view operations go through with_window, change_window and with_child, which apply the
 * injected window_failure text first and then the not-found check. The loop-ended flag and the end
 * listeners live outside FakeState, so reset() clears the flag but keeps the listeners.
 */
#include "fake_platform.h"

#include <atomic>

namespace orlaya::platform {
namespace fake {

// Recursive, so a fake function that already holds the lock can call other fake functions that
// lock again; this also covers a main task or callback run under the lock.
std::recursive_mutex& mutex() {
    static std::recursive_mutex instance;
    return instance;
}

std::unique_lock<std::recursive_mutex> lock() {
    return std::unique_lock(mutex());
}

// Function-local static: created on first use and shared by every test in the process until
// reset() replaces its contents.
FakeState& state() {
    static FakeState instance;
    return instance;
}

namespace {

// Atomic, so main_loop_ended() can be read without taking the fake's lock.
std::atomic<bool> loop_ended{false};

// Outside FakeState: what listens for the loop's end does so for the whole process.
struct EndListeners {
    // A plain mutex of its own, separate from the fake's lock; end_main_loop copies the list under
    // it and calls the listeners only after releasing it.
    std::mutex mutex;
    std::vector<std::function<void()>> listeners;
};

EndListeners& end_listeners() {
    static EndListeners instance;
    return instance;
}

}  // namespace

// Replaces the whole state with defaults, which also drops any held main tasks and pending evals;
// listeners registered with on_main_loop_end stay.
void reset() {
    auto held = lock();
    state() = FakeState{};
    loop_ended.store(false);
}

// Swaps the queue out first, so a task that posts more work while holding is on adds it to the
// fresh queue for the next call, not to this batch. The count is the swapped batch's size: three
// held tasks that each post one more answer 3 and leave 3 held.
size_t run_main_tasks() {
    auto held = lock();
    std::deque<std::function<void()>> tasks;
    tasks.swap(state().main_tasks);
    for (auto& task : tasks) {
        task();
    }
    return tasks.size();
}

// Sets the flag and takes the queue under the lock, then destroys the dropped tasks outside it, so
// anything their captured objects do on destruction runs without the fake's lock held.
void end_main_loop() {
    std::deque<std::function<void()>> dropped;
    {
        auto held = lock();
        loop_ended.store(true);
        dropped.swap(state().main_tasks);
    }
    dropped.clear();
    // Copied under the listeners' mutex and called after it is released, so a listener may
    // register another listener without deadlocking on that non-recursive mutex.
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard<std::mutex> guard(end_listeners().mutex);
        listeners = end_listeners().listeners;
    }
    for (const auto& listener : listeners) {
        listener();
    }
}

namespace {

// The injected window_failure wins over the lookup, so while it is set even an existing label
// fails with that text. Otherwise an unknown label fails with "window not found" and a known one
// yields whatever fn returns.
template <class F>
auto with_window(std::string_view label, F&& fn) -> std::invoke_result_t<F, FakeWindow&> {
    auto held = lock();
    if (!state().window_failure.empty()) {
        return fail(state().window_failure);
    }
    auto it = state().windows.find(label);
    if (it == state().windows.end()) {
        return fail("window not found: " + std::string(label));
    }
    return fn(it->second);
}

// Adapts a mutator that returns nothing to with_window, answering success once it has run.
template <class F>
Result<void> change_window(std::string_view label, F&& fn) {
    return with_window(label, [&fn](FakeWindow& window) -> Result<void> {
        fn(window);
        return {};
    });
}

}  // namespace
}  // namespace fake

// The fake has no event loop: the caller's thread stands in for the main thread, under the
// fake's lock so that "main thread" work never overlaps.
bool is_main_thread() {
    return true;
}

// After the loop has ended the task is dropped unrun. With hold_main_tasks it waits for
// run_main_tasks; otherwise it runs at once on the caller's thread, under the fake's lock.
void post_main(std::function<void()> task) {
    if (main_loop_ended()) {
        return;
    }
    auto held = fake::lock();
    if (fake::state().hold_main_tasks) {
        fake::state().main_tasks.push_back(std::move(task));
        return;
    }
    task();
}

bool main_loop_ended() {
    return fake::loop_ended.load();
}

// A listener registered after the loop has ended is stored and also called at once, so late
// registrants still hear of the end.
void on_main_loop_end(std::function<void()> listener) {
    {
        std::lock_guard<std::mutex> guard(fake::end_listeners().mutex);
        fake::end_listeners().listeners.push_back(listener);
    }
    if (main_loop_ended()) {
        listener();
    }
}

// Stands in for starting the application: creates the main window, runs setup and answers 0
// without running any loop. Either failure is passed on, and setup is skipped when the window
// cannot be made.
Result<int> run_app(AppConfig config, int, char**) {
    auto created = create_window(config.main_window);
    if (!created) {
        return fail(created.error());
    }
    if (config.setup) {
        auto ready = config.setup();
        if (!ready) {
            return fail(ready.error());
        }
    }
    return 0;
}

bool window_exists(std::string_view label) {
    auto held = fake::lock();
    return fake::state().windows.contains(label);
}

// Fails on a duplicate label. The window starts focused only if it is both visible and configured
// to take focus; uri and size start from the configuration.
Result<void> create_window(const WindowConfig& config) {
    auto held = fake::lock();
    if (fake::state().windows.contains(config.label)) {
        return fail("a window labelled " + config.label + " already exists");
    }
    fake::FakeWindow window;
    window.config = config;
    window.visible = config.visible;
    window.focused = config.visible && config.focus;
    window.uri = config.url;
    window.size = config.size;
    fake::state().windows.emplace(config.label, window);
    return {};
}

// The empty callback reuses with_window's failure and not-found checks. The lock held here spans
// both that check and the erase, which the recursive mutex allows.
Result<void> close_window(std::string_view label) {
    auto held = fake::lock();
    auto found = fake::with_window(label, [](fake::FakeWindow&) -> Result<void> { return {}; });
    if (found) {
        fake::state().windows.erase(fake::state().windows.find(label));
    }
    return found;
}

Result<void> minimize_window(std::string_view label) {
    return fake::change_window(label, [](auto& w) { w.minimized = true; });
}
Result<void> unminimize_window(std::string_view label) {
    return fake::change_window(label, [](auto& w) { w.minimized = false; });
}
Result<void> maximize_window(std::string_view label) {
    return fake::change_window(label, [](auto& w) { w.maximized = true; });
}
Result<void> unmaximize_window(std::string_view label) {
    return fake::change_window(label, [](auto& w) { w.maximized = false; });
}
Result<void> show_window(std::string_view label) {
    return fake::change_window(label, [](auto& w) { w.visible = true; });
}
Result<void> focus_window(std::string_view label) {
    return fake::change_window(label, [](auto& w) { w.focused = true; });
}
Result<void> focus_window_page(std::string_view label) {
    return fake::change_window(label, [](auto& w) { w.page_focused = true; });
}
Result<void> start_window_drag(std::string_view label) {
    return fake::change_window(label, [](auto& w) { ++w.drags; });
}
Result<bool> is_window_maximized(std::string_view label) {
    return fake::with_window(label, [](auto& w) -> Result<bool> { return w.maximized; });
}
Result<bool> is_window_minimized(std::string_view label) {
    return fake::with_window(label, [](auto& w) -> Result<bool> { return w.minimized; });
}
Result<bool> is_window_focused(std::string_view label) {
    return fake::with_window(label, [](auto& w) -> Result<bool> { return w.focused; });
}
Result<std::string> window_uri(std::string_view label) {
    return fake::with_window(label, [](auto& w) -> Result<std::string> {
        if (w.uri.empty()) {
            return fail("the window's page has no address");
        }
        return w.uri;
    });
}
Result<void> navigate_window(std::string_view label, const std::string& url) {
    return fake::change_window(label, [&url](auto& w) {
        w.uri = url;
        w.navigations.push_back(url);
    });
}
// The stored size is logical and the answer is in physical pixels: an 800×600 window at scale 2
// answers 1600×1200.
Result<Size> window_inner_size(std::string_view label) {
    return fake::with_window(label, [](auto& w) -> Result<Size> {
        int scale = fake::state().scale;
        return Size{w.size.width * scale, w.size.height * scale};
    });
}
Result<void> set_window_size(std::string_view label, Size size) {
    return fake::change_window(label, [size](auto& w) { w.size = size; });
}

// Records the script and answers JSON null, or a not-found error for an unknown label; done is
// called only after the lock has been released.
void run_script_in_window(std::string_view label, const std::string& body, ScriptDone done) {
    Result<Json> answer = Json(nullptr);
    {
        auto held = fake::lock();
        if (!fake::state().windows.contains(label)) {
            answer = fail("window not found: " + std::string(label));
        } else {
            fake::state().scripts.push_back({std::string(label), body});
        }
    }
    done(std::move(answer));
}

void quit_app() {
    auto held = fake::lock();
    fake::state().quit_requested = true;
}

namespace {

// Same order of checks as with_window (window_failure, then the lookup in child_views), but fn
// returns nothing and success is answered after it runs.
template <class F>
Result<void> with_child(std::string_view label, F&& fn) {
    auto held = fake::lock();
    if (!fake::state().window_failure.empty()) {
        return fail(fake::state().window_failure);
    }
    auto it = fake::state().child_views.find(label);
    if (it == fake::state().child_views.end()) {
        return fail("web view not found: " + std::string(label));
    }
    fn(it->second);
    return {};
}

}  // namespace

bool child_view_exists(std::string_view label) {
    auto held = fake::lock();
    return fake::state().child_views.contains(label);
}

// Checks run in this order: injected failure, missing parent window, duplicate child label.
Result<void> create_child_view(std::string_view window_label, ChildViewConfig config) {
    auto held = fake::lock();
    if (!fake::state().window_failure.empty()) {
        return fail(fake::state().window_failure);
    }
    if (!fake::state().windows.contains(window_label)) {
        return fail("window not found: " + std::string(window_label));
    }
    if (fake::state().child_views.contains(config.label)) {
        return fail("a web view labelled " + config.label + " already exists");
    }
    fake::FakeChildView view;
    view.window = std::string(window_label);
    view.rect = config.rect;
    view.uri = config.url;
    // The label is copied before config is moved into the view, so the map key is never read from
    // the moved-from config.
    std::string label = config.label;
    view.config = std::move(config);
    fake::state().child_views.emplace(label, std::move(view));
    return {};
}

// No Result here: an unknown label simply answers nullopt, and window_failure is not consulted.
std::optional<ChildViewPlacement> child_view_placement(std::string_view label) {
    auto held = fake::lock();
    auto it = fake::state().child_views.find(label);
    if (it == fake::state().child_views.end()) {
        return std::nullopt;
    }
    return ChildViewPlacement{it->second.rect, it->second.visible};
}

// Each placement call counts one request even when the values do not change, so tests can see how
// many were sent.
Result<void> set_child_view_position(std::string_view label, double x, double y) {
    return with_child(label, [&](fake::FakeChildView& v) {
        ++v.placement_requests;
        v.rect.x = x;
        v.rect.y = y;
    });
}
Result<void> set_child_view_size(std::string_view label, double width, double height) {
    return with_child(label, [&](fake::FakeChildView& v) {
        ++v.placement_requests;
        v.rect.width = width;
        v.rect.height = height;
    });
}
Result<void> show_child_view(std::string_view label) {
    return with_child(label, [](fake::FakeChildView& v) {
        ++v.placement_requests;
        v.visible = true;
    });
}
Result<void> hide_child_view(std::string_view label) {
    return with_child(label, [](fake::FakeChildView& v) {
        ++v.placement_requests;
        v.visible = false;
    });
}
// On success the label is also appended to closed_child_views, so tests can see which views were
// closed and in what order.
Result<void> close_child_view(std::string_view label) {
    auto closed = with_child(label, [](fake::FakeChildView&) {});
    if (closed) {
        auto held = fake::lock();
        fake::state().child_views.erase(fake::state().child_views.find(label));
        fake::state().closed_child_views.emplace_back(label);
    }
    return closed;
}
Result<void> navigate_child_view(std::string_view label, const std::string& url) {
    return with_child(label, [&](fake::FakeChildView& v) {
        v.navigations.push_back(url);
        v.uri = url;
    });
}
// Fails for an unknown view, and also when the view's address is empty.
Result<std::string> child_view_uri(std::string_view label) {
    std::string uri;
    auto found = with_child(label, [&](fake::FakeChildView& v) { uri = v.uri; });
    if (!found) {
        return fail(found.error());
    }
    if (uri.empty()) {
        return fail("the web view has no address");
    }
    return uri;
}
Result<void> run_script_in_child_view(std::string_view label, const std::string& script) {
    return with_child(label, [&](fake::FakeChildView& v) { v.scripts.push_back(script); });
}
// The lock spans both the queueing and the answer, so eval_answer is read consistently. The script
// is recorded either way. The callback is either kept in pending_evals for the test or, when
// eval_answer is set, called at once with it while the lock is still held; an empty done is
// skipped.
Result<void> eval_in_child_view(std::string_view label, const std::string& script,
                                ScriptJsonDone done) {
    auto held = fake::lock();
    auto queued = with_child(label, [&](fake::FakeChildView& v) {
        v.scripts.push_back(script);
        if (!fake::state().eval_answer) {
            v.pending_evals.emplace_back(script, std::move(done));
        }
    });
    if (queued && fake::state().eval_answer && done) {
        done(*fake::state().eval_answer);
    }
    return queued;
}

// Both emits fail once the main loop has ended. emit_to needs an existing target window, while
// emit_all records "*" as the target and needs none.
Result<void> emit_to(std::string_view window_label, std::string_view event, const Json& payload) {
    if (main_loop_ended()) {
        return fail(kMainLoopEndedMessage);
    }
    auto held = fake::lock();
    if (!fake::state().windows.contains(window_label)) {
        return fail("window not found: " + std::string(window_label));
    }
    fake::state().events.push_back({std::string(window_label), std::string(event), payload});
    return {};
}

Result<void> emit_all(std::string_view event, const Json& payload) {
    if (main_loop_ended()) {
        return fail(kMainLoopEndedMessage);
    }
    auto held = fake::lock();
    fake::state().events.push_back({"*", std::string(event), payload});
    return {};
}

Result<std::filesystem::path> app_data_dir() {
    auto held = fake::lock();
    if (fake::state().data_dir.empty()) {
        return fail("cannot determine the application data folder");
    }
    return fake::state().data_dir;
}

// Derived from the data folder: a data_dir of /tmp/d answers /tmp/d/cache, and an empty data_dir
// makes both fail.
Result<std::filesystem::path> app_cache_dir() {
    auto dir = app_data_dir();
    if (!dir) {
        return dir;
    }
    return *dir / "cache";
}

// These two ignore the fake's state: resources sit under the process's current directory, and temp
// comes from the standard library.
Result<std::filesystem::path> resource_dir() {
    return std::filesystem::current_path() / "resources";
}
Result<std::filesystem::path> temp_dir() {
    return std::filesystem::temp_directory_path();
}

// HOME must be set and start with '/'; an unset or relative value fails.
Result<std::filesystem::path> home_dir() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        return fail("HOME is not an absolute path");
    }
    return std::filesystem::path(home);
}

// Every asset exists unless a test has listed its path in missing_assets.
bool asset_exists(std::string_view path) {
    auto held = fake::lock();
    return !fake::state().missing_assets.contains(std::string(path));
}

std::vector<std::string> launch_urls() {
    auto held = fake::lock();
    return fake::state().launch_urls;
}

Result<void> open_external(std::string_view uri) {
    auto held = fake::lock();
    fake::state().opened_externally.emplace_back(uri);
    return {};
}

// All three secret operations fail with secret_failure while it is set.
Result<void> store_secret(std::string_view service, std::string_view account,
                          std::string_view secret) {
    auto held = fake::lock();
    if (!fake::state().secret_failure.empty()) {
        return fail(fake::state().secret_failure);
    }
    fake::state().secrets[{std::string(service), std::string(account)}] = std::string(secret);
    return {};
}

// A missing entry is not an error: it answers an empty optional.
Result<std::optional<std::string>> lookup_secret(std::string_view service,
                                                 std::string_view account) {
    auto held = fake::lock();
    if (!fake::state().secret_failure.empty()) {
        return fail(fake::state().secret_failure);
    }
    auto it = fake::state().secrets.find({std::string(service), std::string(account)});
    if (it == fake::state().secrets.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Deleting an absent entry still succeeds.
Result<void> delete_secret(std::string_view service, std::string_view account) {
    auto held = fake::lock();
    if (!fake::state().secret_failure.empty()) {
        return fail(fake::state().secret_failure);
    }
    fake::state().secrets.erase({std::string(service), std::string(account)});
    return {};
}

}  // namespace orlaya::platform
