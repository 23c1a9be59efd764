/*
 * Runs the real application for integration scenarios. PageServer serves the pages on loopback and
 * logs each request's target and cookie. run_scenario starts the app with its main window on
 * "/chrome/". A setup step starts a scenario thread that installs the kListen listeners, runs the
 * body, destroys the tab views and quits. Scenario methods run on that thread, hand toolkit work
 * to the main thread through post_main or on_main, and poll every kPoll up to kEventWait or
 * kLoadWait. Failed checks are collected and reported once run_app returns.
 */
#include "tab_views_harness.h"
#include "loopback_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "commands/main_thread.h"
#include "gtk_state.h"
#include "tabs/tab_page_text.h"
#include "url/url.h"

namespace orlaya::harness {
namespace {

using namespace std::chrono_literals;
using platform::Json;

// At a 50 ms poll, each 15 s wait allows about 300 probes.
constexpr auto kEventWait = 15s;
constexpr auto kLoadWait = 15s;
constexpr auto kPoll = 50ms;

// Collects the views' events in the chrome page, which is where they are delivered; answers
// false while the page or its bridge is not there yet.
constexpr const char* kListen = R"JS(
if (!(window.__ORLAYA__ && document.readyState === 'complete')) return false;
window.__seen = [];
for (const name of ['orlaya-tab-navigated', 'orlaya-open-url', 'orlaya-new-tab',
                    'tamberlyx-oidc-callback', 'orlaya-tab-title', 'orlaya-tab-icon',
                    'orlaya-tab-load-failed', 'orlaya-shortcut']) {
  await window.__ORLAYA__.listen(name, (payload) => window.__seen.push([name, payload]));
}
return true;
)JS";

// What `fn` answers on the main thread; a hand-off that failed shows as an empty answer.
template <class F>
auto value_on_main(F fn) {
    // When the hand-off fails, the answer is F's value-initialised result, e.g. an empty string
    // for settled_window_address or 0 for window_count.
    return on_main(std::move(fn), deadline_in(kLoadWait)).value_or(std::invoke_result_t<F&>{});
}

// Polls `probe` until it answers true or the time is up; answers the last probe.
bool poll_until(std::chrono::steady_clock::duration limit, const std::function<bool()>& probe) {
    // The probe always runs at least once, even with a zero limit. After the deadline it is not
    // asked again.
    auto until = std::chrono::steady_clock::now() + limit;
    while (!probe()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

// An address that fails to parse is compared exactly as given.
std::string normalised(const std::string& address) {
    auto parsed = url::parse(address);
    return parsed ? std::string(parsed->href()) : address;
}

}  // namespace

// Routes and the logger are registered before `start`, so the first request already sees them.
PageServer::PageServer(const Routes& routes) {
    // Every answer closes its connection, so stopping never waits for an idle one to time out.
    server_.routes().set_keep_alive_max_count(1);
    // The main window's page: only a listener, so that no chrome logic of its own (opening a tab
    // when asked, closing views it does not know) changes what the scenario sees.
    server_.routes().Get("/chrome/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>chrome</body></html>", "text/html");
    });
    routes(server_.routes(), base());
    server_.routes().set_logger([this](const httplib::Request& req, const httplib::Response&) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The target keeps the query; the path is the fallback when the target is empty.
        std::string path = req.target.empty() ? req.path : req.target;
        requests_.push_back({path, req.get_header_value("Cookie")});
    });
    server_.start();
}

PageServer::~PageServer() {
    server_.stop();
}

// The logger runs on server threads, so the caller gets a copy taken under the lock.
std::vector<SeenRequest> PageServer::requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// A failed check does not stop the scenario; run_scenario reports every one at the end.
void Scenario::check(bool ok, const std::string& what) {
    if (!ok) {
        failures_.push_back(what);
    }
}

// Blocks until the main window answers, with no timeout. Calling it on the main thread would wait
// on work queued behind itself. An error comes back as a JSON string, so comparing the result with
// true fails.
Json Scenario::run_in_chrome(const std::string& body) {
    auto done = std::make_shared<std::promise<Result<Json>>>();
    auto future = done->get_future();
    platform::post_main([body, done] {
        platform::run_script_in_window(platform::kMainWindow, body,
                                       [done](Result<Json> r) { done->set_value(r); });
    });
    auto r = future.get();
    return r ? *r : Json(r.error());
}

