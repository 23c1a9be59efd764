// Tab web views and the sign-in window in the real engine, against pages served on the loopback
// interface: placement, what pages may do and what they report, page text, and the sign-in
// window flow.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "commands/main_thread.h"
#include "gtk_state.h"
#include "identity/auth.h"
#include "tab_views_harness.h"
#include "tabs/tab_navigation.h"
#include "tabs/tab_page_text.h"

namespace orlaya {
namespace {

using namespace std::chrono_literals;
using harness::PageServer;
using harness::Scenario;
using platform::Json;
using Payload = nlohmann::json;

// The busy page stays busy until the test lets it go: after loading it asks the server again and
// again, each time waiting for the answer, until the server says "done".
struct BusyHold {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;

    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    // Held for a while per request, so the page does not spin on the server.
    std::string answer() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 200ms, [this] { return released; }) ? "done" : "hold";
    }
};

BusyHold& busy_hold() {
    static BusyHold hold;
    return hold;
}

void add_pages(httplib::Server& server, const std::string& base) {
    auto page = [&server](const std::string& path, std::string html) {
        server.Get(path, [html = std::move(html)](const httplib::Request&, httplib::Response& res) {
            res.set_content(html, "text/html");
        });
    };
    page("/", "<body>home</body>");
    page("/red", "<html><body style='margin:0;background:#ff0000'></body></html>");
    page("/links",
         "<body><a id=pay href='tbx://pay'>pay</a>"
         "<a id=blank target=_blank href='" +
             base +
             "/red'>new</a>"
             "<a id=data href='" +
             base + "/to-data'>data</a>Links page</body>");
    server.Get("/to-data", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("data:text/html,<b>escaped</b>");
    });
    page("/q", "<body>query</body>");
    page("/text",
         "<html><head><title>Text title</title></head>"
         "<body><p>First line</p><p>Second line</p></body></html>");
    page("/title-only",
         "<html><head><title>Only a title</title></head><body>"
         "<script>document.documentElement.removeChild(document.body)</script></body></html>");
    // Busy from just after loading until released, so a script sent to it waits past the
    // deadline: a synchronous request keeps the page's thread from anything else.
    page("/busy",
         "<body>busy<script>addEventListener('load', () => setTimeout(() => {"
         "const hold = new XMLHttpRequest();"
         "do { hold.open('GET', '/busy-hold', false); hold.send(); }"
         " while (hold.responseText === 'hold'); }))</script></body>");
    server.Get("/busy-hold", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(busy_hold().answer(), "text/plain");
    });
    page("/authorize",
         "<body><a id=away href='https://127.0.0.2:1/'>away</a>"
         "<a id=cb href='tamberlyx://auth/callback?code=c1&amp;state=s1'>cb</a></body>");
}

