// The social console in the real engine: the console window and its bridge, the caller check, and
// social tab windows for a public host whose traffic goes to a loopback proxy, so no name is ever
// looked up and nothing leaves the machine.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "app/app.h"
#include "gtk_state.h"

// Last: the X11 headers define macros (None, Bool) that the test framework's own names clash with.
#include <gdk/x11/gdkx.h>

namespace orlaya {
namespace {

// A proxy that remembers each request's first line and answers nothing: it holds every
// connection open until the test ends. The social tab's page so stays loading at the address it
// was given; a refused load would leave the view without that address, which the page
// automation then rightly calls an unapproved site, and how soon that happens depends on the
// machine.
class HoldingProxy {
public:
    HoldingProxy() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("proxy could not listen");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~HoldingProxy() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
        for (int client : held_) {
            ::close(client);
        }
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        while (!stopping_) {
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            char buffer[1024];
            ssize_t count = ::read(client, buffer, sizeof(buffer));
            if (count > 0) {
                std::string head(buffer, static_cast<std::size_t>(count));
                std::lock_guard lock(mutex_);
                requests_.push_back(head.substr(0, head.find("\r\n")));
            }
            std::lock_guard lock(mutex_);
            held_.push_back(client);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<int> held_;
    std::vector<std::string> requests_;
};

constexpr const char* kWaitForBridge = R"JS(
const deadline = Date.now() + 20000;
while (!(window.__ORLAYA__ && document.readyState === 'complete')) {
  if (Date.now() > deadline) throw new Error('page did not load');
  await new Promise((r) => setTimeout(r, 25));
}
const B = window.__ORLAYA__;
const settle = async (p) => { try { return { ok: await p }; } catch (e) { return { error: e }; } };
const host = (action, data) => settle(B.invoke('social_host', { action, data }));
)JS";

constexpr const char* kFromMain = R"JS(
return {
  info: await host('info'),
  opened: await settle(B.invoke('open_social_console', {})),
};
)JS";

constexpr const char* kInConsole = R"JS(
while (!document.getElementById('status').textContent) {
  await new Promise((r) => setTimeout(r, 25));
}
const created = await host('tabs_create', { url: 'https://x.com/', active: true });
const id = created.ok && created.ok.id;
return {
  title: document.title,
  status: document.getElementById('status').textContent,
  info: await host('info'),
  reopened: await settle(B.invoke('open_social_console', {})),
  created,
  listed: await host('tabs_list'),
  window: await host('window_get', { tabId: id }),
  refused: await host('tabs_create', { url: 'https://example.com/' }),
  cdp: await host('cdp', { tabId: id, method: 'Page.enable' }),
  id,
};
)JS";

constexpr const char* kAfterClose = R"JS(
return { got: await host('tabs_get', { tabId: ID }), listed: await host('tabs_list') };
)JS";

// Asks again until an answer is accepted or 20 s have passed; answers the last answer.
constexpr const char* kUntil = R"JS(
const until = async (probe, accepted) => {
  const deadline = Date.now() + 20000;
  let last = await probe();
  while (!accepted(last) && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 25));
    last = await probe();
  }
  return last;
};
)JS";

// A tab opened in the background, then one in front. Focus is the window manager's to give, so
// the page waits for the front tab to have it.
constexpr const char* kTwoTabs = R"JS(
const back = await host('tabs_create', { url: 'https://www.tiktok.com/', active: false });
const front = await host('tabs_create', { url: 'https://x.com/', active: true });
const frontInfo = await until(() => host('tabs_get', { tabId: front.ok && front.ok.id }),
                              (a) => a.ok && a.ok.active);
const backInfo = await host('tabs_get', { tabId: back.ok && back.ok.id });
return { back, front, frontInfo, backInfo };
)JS";

// The front tab after the test shrank it through the window system, and then after the test
// minimised it: seen so, restored by "window_update", seen restored.
constexpr const char* kShrunk = R"JS(
return await until(() => host('window_get', { tabId: ID }), (a) => a.ok && a.ok.width < 1280);
)JS";
constexpr const char* kRestore = R"JS(
const tabId = ID;
const minimized = await until(() => host('window_get', { tabId }),
                              (a) => a.ok && a.ok.state === 'minimized');
const updated = await host('window_update', { tabId });
const restored = await until(() => host('window_get', { tabId }),
                             (a) => a.ok && a.ok.state === 'normal' && a.ok.width === 1280 &&
                                    a.ok.height === 900);
return { minimized, updated, restored };
)JS";

// Runs `body` in a window's page, again and again while the page is still being replaced.
void run_when_ready(const std::string& label, const std::string& body,
                    std::function<void(Result<Json>)> done, int attempts = 0) {
    platform::run_script_in_window(label, kWaitForBridge + body, [=](Result<Json> result) {
        if (!result && attempts < 50) {
            run_when_ready(label, body, done, attempts + 1);
            return;
        }
        done(std::move(result));
    });
}

struct Observed {
    Result<Json> from_main = fail("not run");
    Result<Json> in_console = fail("not run");
    Result<Json> after_close = fail("not run");
    int consoles = 0;
};

