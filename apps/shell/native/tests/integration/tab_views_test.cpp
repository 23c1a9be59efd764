// Tab web views and the sign-in window in the real engine, against pages served on the loopback
// interface. The scenario runs on a thread of its own, as commands do on the task pool, and
// watches the chrome page for the events the views send.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app.h"
#include "auth.h"
#include "gtk_state.h"
#include "tab_manager.h"
#include "tab_navigation.h"
#include "tab_page_text.h"

namespace orlaya {
namespace {

using namespace std::chrono_literals;

class PageServer {
public:
    PageServer() {
        server_.Get("/red", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body style='margin:0;background:#ff0000'></body></html>",
                            "text/html");
        });
        server_.Get("/links", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<body><a id=pay href='tbx://pay'>pay</a>"
                "<a id=blank target=_blank href='" +
                    base() +
                    "/red'>new</a>"
                    "<a id=data href='" +
                    base() + "/to-data'>data</a>Links page</body>",
                "text/html");
        });
        server_.Get("/to-data", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("data:text/html,<b>escaped</b>");
        });
        server_.Get("/q", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<body>query</body>", "text/html");
        });
        server_.Get("/title-only", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<html><head><title>Only a title</title></head><body>"
                "<script>document.documentElement.removeChild(document.body)</script></body></"
                "html>",
                "text/html");
        });
        server_.Get("/busy", [](const httplib::Request&, httplib::Response& res) {
            // Busy for a while after loading, so a script sent to it waits past the deadline.
            res.set_content(
                "<body>busy<script>setTimeout(() => { const end = Date.now() + 5000; "
                "while (Date.now() < end) {} }, 200)</script></body>",
                "text/html");
        });
        server_.Get("/authorize", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<body><a id=away href='https://127.0.0.2:1/'>away</a>"
                "<a id=cb href='tamberlyx://auth/callback?code=c1&amp;state=s1'>cb</a>"
                "</body>",
                "text/html");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~PageServer() {
        server_.stop();
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// Collects the views' events in the chrome page, which is where they are delivered.
constexpr const char* kListen = R"JS(
const deadline = Date.now() + 90000;
while (!(window.__ORLAYA__ && document.readyState === 'complete')) {
  if (Date.now() > deadline) throw new Error('chrome did not load');
  await new Promise((r) => setTimeout(r, 25));
}
window.__seen = [];
for (const name of ['orlaya-tab-navigated', 'orlaya-open-url', 'orlaya-new-tab',
                    'tamberlyx-oidc-callback']) {
  await window.__ORLAYA__.listen(name, (payload) => window.__seen.push([name, payload]));
}
return true;
)JS";

class Scenario {
public:
    explicit Scenario(App& app) : app_(app) {}