struct Placement {
    GdkRectangle in_overlay{};
    platform::Rect rect;
    bool visible = false;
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

std::string describe(const GdkRectangle& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

TEST(TabViews, ActiveViewShowsItsPageAtItsRectangleAndAParkedViewHides) {
    PageServer pages(add_pages);
    harness::run_scenario(pages.base(), [](Scenario& s) {
        s.open_tab("red", s.base() + "/red", true,
                   {.x = 40, .y = 100, .width = 300, .height = 200});
        // The first paint follows the load: the view is looked at again until it shows its page
        // where it belongs.
        Placement shown;
        Scenario::eventually([&] {
            shown = placement_of("tab_red");
            return shown.visible && shown.red && shown.width == 300 && shown.height == 200 &&
                   describe(shown.in_overlay) == "40,100 300x200";
        });
        s.check(shown.visible, "red view visible");
        s.check(shown.in_overlay.x == 40 && shown.in_overlay.y == 100 &&
                    shown.in_overlay.width == 300 && shown.in_overlay.height == 200,
                "red view at 40,100 300x200, got " + describe(shown.in_overlay));
        s.check(shown.width == 300 && shown.height == 200, "red view's page is 300x200, got " +
                                                               std::to_string(shown.width) + "x" +
                                                               std::to_string(shown.height));
        s.check(shown.red, "red view shows its red page");

        s.check(create_tab_webview(s.app().tabs, s.app().auth,
                                   {.tab_id = "red",
                                    .url = s.base() + "/red",
                                    .x = 40,
                                    .y = 100,
                                    .width = 300,
                                    .height = 200,
                                    .active = false})
                    .has_value(),
                "park red");
        Placement parked = placement_of("tab_red");
        s.check(!parked.visible && parked.rect.x == -10000 && parked.rect.y == -10000 &&
                    parked.rect.width == 1 && parked.rect.height == 1,
                "red view parked");

        // Placed again, then moved: the widget follows each change.
        s.check(create_tab_webview(s.app().tabs, s.app().auth,
                                   {.tab_id = "red",
                                    .url = s.base() + "/red",
                                    .x = 60,
                                    .y = 120,
                                    .width = 200,
                                    .height = 150,
                                    .active = true})
                    .has_value(),
                "show red again");
        s.check(resize_tab_webview(
                    s.app().tabs, {.tab_id = "red", .x = 70, .y = 130, .width = 250, .height = 160})
                    .has_value(),
                "move red");
        // The next layout pass re-sends the same rectangle, answered without the main thread.
        for (int pass = 0; pass < 20; ++pass) {
            s.check(create_tab_webview(s.app().tabs, s.app().auth,
                                       {.tab_id = "red",
                                        .url = s.base() + "/red",
                                        .x = 70,
                                        .y = 130,
                                        .width = 250,
                                        .height = 160,
                                        .active = true})
                        .has_value(),
                    "unchanged layout pass");
        }
        // The widget takes its new place at the next layout.
        Placement moved;
        Scenario::eventually([&] {
            moved = placement_of("tab_red");
            return moved.visible && describe(moved.in_overlay) == "70,130 250x160";
        });
        s.check(moved.visible && moved.in_overlay.x == 70 && moved.in_overlay.y == 130 &&
                    moved.in_overlay.width == 250 && moved.in_overlay.height == 160,
                "red view moved to 70,130 250x160, got " + describe(moved.in_overlay));
    });
}

size_t navigations_of(const Json& events, const std::string& tab_id) {
    size_t n = 0;
    for (const auto& p : Scenario::payloads(events, "orlaya-tab-navigated")) {
        n += p.value("tabId", "") == tab_id ? 1 : 0;
    }
    return n;
}

bool requested(PageServer& pages, const std::string& path) {
    for (const auto& r : pages.requests()) {
        if (r.path == path) {
            return true;
        }
    }
    return false;
}

TEST(TabViews, PagesReachTheChromeOnlyThroughEventsAndNeverOpenWindows) {
    PageServer pages(add_pages);
    harness::run_scenario(pages.base(), [&pages](Scenario& s) {
        const std::string links = s.base() + "/links";
        if (!s.open_tab("links", links)) {
            return;
        }
        Json loaded =
            s.wait_for_events([](const Json& e) { return navigations_of(e, "links") == 1; });
        s.check(navigations_of(loaded, "links") == 1, "the links page is reported once");

        // A clicked link to an ecosystem address is handed to the chrome, and so is the same
        // address asked for by the chrome itself.
        auto open_urls = [&](size_t n) {
            return Scenario::payloads(s.wait_for_events([n](const Json& e) {
                return Scenario::payloads(e, "orlaya-open-url").size() >= n;
            }),
                                      "orlaya-open-url");
        };
        s.click_in_tab("links", "pay");
        s.check(open_urls(1) == std::vector<Payload>{"tbx://pay"}, "clicked tbx link reported");
        s.check(navigate_tab_webview(s.app().tabs, "links", "tbx://pay").has_value(),
                "navigate tbx");
        s.check(open_urls(2) == std::vector<Payload>{"tbx://pay", "tbx://pay"},
                "navigated tbx address reported");

        // A link with a target asks the chrome for a tab; no window opens.
        s.click_in_tab("links", "blank");
        Json asked = s.wait_for_events(
            [](const Json& e) { return !Scenario::payloads(e, "orlaya-new-tab").empty(); });
        s.check(
            Scenario::payloads(asked, "orlaya-new-tab") == std::vector<Payload>{s.base() + "/red"},
            "new tab asked for " + s.base() + "/red: " + asked.dump());
        // A window would be asked for before the page answers a later script.
        s.round_trip(webview_label("links"));
        s.check(s.window_count() == 1, "no window opened");
        s.check(s.location("links") == links, "the tab stays on its page after the new-tab link");

        // A redirect to a data address goes nowhere and reports nothing.
        auto ended = Scenario::count_ended_loads("links");
        s.click_in_tab("links", "data");
        bool redirected = Scenario::eventually([&] { return requested(pages, "/to-data"); });
        s.check(redirected, "the page followed the link to the redirect");
        // The load that met the redirect ends, and the view is back on its page for good once
        // it no longer loads.
        std::string back;
        Scenario::eventually([&] {
            back = Scenario::settled_window_address(webview_label("links"));
            return *ended >= 1 && back == links;
        });
        s.check(*ended >= 1 && back == links,
                "the redirected load ended with the view back on the links page, at " + back +
                    " after " + std::to_string(ended->load()) + " loads");
        s.check(s.location("links") == links, "the tab stays on its page after the data redirect");
        auto text = extract_tab_page_text(s.app().tabs, "links");
        s.check(text && text->find("Links page") != std::string::npos,
                "the links page is still shown: " + (text ? *text : text.error()));
        // The page brought back may be reported again, as itself; nothing else is.
        Json events = s.seen();
        bool only_links = true;
        for (const auto& p : Scenario::payloads(events, "orlaya-tab-navigated")) {
            only_links = only_links && p == Payload{{"tabId", "links"}, {"url", links}};
        }
        s.check(only_links, "nothing but the links page reported: " + events.dump());
        s.check(s.window_count() == 1, "still one window");
    });
}

TEST(TabViews, FinishedLoadsAreReportedUnlessTheyCarryCredentialsOrAreBlank) {
    PageServer pages(add_pages);
    harness::run_scenario(pages.base(), [](Scenario& s) {
        const std::string q = s.base() + "/q";
        if (!s.open_tab("q", q + "?code=x")) {
            return;
        }
        // Each address is loaded in turn; only some are reported, in this order.
        const std::string unreported[] = {q + "?a=1&code=x", q + "?a=1&access_token=t",
                                          q + "?token=t&b=2", "about:blank"};
        for (const auto& address : unreported) {
            s.check(navigate_tab_webview(s.app().tabs, "q", address).has_value(),
                    "go to " + address);
            std::string at = s.wait_until_at("q", address);
            s.check(at == address, "loaded " + address + ", at " + at);
        }
        // An address without a path is reported with "/" as its path.
        s.check(navigate_tab_webview(s.app().tabs, "q", s.base()).has_value(),
                "go to the bare host");
        s.check(s.wait_until_at("q", s.base()) == s.base() + "/", "loaded the bare host");
        s.check(navigate_tab_webview(s.app().tabs, "q", q + "?codes=1").has_value(), "go to codes");
        // Events arrive in the order of the loads, so once the last load's is in, all are.
        const Payload last{{"tabId", "q"}, {"url", q + "?codes=1"}};
        Json events = s.wait_for_events([&last](const Json& e) {
            auto navigations = Scenario::payloads(e, "orlaya-tab-navigated");
            return !navigations.empty() && navigations.back() == last;
        });
        std::vector<Payload> expected{Payload{{"tabId", "q"}, {"url", s.base() + "/"}}, last};
        s.check(Scenario::payloads(events, "orlaya-tab-navigated") == expected,
                "reported loads: " + events.dump());
    });
}

TEST(TabViews, PageTextComesFromTheBodyOrTheTitleAndABusyPageTimesOut) {
    PageServer pages(add_pages);
    harness::run_scenario(pages.base(), [&pages](Scenario& s) {
        if (s.open_tab("text", s.base() + "/text")) {
            auto text = extract_tab_page_text(s.app().tabs, "text");
            s.check(text && *text == "First line\n\nSecond line",
                    "body text: " + (text ? Json(*text).dump() : text.error()));
            auto stored = get_tab_page_text(s.app().tabs, "text");
            s.check(stored && text && *stored == *text, "body text stored");
        }
        if (s.open_tab("title", s.base() + "/title-only")) {
            auto title = extract_tab_page_text(s.app().tabs, "title");
            s.check(title && *title == "Only a title",
                    "title text: " + (title ? *title : title.error()));
        }
        if (s.open_tab("busy", s.base() + "/busy")) {
            s.check(store_tab_page_text(s.app().tabs, "busy", "before").has_value(), "store text");
            // Its first request to the server means the page is busy.
            s.check(Scenario::eventually([&pages] { return requested(pages, "/busy-hold"); }),
                    "the busy page holds");
            auto began = std::chrono::steady_clock::now();
            auto busy = extract_tab_page_text(s.app().tabs, "busy");
            auto waited = std::chrono::steady_clock::now() - began;
            busy_hold().release();
            s.check(!busy && busy.error() == "timed out waiting on channel",
                    "busy page: " + (busy ? "answered " + *busy : busy.error()));
            s.check(waited >= 2900ms, "the extraction waited its three seconds");
            auto kept = get_tab_page_text(s.app().tabs, "busy");
            s.check(kept && *kept == "before", "a timed-out extraction keeps the stored text");
        }
    });
}

TEST(TabViews, SignInWindowFollowsTrustedPagesAndHandsOverTheCallbackOnce) {
    PageServer pages(add_pages);
    harness::run_scenario(pages.base(), [](Scenario& s) {
        App& a = s.app();
        const std::string base = s.base();
        auto callbacks = [](const Json& events) {
            return Scenario::payloads(events, "tamberlyx-oidc-callback");
        };
        auto sign_in_window_open = [] {
            return on_main([] { return platform::window_exists(kAuthWindow); }, deadline_in(30s))
                .value_or(false);
        };
        s.check(start_oidc_login(a.auth, "https://127.0.0.1/authorize", kCallbackAddress).error() ==
                    "Refusing untrusted OIDC authorization host",
                "untrusted sign-in refused");
        s.check(start_oidc_login(a.auth, base + "/authorize", kCallbackAddress).has_value(),
                "sign-in opens");
        // The window's page, once it has loaded, asks to go somewhere, as a link or a redirect
        // would.
        const std::string authorize = base + "/authorize";
        auto at_authorize = [&] {
            return Scenario::eventually(
                [&] { return Scenario::settled_window_address(kAuthWindow) == authorize; });
        };
        auto in_window = [&](const std::string& address) {
            s.check(at_authorize(), "the sign-in window shows " + authorize);
            (void)on_main(
                [address] {
                    auto it = platform::gtk::state().windows.find(kAuthWindow);
                    if (it != platform::gtk::state().windows.end()) {
                        webkit_web_view_load_uri(it->second.view, address.c_str());
                    }
                },
                deadline_in(30s));
        };
        in_window("https://127.0.0.2:1/");
        // The refused address stays the window's only until the refusal; the page has decided
        // once it answers a later script.
        s.round_trip(kAuthWindow);
        s.check(at_authorize(),
                "sign-in window stays: " + Scenario::settled_window_address(kAuthWindow));
        in_window("tamberlyx://auth/callback?code=c1&state=s1");
        Json signed_in = s.wait_for_events([&](const Json& e) { return !callbacks(e).empty(); });
        s.check(Scenario::eventually([&] { return !sign_in_window_open(); }),
                "sign-in window closed");
        auto payloads = callbacks(signed_in);
        // Key order is the page's own.
        s.check(payloads.size() == 1 && payloads[0].size() == 4 && payloads[0]["code"] == "c1" &&
                    payloads[0]["state"] == "s1" && payloads[0]["error"].is_null() &&
                    payloads[0]["errorDescription"].is_null(),
                "callback payload: " + signed_in.dump());

        // The same callback again, now in a tab: refused, nothing sent.
        s.open_tab("cb", base + "/authorize", true, {.width = 100, .height = 100});
        const std::string callback = "tamberlyx://auth/callback?code=c1&state=s1";
        s.check(navigate_tab_webview(a.tabs, "cb", callback).has_value(), "callback in tab");
        // Once the tab is back on its page the navigation was decided, and any event it sent is
        // delivered before a later look at the chrome page.
        auto decided_in_tab = [&] {
            s.round_trip(webview_label("cb"));
            std::string at = s.wait_until_at("cb", authorize);
            s.check(at == authorize, "the tab stays on " + authorize + ", at " + at);
        };
        decided_in_tab();
        s.check(callbacks(s.seen()).size() == 1, "a second callback sends nothing");
        // A fresh sign-in and the callback seen in a tab.
        s.check(start_oidc_login(a.auth, base + "/authorize", kCallbackAddress).has_value(),
                "second sign-in opens");
        s.check(navigate_tab_webview(a.tabs, "cb", callback).has_value(), "callback in tab again");
        s.wait_for_events([&](const Json& e) { return callbacks(e).size() > 1; });
        decided_in_tab();
        s.check(callbacks(s.seen()).size() == 2, "callback in a tab sends one event");
        s.check(Scenario::eventually([&] { return !sign_in_window_open(); }),
                "tab callback closes the sign-in window");
    });
}

}  // namespace
}  // namespace orlaya