bool Scenario::wait_until(const std::function<bool()>& probe) {
    return poll_until(kEventWait, probe);
}

Json Scenario::seen() {
    return run_in_chrome("return window.__seen;");
}

// The last events are returned even if `ready` never held, so callers must test them again.
Json Scenario::wait_for_events(const std::function<bool(const Json&)>& ready) {
    Json events;
    poll_until(kEventWait, [&] {
        events = seen();
        return ready(events);
    });
    return events;
}

// Entries have the shape [name, payload], as kListen pushes them. Round-tripping through dump
// converts a payload into nlohmann::json.
std::vector<nlohmann::json> Scenario::payloads(const Json& events, const std::string& name) {
    std::vector<nlohmann::json> found;
    for (const auto& e : events) {
        if (e.is_array() && e.size() == 2 && e[0] == name) {
            found.push_back(nlohmann::json::parse(e[1].dump()));
        }
    }
    return found;
}

bool Scenario::open_tab(const std::string& tab_id, const std::string& address, bool active,
                        Area area) {
    auto created = create_tab_webview(app_.tabs, app_.auth,
                                      {.tab_id = tab_id,
                                       .url = address,
                                       .x = area.x,
                                       .y = area.y,
                                       .width = area.width,
                                       .height = area.height,
                                       .active = active});
    check(created.has_value(), "create " + tab_id + ": " + (created ? "" : created.error()));
    if (!created) {
        return false;
    }
    // The wait compares normalised addresses, so only a finished load at the same href counts as
    // loaded.
    std::string at = wait_until_at(tab_id, address);
    bool loaded = at == normalised(address);
    check(loaded, tab_id + " loads " + address + ", at " + at);
    return loaded;
}

std::string Scenario::location(const std::string& tab_id) {
    auto where = on_main([&tabs = app_.tabs, tab_id] { return tab_location(tabs, tab_id); },
                         deadline_in(kLoadWait));
    // Empty both when the hand-off failed and when the tab has no location.
    return where && *where ? **where : std::string();
}

std::string Scenario::wait_until_at(const std::string& tab_id, const std::string& address) {
    std::string expected = normalised(address);
    // Read from the engine itself: the registry marks a load only once the engine reports it
    // started, so just after a request it still answers the old page.
    std::string last;
    // settled_window_address answers "" while loading, so a load still in progress never matches.
    // "closed" is returned when the view is gone.
    poll_until(kLoadWait, [&] {
        last = settled_window_address(webview_label(tab_id));
        return last == expected;
    });
    return last;
}

void Scenario::click_in_tab(const std::string& tab_id, const std::string& element_id) {
    auto clicked =
        eval_in_tab(app_.tabs, tab_id, "document.getElementById('" + element_id + "').click()");
    // Records a failure only when eval_in_tab answers an error.
    check(clicked.has_value(), "click " + element_id + " in " + tab_id);
}

bool Scenario::eventually(const std::function<bool()>& done) {
    return poll_until(kEventWait, done);
}

bool Scenario::round_trip(const std::string& window_label) {
    auto answered = std::make_shared<std::promise<bool>>();
    auto future = answered->get_future();
    platform::post_main([window_label, answered] {
        auto done = [answered](bool ok) { answered->set_value(ok); };
        // Main windows take scripts through run_script_in_window and tab views through
        // eval_in_child_view. A send that fails answers false at once, so the promise is always
        // set.
        if (platform::gtk::state().windows.contains(window_label)) {
            platform::run_script_in_window(window_label, "return true;",
                                           [done](Result<Json> r) { done(r.has_value()); });
            return;
        }
        auto sent = platform::eval_in_child_view(
            window_label, "true", [done](Result<std::string> r) { done(r.has_value()); });
        if (!sent) {
            done(false);
        }
    });
    // get is called only when the future is ready. A late answer sets the promise, which the
    // shared_ptr keeps alive after this returns.
    bool ok = future.wait_for(kEventWait) == std::future_status::ready && future.get();
    check(ok, "a script round trip through " + window_label);
    return ok;
}