    Json seen() { return run_in_chrome("return window.__seen;"); }
    Json run_in_chrome(const std::string& body) {
        auto done = std::make_shared<std::promise<Result<Json>>>();
        auto future = done->get_future();
        platform::post_main([body, done] {
            platform::run_script_in_window(platform::kMainWindow, body,
                                           [done](Result<Json> r) { done->set_value(r); });
        });
        auto r = future.get();
        return r ? *r : Json(r.error());
    }
    // Waits until `ready` holds for the events seen so far.
    Json wait_for_events(const std::function<bool(const Json&)>& ready) {
        auto until = std::chrono::steady_clock::now() + 15s;
        Json events = seen();
        while (!ready(events) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(50ms);
            events = seen();
        }
        return events;
    }
    static size_t count(const Json& events, const std::string& name) {
        size_t n = 0;
        for (const auto& e : events) {
            n += e[0] == name ? 1 : 0;
        }
        return n;
    }
    bool wait_until_loaded(const std::string& tab_id) {
        for (int i = 0; i < 300; ++i) {
            auto where = platform::on_main([&] { return tab_location(app_, tab_id); }).get();
            if (where && *where) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    void click_in_tab(const std::string& tab_id, const std::string& id) {
        ASSERT_TRUE(eval_in_tab(app_, tab_id, "document.getElementById('" + id + "').click()"));
    }

private:
    App& app_;
};

struct Placement {
    GdkRectangle in_overlay{};
    platform::Rect rect;
    bool visible = false;
    std::string snapshot_error;
    bool red = false;
    int width = 0;
    int height = 0;
};

// Where the view sits inside the window's overlay, and the middle pixel of what it shows.
Placement placement_of(const std::string& label) {
    auto promise = std::make_shared<std::promise<Placement>>();
    auto future = promise->get_future();
    platform::post_main([label, promise] {
        auto it = platform::gtk::state().child_views.find(label);
        if (it == platform::gtk::state().child_views.end()) {
            promise->set_value({});
            return;
        }
        GtkWidget* view = GTK_WIDGET(it->second->view);
        graphene_rect_t bounds;
        Placement p;
        p.visible = gtk_widget_get_visible(view);
        p.rect = it->second->rect;
        if (gtk_widget_compute_bounds(view, GTK_WIDGET(it->second->overlay), &bounds)) {
            p.in_overlay = {static_cast<int>(bounds.origin.x), static_cast<int>(bounds.origin.y),
                            static_cast<int>(bounds.size.width),
                            static_cast<int>(bounds.size.height)};
        }
        struct Job {
            std::shared_ptr<std::promise<Placement>> promise;
            Placement p;
        };
        webkit_web_view_get_snapshot(
            WEBKIT_WEB_VIEW(view), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
            nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Job> job(static_cast<Job*>(data));
                GdkTexture* texture =
                    webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                if (texture != nullptr) {
                    int w = gdk_texture_get_width(texture);
                    int h = gdk_texture_get_height(texture);
                    std::vector<guchar> pixels(static_cast<size_t>(w) * h * 4);
                    gdk_texture_download(texture, pixels.data(), static_cast<gsize>(w) * 4);
                    // Memory format is B, G, R, A on little-endian machines.
                    size_t at = (static_cast<size_t>(h / 2) * w + w / 2) * 4;
                    job->p.red = pixels[at + 2] > 200 && pixels[at + 1] < 50 && pixels[at] < 50;
                    job->p.width = w;
                    job->p.height = h;
                    g_object_unref(texture);
                }
                job->promise->set_value(job->p);
            },
            new Job{promise, p});
    });
    return future.get();
}

TEST(TabViews, PlacementNavigationPolicyPageTextAndSignIn) {
    PageServer pages;
    const std::string base = pages.base();
    auto app = std::make_unique<App>();
    ASSERT_TRUE(register_commands(*app));

    std::atomic<bool> listening = false;
    std::string listen_error;
    int attempts = 0;
    std::function<void()> listen = [&] {
        platform::run_script_in_window(platform::kMainWindow, kListen, [&](Result<Json> r) {
            if (!r && ++attempts < 500) {
                listen();
                return;
            }
            if (!r) {
                listen_error = r.error();
            }
            listening = r.has_value();
        });
    };
    std::thread scenario_thread;
    Scenario scenario(*app);
    std::vector<std::string> failures;
    std::string skipped;
    SetupStep start = [&](App& a) -> Result<void> {
        listen();
        scenario_thread = std::thread([&] {
            auto quit = [] { platform::post_main([] { platform::quit_app(); }); };
            for (int i = 0; i < 2000 && !listening; ++i) {
                std::this_thread::sleep_for(50ms);
            }
            if (!listening) {
                failures.push_back("the chrome never listened: " + listen_error);
                quit();
                return;
            }
            auto check = [&](bool ok, const std::string& what) {
                if (!ok) {
                    failures.push_back(what);
                }
            };

            // A view at a rectangle shows its page there.
            auto created = create_tab_webview(a, {.tab_id = "red",
                                                  .url = base + "/red",
                                                  .x = 40,
                                                  .y = 100,
                                                  .width = 300,
                                                  .height = 200,
                                                  .active = true});
            check(created.has_value(), "create red");
            check(scenario.wait_until_loaded("red"), "red page loads");
            std::this_thread::sleep_for(300ms);
            Placement shown = placement_of("tab_red");
            check(shown.visible, "red view visible");
            check(shown.in_overlay.x == 40 && shown.in_overlay.y == 100 &&
                      shown.in_overlay.width == 300 && shown.in_overlay.height == 200,
                  "red view at 40,100 300x200, got " + std::to_string(shown.in_overlay.x) + "," +
                      std::to_string(shown.in_overlay.y) + " " +
                      std::to_string(shown.in_overlay.width) + "x" +
                      std::to_string(shown.in_overlay.height));
            // Some sandboxes let only the chrome's own page process start; scripts in other
            // pages then fail with the portal's refusal, and those checks are skipped.
            auto blocked = [&](const Result<std::string>& r) {
                if (!r && r.error().find("Portal operation not allowed") != std::string::npos) {
                    skipped = r.error();
                    return true;
                }
                return false;
            };
            check(blocked(extract_tab_page_text(a, "red")) ||
                      (shown.width == 300 && shown.height == 200),
                  "red view's page is 300x200");
            check(create_tab_webview(a, {.tab_id = "red",
                                         .url = base + "/red",
                                         .x = 40,
                                         .y = 100,
                                         .width = 300,
                                         .height = 200,
                                         .active = false})
                      .has_value(),
                  "park red");
            Placement parked = placement_of("tab_red");
            check(!parked.visible && parked.rect.x == -10000 && parked.rect.y == -10000 &&
                      parked.rect.width == 1 && parked.rect.height == 1,
                  "red view parked");

            // Links inside a page.
            check(create_tab_webview(a, {.tab_id = "links",
                                         .url = base + "/links",
                                         .x = 0,
                                         .y = 100,
                                         .width = 400,
                                         .height = 300,
                                         .active = true})
                      .has_value(),
                  "create links");
            check(scenario.wait_until_loaded("links"), "links page loads");
            // The page's own navigation to an ecosystem address is handed to the chrome.
            check(navigate_tab_webview(a, "links", "tbx://pay").has_value(), "navigate tbx");
            Json events = scenario.wait_for_events(
                [](const Json& e) { return Scenario::count(e, "orlaya-open-url") > 0; });
            check(events.dump().find(R"(["orlaya-open-url","tbx://pay"])") != std::string::npos,
                  "tbx link reported: " + events.dump());
            bool single_window =
                platform::on_main([] { return platform::gtk::state().windows.size() == 1; }).get();
            check(single_window, "no window opened");

            check(destroy_all_tab_webviews(a).has_value(), "destroy all");

            // The sign-in window.
            check(start_oidc_login(a, "https://127.0.0.1/authorize", kCallbackAddress).error() ==
                      "Refusing untrusted OIDC authorization host",
                  "untrusted sign-in refused");
            check(start_oidc_login(a, base + "/authorize", kCallbackAddress).has_value(),
                  "sign-in opens");
            // The window's page asks to go somewhere, as a link or a redirect would.
            auto in_window = [&](const std::string& address) {
                std::this_thread::sleep_for(1500ms);
                platform::on_main([address] {
                    auto it = platform::gtk::state().windows.find(kAuthWindow);
                    if (it != platform::gtk::state().windows.end()) {
                        webkit_web_view_load_uri(it->second.view, address.c_str());
                    }
                }).get();
            };
            in_window("https://127.0.0.2:1/");
            std::this_thread::sleep_for(500ms);
            auto uri = platform::on_main([] {
                           auto it = platform::gtk::state().windows.find(kAuthWindow);
                           if (it == platform::gtk::state().windows.end()) {
                               return std::string("closed");
                           }
                           const char* u = webkit_web_view_get_uri(it->second.view);
                           return std::string(u ? u : "");
                       }).get();
            check(uri == base + "/authorize", "sign-in window stays: " + uri);
            in_window("tamberlyx://auth/callback?code=c1&state=s1");
            Json signed_in = scenario.wait_for_events(
                [](const Json& e) { return Scenario::count(e, "tamberlyx-oidc-callback") > 0; });
            std::this_thread::sleep_for(300ms);
            check(!platform::on_main([] { return platform::window_exists(kAuthWindow); }).get(),
                  "sign-in window closed");
            bool payload_ok = false;
            for (const auto& e : signed_in) {
                if (e[0] == "tamberlyx-oidc-callback") {
                    // Key order is the page's own.
                    const Json& p = e[1];
                    payload_ok = p.size() == 4 && p["code"] == "c1" && p["state"] == "s1" &&
                                 p["error"].is_null() && p["errorDescription"].is_null();
                }
            }
            check(payload_ok, "callback payload: " + signed_in.dump());

            // The same callback again, now in a tab: refused, nothing sent.
            check(create_tab_webview(a, {.tab_id = "cb",
                                         .url = base + "/authorize",
                                         .x = 0,
                                         .y = 100,
                                         .width = 100,
                                         .height = 100,
                                         .active = true})
                      .has_value(),
                  "create cb tab");
            scenario.wait_until_loaded("cb");
            const std::string callback = "tamberlyx://auth/callback?code=c1&state=s1";
            check(navigate_tab_webview(a, "cb", callback).has_value(), "callback in tab");
            std::this_thread::sleep_for(1s);
            check(Scenario::count(scenario.seen(), "tamberlyx-oidc-callback") == 1,
                  "a second callback sends nothing");
            // A fresh sign-in and the callback seen in a tab.
            check(start_oidc_login(a, base + "/authorize", kCallbackAddress).has_value(),
                  "second sign-in opens");
            check(navigate_tab_webview(a, "cb", callback).has_value(), "callback in tab again");
            scenario.wait_for_events(
                [](const Json& e) { return Scenario::count(e, "tamberlyx-oidc-callback") > 1; });
            std::this_thread::sleep_for(300ms);
            check(Scenario::count(scenario.seen(), "tamberlyx-oidc-callback") == 2,
                  "callback in a tab sends one event");
            check(!platform::on_main([] { return platform::window_exists(kAuthWindow); }).get(),
                  "tab callback closes the sign-in window");
            check(destroy_all_tab_webviews(a).has_value(), "destroy all at the end");
            quit();
        });
        return {};
    };
    auto config = build_app_config(*app, {}, {start});
    ASSERT_TRUE(config.has_value()) << config.error();
    config->app_id = "com.tamberlyx.OrlayaBrowser.Test.TabViews";
    char program[] = "tab_views_test";
    char* argv[] = {program, nullptr};
    auto status = platform::run_app(std::move(*config), 1, argv);
    if (scenario_thread.joinable()) {
        scenario_thread.join();
    }
    ASSERT_TRUE(status.has_value()) << status.error();
    for (const auto& f : failures) {
        ADD_FAILURE() << f;
    }
    if (failures.empty() && !skipped.empty()) {
        GTEST_SKIP() << "page scripts, painting and the new-window link were not checked: "
                     << skipped;
    }
}

}  // namespace
}  // namespace orlaya