// Runs the application with the engine's network session behind `proxy`. `drive` starts once the
// main window is up and ends the application itself.
void run_application(const HoldingProxy& proxy, const char* app_id, std::function<void()> drive) {
    auto app = std::make_unique<App>();
    ASSERT_TRUE(register_commands(*app));
    SetupStep setup = [&](App&) -> Result<void> {
        WebKitNetworkProxySettings* settings =
            webkit_network_proxy_settings_new(proxy.address().c_str(), nullptr);
        webkit_network_session_set_proxy_settings(platform::gtk::shared_session(),
                                                  WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
        webkit_network_proxy_settings_free(settings);
        drive();
        return {};
    };
    auto config = build_app_config(*app, {}, {setup});
    ASSERT_TRUE(config) << config.error();
    config->app_id = app_id;
    char program[] = "social_console_test";
    char* argv[] = {program, nullptr};
    auto status = platform::run_app(std::move(*config), 1, argv);
    ASSERT_TRUE(status) << status.error();
}

TEST(SocialConsole, TheConsoleDrivesSocialTabWindowsAndNoOtherWindowMayUseIt) {
    HoldingProxy proxy;
    Observed seen;

    auto close_tab_then_ask = [&seen](std::uint64_t id) {
        std::string label = "social-tab-" + std::to_string(id);
        auto it = platform::gtk::state().windows.find(label);
        if (it != platform::gtk::state().windows.end()) {
            // As the user closes it: through the window system, not the application's own call.
            gtk_window_close(it->second.window);
        }
        std::string body = kAfterClose;
        body.replace(body.find("ID"), 2, std::to_string(id));
        run_when_ready("social-console", body, [&seen](Result<Json> result) {
            seen.after_close = std::move(result);
            platform::quit_app();
        });
    };
    run_application(proxy, "com.tamberlyx.OrlayaBrowser.Test.SocialConsole", [&] {
        run_when_ready(platform::kMainWindow, kFromMain, [&](Result<Json> result) {
            seen.from_main = std::move(result);
            run_when_ready("social-console", kInConsole, [&](Result<Json> in_console) {
                seen.in_console = std::move(in_console);
                seen.consoles =
                    static_cast<int>(platform::gtk::state().windows.count("social-console"));
                std::uint64_t id = 0;
                if (seen.in_console && (*seen.in_console)["id"].is_number_unsigned()) {
                    id = (*seen.in_console)["id"].get<std::uint64_t>();
                }
                close_tab_then_ask(id);
            });
        });
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    ASSERT_TRUE(seen.from_main) << seen.from_main.error();
    EXPECT_EQ((*seen.from_main)["info"]["error"],
              "Only the packaged social console can use the local publisher.");
    EXPECT_EQ((*seen.from_main)["opened"]["ok"], nullptr);

    ASSERT_TRUE(seen.in_console) << seen.in_console.error();
    const Json& c = *seen.in_console;
    EXPECT_EQ(c["title"], "Social automation");
    EXPECT_EQ(c["status"],
              "Native publishing requires the Windows build. Use Maestrel with Corvane on this "
              "system.");
    EXPECT_EQ(c["info"]["ok"]["platform"], "linux");
    EXPECT_EQ(c["reopened"]["ok"], nullptr);
    EXPECT_EQ(seen.consoles, 1);
    ASSERT_TRUE(c["created"].contains("ok")) << c["created"].dump();
    EXPECT_EQ(c["created"]["ok"]["url"], "https://x.com/");
    EXPECT_EQ(c["created"]["ok"]["status"], "complete");
    ASSERT_EQ(c["listed"]["ok"].size(), 1u);
    EXPECT_EQ(c["listed"]["ok"][0]["id"], c["id"]);
    EXPECT_EQ(c["window"]["ok"]["width"], 1280);
    EXPECT_EQ(c["window"]["ok"]["height"], 900);
    EXPECT_EQ(c["window"]["ok"]["state"], "normal");
    EXPECT_EQ(c["refused"]["error"], "This is not an approved social or Maestrel destination.");
    EXPECT_EQ(c["cdp"]["error"],
              "Native social publication currently requires the Windows WebView2 build.");

    ASSERT_TRUE(seen.after_close) << seen.after_close.error();
    EXPECT_EQ((*seen.after_close)["got"]["error"], "The publication window was closed.");
    EXPECT_EQ((*seen.after_close)["listed"]["ok"], Json::array());

    // The public host was asked for only through the loopback proxy.
    auto requests = proxy.requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& line : requests) {
        EXPECT_EQ(line.rfind("CONNECT x.com:443 ", 0), 0u) << line;
    }
}

// Every window that was ever the active one while the application ran.
struct FocusLog {
    std::set<GtkWindow*> ever_active;

    void watch(GtkApplication* application) {
        g_signal_connect(application, "window-added", G_CALLBACK(on_added), this);
    }
    static void on_added(GtkApplication*, GtkWindow* window, gpointer self) {
        g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active), self);
    }
    static void on_active(GtkWindow* window, GParamSpec*, gpointer self) {
        if (gtk_window_is_active(window)) {
            static_cast<FocusLog*>(self)->ever_active.insert(window);
        }
    }
};