std::shared_ptr<std::atomic<int>> Scenario::count_ended_loads(const std::string& tab_id) {
    auto ended = std::make_shared<std::atomic<int>>(0);
    (void)on_main(
        [label = webview_label(tab_id), ended] {
            // When the view is not found, no handler is attached and the counter stays at 0.
            auto it = platform::gtk::state().child_views.find(label);
            if (it == platform::gtk::state().child_views.end()) {
                return;
            }
            // Connected after the application's own handler, so this runs once that one is done.
            g_signal_connect_data(
                it->second->view, "load-changed",
                G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                    if (event == WEBKIT_LOAD_FINISHED) {
                        // `data` points at a heap copy of the shared_ptr, freed by the destroy
                        // callback when the handler is disconnected. WebKit also ends a failed
                        // load with WEBKIT_LOAD_FINISHED.
                        ++**static_cast<std::shared_ptr<std::atomic<int>>*>(data);
                    }
                }),
                new std::shared_ptr<std::atomic<int>>(ended),
                [](gpointer data, GClosure*) {
                    delete static_cast<std::shared_ptr<std::atomic<int>>*>(data);
                },
                GConnectFlags{});
        },
        deadline_in(kLoadWait));
    return ended;
}

std::string Scenario::settled_window_address(const std::string& window_label) {
    return value_on_main([window_label]() -> std::string {
        auto& state = platform::gtk::state();
        WebKitWebView* view = nullptr;
        // Windows are searched first, then tab views.
        if (auto it = state.windows.find(window_label); it != state.windows.end()) {
            view = it->second.view;
        } else if (auto child = state.child_views.find(window_label);
                   child != state.child_views.end()) {
            view = child->second->view;
        }
        if (view == nullptr) {
            return "closed";
        }
        if (webkit_web_view_is_loading(view)) {
            return "";
        }
        const char* uri = webkit_web_view_get_uri(view);
        return uri != nullptr ? uri : "";
    });
}

size_t Scenario::window_count() {
    return value_on_main([] { return platform::gtk::state().windows.size(); });
}

void run_scenario(const std::string& base, const std::function<void(Scenario&)>& body) {
    // The toolkit's application and the platform's state live once per process.
    static bool ran = false;
    // A second call in the same process fails here.
    ASSERT_FALSE(ran) << "each scenario needs a process of its own (run it through ctest)";
    ran = true;

    auto app = std::make_unique<App>();
    ASSERT_TRUE(register_commands(*app));
    Scenario scenario(*app, base);
    std::thread scenario_thread;
    // The setup step only starts the thread and returns, so startup continues. The thread holds
    // references to locals, which stay alive because run_app returns only after quit and the
    // thread is joined before this function ends.
    SetupStep start = [&](App&) -> Result<void> {
        scenario_thread = std::thread([&] {
            Json listening;
            // Until the chrome page and its bridge are ready, kListen answers false, and a script
            // error answers a string; only true ends the wait.
            poll_until(90s, [&] {
                listening = scenario.run_in_chrome(kListen);
                return listening == true;
            });
            if (listening == true) {
                body(scenario);
            } else {
                scenario.check(false, "the chrome never listened: " + listening.dump());
            }
            (void)destroy_all_tab_webviews(scenario.app().tabs);
            platform::post_main([] { platform::quit_app(); });
        });
        return {};
    };
    auto config = build_app_config(*app, {.dev_server = base + "/chrome/"}, {start});
    ASSERT_TRUE(config.has_value()) << config.error();
    // Scenarios may run side by side on one session bus; each is an application of its own.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The suite and test names give each scenario its own application id on a shared session bus.
    config->app_id = std::string("com.tamberlyx.OrlayaBrowser.Test.") + test->test_suite_name() +
                     "." + test->name();
    // A writable array, since run_app takes non-const char pointers.
    char program[] = "tab_views_test";
    char* argv[] = {program, nullptr};
    auto status = platform::run_app(std::move(*config), 1, argv);
    if (scenario_thread.joinable()) {
        scenario_thread.join();
    }
    ASSERT_TRUE(status.has_value()) << status.error();
    // The thread is joined first, so failures from the body are included.
    for (const auto& failure : scenario.failures()) {
        ADD_FAILURE() << failure;
    }
}

}  // namespace orlaya::harness
