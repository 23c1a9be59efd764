// Research page loads in the real engine against pages served on the loopback interface, which a
// test policy admits as if they were public. The scenario runs on a thread of its own, as the
// bridge's connection threads do.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "commands/main_thread.h"
#include "gtk_state.h"
#include "loopback_server.h"
#include "research/bridge_server.h"
#include "research/page_loader.h"
#include "research_bridge_client.h"

namespace orlaya::research {
namespace {

using namespace std::chrono_literals;

// A small site on one loopback address and port; it counts the requests it gets. Every route,
// redirects included, exists before it starts serving: routes are not to be changed while
// requests are being dispatched.
class PageServer {
public:
    // Registers the redirects first, then the fixed routes and the request counter, and starts
    // serving last.
    explicit PageServer(const std::string& host,
                        const std::map<std::string, std::string>& redirects = {})
        : server_(host) {
        for (const auto& [path, to] : redirects) {
            // Captures the target by value, since the map argument does not outlive the
            // constructor.
            server_.routes().Get(path, [to](const httplib::Request&, httplib::Response& res) {
                res.set_redirect(to);
            });
        }
        // Called once per handled request, redirects included; hits_ is atomic because the
        // server's own threads call it while the test thread reads it.
        server_.routes().set_logger(
            [this](const httplib::Request&, const httplib::Response&) { ++hits_; });
        // The hidden paragraph is in the markup but not in the rendered text, which lets one
        // snapshot check both.
        server_.routes().Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<!doctype html><html><head><title>Research page</title></head><body>"
                "<h1>Visible text</h1><p style='display:none'>hidden text</p></body></html>",
                "text/html");
        });
        // A relative redirect to the same server, so an admitted redirect ends on /page.
        server_.routes().Get("/hop", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/page");
        });
        // The title getter throws when the snapshot reads document.title, so the snapshot fails
        // with that message.
        server_.routes().Get("/throws", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<html><body>fine<script>Object.defineProperty(document, 'title', "
                "{ get() { throw new Error('title blew up'); } });</script></body></html>",
                "text/html");
        });
        server_.routes().Get("/split-title", [](const httplib::Request&, httplib::Response& res) {
            // The 1000-unit title cut falls between the two halves of the emoji's surrogate pair.
            res.set_content("<html><head><title>" + std::string(999, 'a') +
                                "\xF0\x9F\x98\x80</title></head><body>x</body></html>",
                            "text/html; charset=utf-8");
        });
        // A delay of 500 ms, so overlapping loads would show as overlapping time spans.
        server_.routes().Get("/slow", [](const httplib::Request& req, httplib::Response& res) {
            // Long enough that two loads started together would overlap.
            std::this_thread::sleep_for(500ms);
            // The n parameter is echoed in the title so each concurrent answer can be matched to
            // its request.
            res.set_content("<html><head><title>slow " + req.get_param_value("n") +
                                "</title></head><body>slow</body></html>",
                            "text/html");
        });
        // Holds its server thread until the destructor releases it or 20 s pass, so the page never
        // finishes loading within the load's time-out.
        server_.routes().Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            released_.wait_for(lock, 20s, [this] { return release_; });
            res.set_content("<body>late</body>", "text/html");
        });
        server_.start();
    }
    // Releases any handler parked in /hang before stopping, so stop does not wait out the 20 s.
    ~PageServer() {
        {
            // Set under the mutex the waiter checks its predicate with, so the wake-up cannot be
            // lost between its check and its wait.
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
        server_.stop();
    }
    std::string base() const { return server_.origin(); }
    int port() const { return server_.port(); }
    int hits() const { return hits_; }

private:
    orlaya::testing::LoopbackServer server_;
    std::atomic<int> hits_{0};
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
};

// One loopback server to admit: its IPv4 address and port.
struct Admitted {
    Ipv4Address host;
    int port;
};

// The application's rule, plus the given loopback servers (by address and port).
ResearchPolicy admitting(std::vector<Admitted> servers) {
    ResearchPolicy policy;
    // Admits a public URL, or a plain http URL whose literal IPv4 host and port both match an
    // admitted server; a host name such as localhost never matches here.
    policy.allow_url = [servers](const url::Url& address) {
        return is_public_research_url(address) ||
               (address.scheme_kind() == url::SchemeKind::http &&
                address.host_kind() == url::HostKind::ipv4 &&
                std::ranges::any_of(servers, [&](const Admitted& s) {
                    return s.host == address.ipv4() && address.port() == s.port;
                }));
    };
    // Checks an address on its own, without a port, so only the host is compared.
    policy.allow_address = [servers](const IpAddress& address) {
        // Null for any non-IPv4 address, which then passes only if it is public.
        const auto* v4 = std::get_if<Ipv4Address>(&address);
        return is_public_address(address) ||
               (v4 != nullptr &&
                std::ranges::any_of(servers, [&](const Admitted& s) { return s.host == *v4; }));
    };
    return policy;
}

