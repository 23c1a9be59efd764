#pragma once

// The real application with a scenario running beside it: pages come from a loopback server, the
// scenario runs on a thread of its own (as commands do on the task pool) and watches the chrome
// page for the events the tab views send. Each scenario needs a process of its own, since the
// toolkit's application runs once per process.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "loopback_server.h"
#include "tabs/tab_manager.h"

namespace orlaya::harness {

// A request the page server answered.
struct SeenRequest {
    std::string path;  // with the query, as the page asked for it
    std::string cookie;
};

class PageServer {
public:
    using Routes = std::function<void(httplib::Server& server, const std::string& base)>;
    explicit PageServer(const Routes& routes);
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    std::string base() const { return server_.origin(); }
    std::vector<SeenRequest> requests();

private:
    orlaya::testing::LoopbackServer server_;
    std::mutex mutex_;
    std::vector<SeenRequest> requests_;
};

struct Area {
    double x = 0;
    double y = 100;
    double width = 400;
    double height = 300;
};

class Scenario {
public:
    Scenario(App& app, std::string base) : app_(app), base_(std::move(base)) {}

    App& app() { return app_; }
    const std::string& base() const { return base_; }
    void check(bool ok, const std::string& what);
    const std::vector<std::string>& failures() const { return failures_; }

    // The events the chrome page received so far, as [name, payload] pairs.
    platform::Json seen();
    platform::Json wait_for_events(const std::function<bool(const platform::Json&)>& ready);
    // The payloads of the events called `name`, with their keys in sorted order (the page keeps
    // its own order).
    static std::vector<nlohmann::json> payloads(const platform::Json& events,
                                                const std::string& name);
    platform::Json run_in_chrome(const std::string& body);
    // Asks `probe` again and again until it answers true or the event wait is over.
    bool wait_until(const std::function<bool()>& probe);

    // Creates a tab view at `address` and waits until its page has loaded; false on failure.
    bool open_tab(const std::string& tab_id, const std::string& address, bool active = true,
                  Area area = {});
    // Waits until the tab's view has finished loading `address`; answers where it last was.
    std::string wait_until_at(const std::string& tab_id, const std::string& address);
    // The tab's location as the chrome's location poll reads it.
    std::string location(const std::string& tab_id);
    void click_in_tab(const std::string& tab_id, const std::string& element_id);
    size_t window_count();

    // Polls `done` until it holds, or until the time for an event is up; answers the last poll.
    static bool eventually(const std::function<bool()>& done);
    // Answers once the page in `window_label` (a window or a tab's view) has run a script sent
    // after everything asked of it so far. The engine takes a view's messages in order, both
    // ways: what the page was asked before has been handled, and what it asked of the
    // application meanwhile (a navigation to decide, a window to open) has been answered.
    // False when the page gave no answer in time.
    bool round_trip(const std::string& window_label);
    // Counts, from now on, the loads of a tab's view that end (finished or failed).
    static std::shared_ptr<std::atomic<int>> count_ended_loads(const std::string& tab_id);
    // The address of the window's page once it has stopped loading; empty while it loads, and
    // "closed" when the window is gone.
    static std::string settled_window_address(const std::string& window_label);

private:
    App& app_;
    std::string base_;
    std::vector<std::string> failures_;
};

// Runs the application until `body` is done, then reports every failed check as a test failure.
// The main window shows the server's page "/chrome/" with the command bridge.
void run_scenario(const std::string& base, const std::function<void(Scenario&)>& body);

}  // namespace orlaya::harness
