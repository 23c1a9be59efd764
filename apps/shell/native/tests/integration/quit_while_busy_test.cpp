// Quitting the real application while it is busy: a chrome page served on loopback starts slow
// commands (a tab whose page never finishes loading, page text from a page whose script never
// yields, tab syncs, layout passes, an assistant stream) without waiting for them, a research
// bridge client is in the middle of its request, and then the application is ended the ways a
// user ends it. Every way must end the process at once and cleanly.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "browser_process.h"
#include "loopback_server.h"
#include "research_bridge_client.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orlaya::testing::activate_action;
using orlaya::testing::Browser;
using orlaya::testing::describe_status;
using orlaya::testing::LaunchFolder;
using orlaya::testing::read_file;
using orlaya::testing::wait_until;

constexpr auto kBusyWait = 90s;

// Sanitizer builds run the same code several times slower, the way out included (the thread
// sanitizer took up to 2.4 s here on a loaded machine); the product's own limit holds elsewhere.
#if defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 3;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 2;
#else
constexpr int kSlowdown = 1;
#endif

// How long quitting may take, however busy the application is.
constexpr auto kQuitLimit = 2s * kSlowdown;

// The chrome: it fires the slow commands without awaiting them, says so, and then waits for the
// test to say how the application is to end.
constexpr const char* kChromePage = R"HTML(<!doctype html>
<meta charset="utf-8"><title>busy chrome</title><body>busy chrome<script>
(async () => {
  const B = window.__ORLAYA__;
  const base = location.origin;
  const area = { x: 0, y: 100, width: 640, height: 400 };
  const note = (path) => fetch(base + path, { method: 'POST' });
  try {
    await B.invoke('create_tab_webview', { tabId: 'busy', url: base + '/busy', ...area, active: false });
    await B.invoke('create_tab_webview', { tabId: 'plain', url: base + '/plain', ...area, active: false });
    while (!(await (await fetch(base + '/state')).json()).busy) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    B.invoke('create_tab_webview', { tabId: 'never', url: base + '/never', ...area, active: true });
    for (let i = 0; i < 3; i++) B.invoke('extract_tab_page_text', { tabId: 'busy' });
    B.invoke('process_ai_omni_query', { query: 'q'.repeat(2000), queryId: 'long' });
    for (let i = 0; i < 200; i++) {
      B.invoke('resize_tab_webview', { tabId: 'never', ...area, y: 100 + (i % 9) });
      B.invoke('switch_active_tab', { activeTabId: i % 2 ? 'never' : 'plain' });
    }
    B.invoke('sync_tab_webviews', { tabIds: ['busy', 'never'] });
    B.invoke('navigate_tab_webview', { tabId: 'never', url: base + '/never?again' });
    await note('/fired');
    const how = await (await fetch(base + '/go')).text();
    if (how === 'chrome') B.invoke('window_chrome_action', { action: 'close' });
  } catch (error) {
    await note('/failed?' + encodeURIComponent(String(error)));
  }
})();
</script>)HTML";

// A page that says it is there and then keeps its script busy for long.
constexpr const char* kBusyPage = R"HTML(<!doctype html><body>busy<script>
fetch('/busy-started', { method: 'POST' }).then(() => {
  const end = Date.now() + 30000;
  while (Date.now() < end) {}
});
</script>)HTML";

// The pages, and what the chrome and the tabs told it. Responses held open (a page that never
// finishes, the chrome's wait for its instruction) are let go when the test is done.
class Fixture {
public:
    Fixture() {
        auto page = [this](const char* path, const char* html) {
            server_.routes().Get(path, [html](const httplib::Request&, httplib::Response& res) {
                res.set_content(html, "text/html");
            });
        };
        page("/", kChromePage);
        page("/busy", kBusyPage);
        page("/plain", "<!doctype html><body>plain</body>");
        server_.routes().Get("/state", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(seen("/busy-started") ? R"({"busy":true})" : R"({"busy":false})",
                            "application/json");
        });
        server_.routes().Post(R"(/(fired|busy-started|failed))",
                              [this](const httplib::Request& req, httplib::Response& res) {
                                  note(req.path == "/failed" ? "/failed " + req.target : req.path);
                                  res.set_content("", "text/plain");
                              });
        server_.routes().Get("/never", [this](const httplib::Request&, httplib::Response& res) {
            note("/never");
            res.set_chunked_content_provider(
                "text/html", [this](size_t offset, httplib::DataSink& sink) {
                    if (offset == 0) {
                        std::string head = "<!doctype html><body>still loading";
                        sink.write(head.data(), head.size());
                    }
                    // Never finishes while the test runs.
                    std::unique_lock lock(mutex_);
                    changed_.wait_for(lock, 60s, [this] { return done_; });
                    return false;
                });
        });
        server_.routes().Get("/go", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, 60s, [this] { return !instruction_.empty() || done_; });
            res.set_content(instruction_, "text/plain");
        });
        server_.start();
    }
    ~Fixture() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        server_.stop();
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    std::string base() const { return server_.origin(); }
    bool seen(const std::string& what) {
        std::lock_guard lock(mutex_);
        return seen_.contains(what);
    }
    // What was seen, one per line; only failures unless `everything`.
    std::string report(bool everything = false) {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const auto& what : seen_) {
            if (everything || what.starts_with("/failed")) {
                all += what + "\n";
            }
        }
        return all;
    }
    void instruct(std::string how) {
        {
            std::lock_guard lock(mutex_);
            instruction_ = std::move(how);
        }
        changed_.notify_all();
    }