// The first loopback address as an integer, admitted below together with the site on 127.0.0.1.
constexpr Ipv4Address kLoopback1 = 0x7F000001;
constexpr Ipv4Address kLoopback2 = 0x7F000002;

// Asks the main thread, which owns the GTK state, whether any child view labelled research_ is
// still open; no answer within 30 s counts as a view left, so a stuck main loop is reported rather
// than missed.
bool research_views_left() {
    return on_main(
               [] {
                   for (const auto& [label, view] : platform::gtk::state().child_views) {
                       if (label.starts_with("research_")) {
                           return true;
                       }
                   }
                   return false;
               },
               deadline_in(std::chrono::seconds(30)))
        .value_or(true);
}

TEST(ResearchLoader, RealPagesAreSnapshottedAndEveryViewIsClosed) {
    // Built first so its origin exists for the site's /away redirect.
    PageServer elsewhere("127.0.0.2");
    PageServer site("127.0.0.1", {{"/away", elsewhere.base() + "/page"}});
    const std::string base = site.base();
    // Admits only the site, not the server at the second address.
    const ResearchPolicy policy = admitting({{kLoopback1, site.port()}});
    auto app = std::make_unique<App>();
    ASSERT_TRUE(register_commands(*app));

    // Filled on the scenario thread and reported on the test thread after it has been joined, so
    // no test assertion runs off the test thread.
    std::vector<std::string> failures;
    std::thread scenario;
    // Runs inside the application; the scenario gets a thread of its own because each load blocks
    // until its page is done, while the main loop must keep running.
    SetupStep start = [&](App& a) -> Result<void> {
        scenario = std::thread([&] {
            // After every step also checks that no research view outlived that step.
            auto check = [&](bool ok, const std::string& what) {
                if (!ok) {
                    failures.push_back(what);
                }
                if (research_views_left()) {
                    failures.push_back("a research view outlived its request: " + what);
                }
            };
            // An empty policy stands for the application's own rule, as the refused case below
            // shows.
            auto load = [&](const std::string& path, const ResearchPolicy& p = {},
                            uint64_t timeout_ms = 20000) {
                return load_research_page({.url = base + path}, timeout_ms, p);
            };

            // A settled page, asked for with a fragment.
            auto page = load("/page#results", policy);
            if (!page) {
                check(false, "snapshot of /page: " + page.error());
            } else {
                const BridgeJson& s = *page;
                // The fragment is dropped from the reported URL.
                check(s["url"] == base + "/page", "fragment dropped: " + s.dump());
                check(s["title"] == "Research page", "title: " + s.dump());
                check(s["text"] == "Visible text", "rendered text only: " + s.dump());
                check(s["readyState"] == "complete" || s["readyState"] == "interactive",
                      "ready state: " + s.dump());
                // The markup starts as serialised by the engine, not as served, and keeps the
                // hidden paragraph.
                check(s["html"].get<std::string>().starts_with("<html><head><title>") &&
                          s["html"].get<std::string>().find("hidden text") != std::string::npos,
                      "html: " + s.dump());
                // Together with the five members above this makes eight, so size 8 rules out any
                // further member.
                check(s["provider"] == "orlaya-native-webview" && s["status"] == 200 &&
                          s["elapsedMs"].is_number_integer() && s["elapsedMs"] >= 0 &&
                          s.size() == 8,
                      "added members: " + s.dump());
            }

            // The application's own rule refuses the loopback site outright.
            auto refused = load("/page");
            // With the application's own rule the loopback site is refused.
            check(!refused && refused.error() == "research_url_must_be_public_http_or_https",
                  "loopback refused by the application's rule");

            // A redirect the rule admits is followed; one to another loopback address is not.
            auto hop = load("/hop", policy);
            check(hop && (*hop)["url"] == base + "/page",
                  "admitted redirect followed: " + (hop ? hop->dump() : hop.error()));
            // The site redirects to the second server, which this policy does not admit.
            auto away = load("/away", policy);
            // Zero hits show the redirect was refused before any request reached the other server.
            check(elsewhere.hits() == 0, "the refused redirect reached the other server");
            // Either the load fails or its snapshot does not show the refused address.
            check(!away || (*away)["url"].get<std::string>().find("127.0.0.2") == std::string::npos,
                  "snapshot of the refused address: " + (away ? away->dump() : away.error()));
            // The same redirect with the other server admitted does reach it, so the count above
            // could have seen it.
            auto followed = load(
                "/away", admitting({{kLoopback1, site.port()}, {kLoopback2, elsewhere.port()}}));
            // Admitting the second address too lets the same redirect through, so a hit count
            // above zero proves the counter works.
            check(followed && elsewhere.hits() > 0 &&
                      (*followed)["url"] == elsewhere.base() + "/page",
                  "admitted redirect to the other server: " +
                      (followed ? followed->dump() : followed.error()));

            // A page whose snapshot throws.
            auto thrown = load("/throws", policy);
            check(!thrown && thrown.error() == "native_webview_snapshot_failed: title blew up",
                  "thrown: " + (thrown ? thrown->dump() : thrown.error()));

            // A cut through a surrogate pair still gives a snapshot.
            auto split = load("/split-title", policy);
            // The title is 999 'a' plus an emoji of two UTF-16 units, 1001 in all; a cut at 1000
            // would keep a lone high surrogate, so only the 999 'a' remain.
            check(split && (*split)["title"] == std::string(999, 'a'),
                  "split title: " + (split ? split->dump() : split.error()));

            // A page that never loads; the 100 ms asked for become three seconds.
            auto began = std::chrono::steady_clock::now();
            auto hung = load("/hang", policy, 100);
            auto waited = std::chrono::steady_clock::now() - began;
            check(!hung && hung.error() == "native_webview_load_timeout",
                  "hung: " + (hung ? hung->dump() : hung.error()));
            // 2900 ms leaves room for timer slack under the three seconds.
            check(waited >= 2900ms, "the load time-out was shorter than three seconds");

            // Two research requests through the bridge at once: the second page load begins
            // only once the first one's answer is ready, and never beside another research view.
            struct Span {
                std::chrono::steady_clock::time_point start, end;
                // Whether no research view existed when this load began.
                bool alone;
            };
            // Spans are pushed from the bridge's connection threads, so the vector is guarded.
            std::mutex spans_mutex;
            std::vector<Span> spans;
            // Wraps the real loader to record when each load started and ended; policy is captured
            // by value so it outlives this scope.
            PageLoader serialised = [&a, &spans, &spans_mutex, policy](
                                        const ResearchRequest& request, uint64_t timeout_ms) {
                Span span{.start = std::chrono::steady_clock::now(),
                          .alone = !research_views_left()};
                auto snapshot = load_research_page(request, timeout_ms, policy);
                span.end = std::chrono::steady_clock::now();
                std::lock_guard lock(spans_mutex);
                spans.push_back(span);
                return snapshot;
            };
            // Port 0 lets the system pick any free loopback port.
            auto listener = bind_loopback_listener(0);
            // On a listener failure a failed Result is built, so both failures share one error
            // path.
            auto bridge = listener ? serve_bridge(std::move(*listener), std::string(64, 'a'),
                                                  std::move(serialised))
                                   : Result<BridgeServer>(fail(listener.error()));
            if (!bridge) {
                check(false, "bridge: " + bridge.error());
            } else {
                // Each client thread writes only its own slot, and the slots are read only after
                // both threads have been joined.
                std::string answers[2];
                std::thread clients[2];
                for (int n = 0; n < 2; ++n) {
                    // n is captured by value, since the loop variable changes before the thread
                    // runs.
                    clients[n] = std::thread([&, n] {
                        std::string body = R"({"url":")" + base + "/slow?n=" + std::to_string(n) +
                                           R"(","timeout_ms":20000})";
                        answers[n] =
                            testing::exchange(bridge->port(),
                                              "POST /v1/research/page HTTP/1.1\r\n"
                                              "Authorization: Bearer " +
                                                  std::string(64, 'a') + "\r\nContent-Length: " +
                                                  std::to_string(body.size()) + "\r\n\r\n" + body);
                    });
                }
                for (auto& client : clients) {
                    client.join();
                }
                for (int n = 0; n < 2; ++n) {
                    auto answer = testing::split_response(answers[n]);
                    // Non-throwing parse; a malformed body fails the check below instead of
                    // throwing.
                    auto snapshot = BridgeJson::parse(answer.body, nullptr, false);
                    check(answer.status_line == "HTTP/1.1 200 OK" && snapshot.is_object() &&
                              snapshot["title"] == "slow " + std::to_string(n),
                          "concurrent request " + std::to_string(n) + ": " + answers[n]);
                }
                // Pushes happen in completion order, so the spans are sorted by start before they
                // are compared.
                std::ranges::sort(spans, {}, &Span::start);
                // The later load must start no earlier than the earlier one ended.
                check(spans.size() == 2 && spans[1].start >= spans[0].end,
                      "the two page loads overlapped");
                check(std::ranges::all_of(spans, &Span::alone),
                      "a page load began beside another research view");
            }

            // Quitting is posted to the main thread, which makes run_app return.
            platform::post_main([] { platform::quit_app(); });
        });
        // Returns at once so the main loop can run while the scenario works.
        return {};
    };
    auto config = build_app_config(*app, {}, {start});
    ASSERT_TRUE(config.has_value()) << config.error();
    config->app_id = "com.tamberlyx.OrlayaBrowser.Test.ResearchLoader";
    char program[] = "research_loader_test";
    char* argv[] = {program, nullptr};
    // Blocks until the application quits.
    auto status = platform::run_app(std::move(*config), 1, argv);
    // Not joinable if the start step never ran.
    if (scenario.joinable()) {
        scenario.join();
    }
    ASSERT_TRUE(status.has_value()) << status.error();
    // The scenario's failures are reported here, on the test thread.
    for (const auto& f : failures) {
        ADD_FAILURE() << f;
    }
}

}  // namespace
}  // namespace orlaya::research
