// The social console in the real engine: the console window and its bridge, the caller check, and
// social tab windows for a public host whose traffic goes to a loopback proxy, so no name is ever
// looked up and nothing leaves the machine.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "gtk_state.h"

namespace orlaya {
namespace {

// A proxy that refuses every request and remembers its first line.
class RefusingProxy {
public:
    RefusingProxy() {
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
    ~RefusingProxy() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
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
            constexpr std::string_view kRefusal =
                "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            (void)!::write(client, kRefusal.data(), kRefusal.size());
            ::close(client);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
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

TEST(SocialConsole, TheConsoleDrivesSocialTabWindowsAndNoOtherWindowMayUseIt) {
    RefusingProxy proxy;
    auto app = std::make_unique<App>();
    ASSERT_TRUE(register_commands(*app));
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
    SetupStep drive = [&](App&) -> Result<void> {
        WebKitNetworkProxySettings* settings =
            webkit_network_proxy_settings_new(proxy.address().c_str(), nullptr);
        webkit_network_session_set_proxy_settings(platform::gtk::shared_session(),
                                                  WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
        webkit_network_proxy_settings_free(settings);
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
        return {};
    };
    auto config = build_app_config(*app, {}, {drive});
    ASSERT_TRUE(config) << config.error();
    config->app_id = "com.tamberlyx.OrlayaBrowser.Test.SocialConsole";
    char program[] = "social_console_test";
    char* argv[] = {program, nullptr};
    auto status = platform::run_app(std::move(*config), 1, argv);
    ASSERT_TRUE(status) << status.error();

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

}  // namespace
}  // namespace orlaya