struct TabWindows {
    Result<Json> opened = fail("not run");
    Result<Json> shrunk = fail("not run");
    Result<Json> restore = fail("not run");
    bool back_ever_active = true;
    bool front_ever_active = false;
    int logical_width = 0;
    int logical_height = 0;
};

std::uint64_t tab_id(const Json& created) {
    return created.contains("ok") && created["ok"]["id"].is_number_unsigned()
               ? created["ok"]["id"].get<std::uint64_t>()
               : 0;
}

GtkWindow* tab_window(std::uint64_t id) {
    auto& windows = platform::gtk::state().windows;
    auto it = windows.find("social-tab-" + std::to_string(id));
    return it == windows.end() ? nullptr : it->second.window;
}

// Run under a window manager (with_window_manager.sh): only one can minimise a window, resize it
// on a client's request and give or withhold focus.
TEST(SocialConsoleUnderAWindowManager, TabWindowsAreRestoredToTheirSizeAndOpenInTheBackground) {
    HoldingProxy proxy;
    FocusLog focus;
    TabWindows seen;

    // A page script with the tab's id in it, run in the console.
    auto in_console = [](const char* script, std::uint64_t id, auto done) {
        std::string body = std::string(kUntil) + script;
        body.replace(body.find("ID"), 2, std::to_string(id));
        run_when_ready("social-console", body, std::move(done));
    };
    auto restore = [&](std::uint64_t front) {
        GtkWindow* window = tab_window(front);
        if (window == nullptr) {
            platform::quit_app();
            return;
        }
        // As a user would: the window manager shrinks the window, and then it is minimised.
        auto xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
        std::string shrink = "xdotool windowsize " + std::to_string(xid) + " 700 500";
        EXPECT_EQ(std::system(shrink.c_str()), 0) << shrink;
        in_console(kShrunk, front, [&, front, window](Result<Json> shrunk) {
            seen.shrunk = std::move(shrunk);
            EXPECT_TRUE(platform::minimize_window("social-tab-" + std::to_string(front)));
            in_console(kRestore, front, [&, window](Result<Json> result) {
                seen.restore = std::move(result);
                seen.logical_width = gtk_widget_get_width(GTK_WIDGET(window));
                seen.logical_height = gtk_widget_get_height(GTK_WIDGET(window));
                platform::quit_app();
            });
        });
    };
    run_application(proxy, "com.tamberlyx.OrlayaBrowser.Test.SocialTabWindows", [&] {
        focus.watch(platform::gtk::state().app);
        run_when_ready(platform::kMainWindow, kFromMain, [&](Result<Json>) {
            run_when_ready(
                "social-console", std::string(kUntil) + kTwoTabs, [&](Result<Json> opened) {
                    seen.opened = std::move(opened);
                    const Json none;
                    const Json& tabs = seen.opened ? *seen.opened : none;
                    GtkWindow* back = tab_window(tab_id(tabs.value("back", none)));
                    GtkWindow* front = tab_window(tab_id(tabs.value("front", none)));
                    seen.back_ever_active = back == nullptr || focus.ever_active.contains(back);
                    seen.front_ever_active = focus.ever_active.contains(front);
                    restore(tab_id(tabs.value("front", none)));
                });
        });
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    ASSERT_TRUE(seen.opened) << seen.opened.error();
    const Json& opened = *seen.opened;
    // The window manager gives the focus after "tabs_create" has answered, so only the later
    // "tabs_get" is sure to see it.
    EXPECT_EQ(opened["frontInfo"]["ok"]["active"], true) << opened.dump();
    EXPECT_EQ(opened["back"]["ok"]["active"], false) << opened.dump();
    EXPECT_EQ(opened["backInfo"]["ok"]["active"], false) << opened.dump();
    EXPECT_TRUE(seen.front_ever_active);
    // Not even for a moment while the window manager took it on.
    EXPECT_FALSE(seen.back_ever_active);

    ASSERT_TRUE(seen.shrunk) << seen.shrunk.error();
    EXPECT_LT((*seen.shrunk)["ok"]["width"], 1280) << seen.shrunk->dump();
    ASSERT_TRUE(seen.restore) << seen.restore.error();
    const Json& restoring = *seen.restore;
    EXPECT_EQ(restoring["minimized"]["ok"]["state"], "minimized") << restoring.dump();
    EXPECT_EQ(restoring["updated"]["ok"]["id"], tab_id(opened["front"])) << restoring.dump();
    EXPECT_EQ(restoring["restored"]["ok"]["state"], "normal") << restoring.dump();
    EXPECT_EQ(restoring["restored"]["ok"]["width"], 1280) << restoring.dump();
    EXPECT_EQ(restoring["restored"]["ok"]["height"], 900) << restoring.dump();
    // Logical pixels, whatever the display's scale.
    EXPECT_EQ(seen.logical_width, 1280);
    EXPECT_EQ(seen.logical_height, 900);
}

}  // namespace
}  // namespace orlaya