private:
    void note(const std::string& what) {
        {
            std::lock_guard lock(mutex_);
            seen_.insert(what);
        }
        changed_.notify_all();
    }

    orlaya::testing::LoopbackServer server_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> seen_;
    std::string instruction_;
    bool done_ = false;
};

TEST(QuitWhileBusy, EveryWayOfQuittingEndsTheBusyApplicationAtOnceAndCleanly) {
    const struct {
        const char* way;
        const char* action;       // the application's action, asked over the session bus
        const char* instruction;  // what the chrome page is told to do
    } cases[] = {
        {"the quit action (Ctrl+Q)", "quit", "wait"},
        {"the close-window action (the window's close button)", "close-window", "wait"},
        {"the window_chrome_action command", nullptr, "chrome"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        Fixture fixture;
        LaunchFolder folder;
        fs::path descriptor = folder.path / "bridge.json";
        Browser browser(folder.path / "stderr",
                        {{"ORLAYA_RESEARCH_BRIDGE_FILE", descriptor.string()},
                         {"ORLAYA_RESEARCH_BRIDGE_PORT", std::nullopt},
                         {"XDG_RUNTIME_DIR", folder.runtime.string()},
                         {"XDG_DATA_HOME", (folder.path / "data").string()},
                         {"XDG_CACHE_HOME", (folder.path / "cache").string()},
                         {"XDG_CONFIG_HOME", (folder.path / "config").string()},
                         {"HOME", (folder.path / "home").string()}},
                        {"--dev-server=" + fixture.base() + "/"});
        ASSERT_GT(browser.pid(), 0);
        ASSERT_TRUE(wait_until(kBusyWait,
                               [&] {
                                   return (fixture.seen("/fired") && fixture.seen("/never")) ||
                                          !fixture.report().empty();
                               }))
            << "the chrome never got busy; seen:\n"
            << fixture.report(true) << browser.errors();
        ASSERT_EQ(fixture.report(), "");

        // A research client in the middle of sending its request holds a bridge thread.
        auto file = nlohmann::json::parse(read_file(descriptor), nullptr, false);
        ASSERT_TRUE(file.is_object()) << read_file(descriptor);
        std::string endpoint = file.value("endpoint", "");
        auto port = static_cast<uint16_t>(std::stoi(endpoint.substr(endpoint.rfind(':') + 1)));
        orlaya::research::testing::BridgeClient research(port);
        ASSERT_TRUE(research.connected());
        research.send("POST /v1/research/page HTTP/1.1\r\nAuthorization: Bearer " +
                      file.value("token", "") + "\r\nContent-Length: 40\r\n\r\n{\"url\":");

        auto asked = std::chrono::steady_clock::now();
        fixture.instruct(c.instruction);
        if (c.action != nullptr) {
            ASSERT_EQ(activate_action(c.action), "");
        }
        auto status = browser.wait_for_exit(30s);
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - asked);
        std::printf("%s: ended %lld ms after it was asked\n", c.way,
                    static_cast<long long>(took.count()));
        ASSERT_TRUE(status.has_value()) << "still running 30 s after quitting:\n"
                                        << browser.errors();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << describe_status(*status) << "\n"
            << browser.errors();
        EXPECT_LT(took, kQuitLimit) << browser.errors();
        // Nothing on the way out touched what was already gone, and nothing failed unnoticed.
        for (const char* sign : {"-CRITICAL **", "-WARNING **: ", "Orlaya Browser: "}) {
            EXPECT_EQ(browser.errors().find(sign), std::string::npos) << browser.errors();
        }
        // The bridge was taken down on the way: its descriptor is gone.
        EXPECT_FALSE(fs::exists(descriptor));
    }
}

}  // namespace
