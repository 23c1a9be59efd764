// Research page loads against the in-memory platform: the test plays the page, finishing loads
// and answering the snapshot script, while the loader waits on a thread of its own as it does on
// a bridge connection.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "app/app.h"
#include "fake_platform.h"
#include "research/page_loader.h"

namespace orlaya::research {
namespace {

namespace fake = platform::fake;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The engine returns each script's value as JSON text, so a reply is a JSON string literal whose
// content is itself JSON. This reply is the page reporting that it is still loading, which makes
// the loader poll again.
constexpr const char* kWaiting = R"("{\"researchWaiting\":\"document_loading\"}")";
// A finished snapshot wrapped in the same way. Its fields reappear in the loader's result.
constexpr const char* kSnapshot =
    R"("{\"readyState\":\"complete\",\"url\":\"https://example.com/a\",\"title\":\"A\",)"
    R"(\"text\":\"Hello\",\"html\":\"<html></html>\"}")";

// The loader blocks on a std::async thread while the test thread plays the page through the
// platform's shared state. Both threads touch that state only under fake::lock().
class ResearchLoader : public ::testing::Test {
protected:
    // The loader places its view in the window labelled main and fails with Main window not found
    // when there is none. Each test therefore starts from an empty platform plus that window.
    void SetUp() override {
        fake::reset();
        ASSERT_TRUE(platform::create_window({.label = "main", .title = "Orlaya Browser"}));
    }
    void TearDown() override {
        // A loader still waiting would outlive the fake's state.
        if (loading_.valid()) {
            // 1,000,000,000 ms puts the test clock about eleven and a half days ahead, so the
            // loader's next time check ends the request. Each waiting reply below then finishes it
            // instead of prolonging it. Zero patience lets the loop recheck the future every 10
            // ms.
            offset_ms_ = 1'000'000'000;
            while (loading_.wait_for(10ms) != std::future_status::ready) {
                answer_next(kWaiting, 0ms);
            }
        }
    }

    // "example.com" resolves to a public address; time runs on the test's clock.
    ResearchPolicy policy() {
        ResearchPolicy p;
        // The resolver ignores the host and port and always returns one fixed address. offset_ms_
        // is atomic because the loader thread reads this clock while the test thread sets it.
        p.resolve = [](const std::string&, uint16_t) -> Result<std::vector<IpAddress>> {
            return std::vector<IpAddress>{Ipv4Address{0x5DB8D822}};
        };
        p.now = [this] { return base_ + std::chrono::milliseconds(offset_ms_.load()); };
        return p;
    }
    void start(const std::string& address, uint64_t timeout_ms) {
        // The policy is copied into the task, and launch::async guarantees a thread of its own, so
        // the loader can wait for the page while this thread answers it. A future from std::async
        // blocks in its destructor until the task ends.
        loading_ = std::async(std::launch::async, [this, address, timeout_ms, p = policy()] {
            return load_research_page({.url = address}, timeout_ms, p);
        });
    }
    Result<BridgeJson> result() {
        // The ten-second bound is real time, not the test clock. get() leaves loading_ invalid, so
        // TearDown has nothing to drain.
        if (loading_.wait_for(10s) != std::future_status::ready) {
            return fail("the loader did not return");
        }
        return loading_.get();
    }
    // The research view, once the loader has created it.
    std::string await_view() {
        // Polls every 2 ms for up to five real seconds, holding the lock only during each scan. An
        // empty label means that no view appeared.
        for (auto until = Clock::now() + 5s; Clock::now() < until;
             std::this_thread::sleep_for(2ms)) {
            auto held = fake::lock();
            for (const auto& [label, view] : fake::state().child_views) {
                if (label.starts_with("research_")) {
                    return label;
                }
            }
        }
        return "";
    }
    fake::FakeChildView view(const std::string& label) {
        // Returns a copy taken under the lock, so callers read it after the lock is released. at()
        // throws if the view is gone.
        auto held = fake::lock();
        return fake::state().child_views.at(label);
    }
    void finish_load(const std::string& label) {
        auto handlers = view(label).config.handlers;
        handlers.on_load(platform::LoadPhase::Started, "https://example.com/a");
        handlers.on_load(platform::LoadPhase::Finished, "https://example.com/a");
    }
    // Answers the oldest pending script of the research view, or with no answer only waits for
    // one; false when none came in time.
    bool answer_next(const std::optional<std::string>& json,
                     std::chrono::milliseconds patience = 5s) {
        // The deadline is checked after each scan, so zero patience means exactly one scan. The
        // callback is moved out and erased before it runs, so a script cannot be answered twice.
        // The callback runs with the lock still held.
        for (auto until = Clock::now() + patience;; std::this_thread::sleep_for(2ms)) {
            auto held = fake::lock();
            for (auto& [label, view] : fake::state().child_views) {
                if (label.starts_with("research_") && !view.pending_evals.empty()) {
                    if (json) {
                        auto done = std::move(view.pending_evals.front().second);
                        view.pending_evals.erase(view.pending_evals.begin());
                        done(*json);
                    }
                    return true;
                }
            }
            if (Clock::now() >= until) {
                return false;
            }
        }
    }
    bool await_script() { return answer_next(std::nullopt); }
    bool no_views_left() {
        auto held = fake::lock();
        return fake::state().child_views.empty();
    }

    App app_;
    Clock::time_point base_ = Clock::now();
    std::atomic<int64_t> offset_ms_{0};
    std::future<Result<BridgeJson>> loading_;
};

// resolved is what the policy's resolver returns, success or failure. asked_host and asked_port
// describe the single call the loader must make.
struct RefusalCase {
    const char* name;
    const char* address;
    Result<std::vector<IpAddress>> resolved;
    const char* error;
    const char* asked_host;  // what the resolver must be asked, or nullptr when it must not be
    uint16_t asked_port;
};

// These calls run on the test thread with no page to play, so every refusal must come before a
// view exists. Addresses refused by their form never reach the resolver. A name is resolved once
// with the URL's port, which defaults to 443 for https and 80 for http. Every returned address
// must be public, and an empty list is refused too.
TEST_F(ResearchLoader, AddressesAreRefusedBeforeAnyViewExists) {
    const std::vector<IpAddress> public_only{Ipv4Address{0x08080808}};
    const RefusalCase cases[] = {
        {"relative address", "example.com/page", public_only,
         "invalid_research_url: relative URL without a base", nullptr, 0},
        {"port out of range", "https://example.com:70000/", public_only,
         "invalid_research_url: invalid port number", nullptr, 0},
        {"loopback name", "http://localhost:8080/", public_only,
         "research_url_must_be_public_http_or_https", nullptr, 0},
        {"private address", "http://192.168.1.10/", public_only,
         "research_url_must_be_public_http_or_https", nullptr, 0},
        {"credentials", "https://me:pw@example.com/", public_only,
         "research_url_must_be_public_http_or_https", nullptr, 0},
        {"public name resolving to loopback", "https://example.com/",
         std::vector<IpAddress>{Ipv4Address{0x7F000001}},
         "research_url_resolves_to_non_public_destination", "example.com", 443},
        {"one private address among public ones", "http://example.com:8080/x",
         std::vector<IpAddress>{Ipv4Address{0x08080808}, Ipv4Address{0x0A000001}},
         "research_url_resolves_to_non_public_destination", "example.com", 8080},
        {"IPv4-mapped loopback", "http://example.com/",
         std::vector<IpAddress>{Ipv6Address{0, 0, 0, 0, 0, 0xFFFF, 0x7F00, 1}},
         "research_url_resolves_to_non_public_destination", "example.com", 80},
        {"no address at all", "https://example.com/", std::vector<IpAddress>{},
         "research_url_resolves_to_non_public_destination", "example.com", 443},
        {"resolver failure", "https://unknown.example/", fail("Name or service not known"),
         "research_url_dns_failed: Name or service not known", "unknown.example", 443},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, uint16_t>> asked;
        ResearchPolicy p;
        p.resolve = [&](const std::string& host, uint16_t port) {
            asked.emplace_back(host, port);
            return c.resolved;
        };
        auto loaded = load_research_page({.url = c.address}, 30000, p);
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_EQ(loaded.error(), c.error) << c.name;
        if (c.asked_host == nullptr) {
            EXPECT_TRUE(asked.empty()) << c.name;
        } else {
            EXPECT_EQ(asked, (decltype(asked){{c.asked_host, c.asked_port}})) << c.name;
        }
        EXPECT_TRUE(no_views_left()) << c.name;
    }
}

TEST_F(ResearchLoader, ASettledPageIsSnapshottedFromAParkedViewThatIsClosedAfterwards) {
    // The fragment #section must not reach the view's address, which is checked below.
    start("https://example.com/a#section", 30000);
    std::string label = await_view();
    ASSERT_TRUE(label.starts_with("research_" + std::to_string(getpid()) + "_")) << label;
    auto created = view(label);
    EXPECT_EQ(created.window, "main");
    EXPECT_EQ(created.config.url, "https://example.com/a");
    EXPECT_FALSE(created.visible);
    // The view is hidden, 1 by 1 pixel and placed at -10000, -10000.
    EXPECT_EQ(created.rect.x, -10000);
    EXPECT_EQ(created.rect.y, -10000);
    EXPECT_EQ(created.rect.width, 1);
    EXPECT_EQ(created.rect.height, 1);

    // Every navigation of the view is judged by name.
    const auto& allow = created.config.handlers.allow_navigation;
    EXPECT_TRUE(allow("https://example.org/next"));
    EXPECT_FALSE(allow("http://192.168.0.1/admin"));
    EXPECT_FALSE(allow("http://localhost:631/"));
    EXPECT_FALSE(allow("file:///etc/passwd"));
    EXPECT_FALSE(allow("not an address"));

    // Nothing is asked of the page before it has loaded.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(view(label).scripts.empty());
    // The clock reads 1200 ms when the load finishes and 1700 ms when the snapshot arrives. The
    // request began at offset 0, so elapsedMs of 1700 shows that the time is taken when the
    // snapshot comes in.
    offset_ms_ = 1200;
    finish_load(label);
    ASSERT_TRUE(answer_next(kWaiting));
    offset_ms_ = 1700;
    ASSERT_TRUE(answer_next(kSnapshot));

    auto snapshot = result();
    ASSERT_TRUE(snapshot) << snapshot.error();
    // status 200 and the provider are added by the loader; the other fields come from the
    // snapshot.
    EXPECT_EQ(snapshot->dump(),
              R"({"elapsedMs":1700,"html":"<html></html>","provider":"orlaya-native-webview",)"
              R"("readyState":"complete","status":200,"text":"Hello","title":"A",)"
              R"("url":"https://example.com/a"})");
    auto held = fake::lock();
    EXPECT_TRUE(fake::state().child_views.empty());
    EXPECT_EQ(fake::state().closed_child_views, std::vector<std::string>{label});
}

struct AnswerCase {
    const char* name;
    const char* answer;  // the engine's JSON of the script's value
    const char* error;   // nullptr: a snapshot with this title
    const char* title;
};

// Each row is a new request with a new view. A reply may be a string holding JSON or the object
// itself. An error field counts only when it is text. Unparsable text yields the invalid error
// followed by the parser's message, hence the prefix match. Any parsed value that is not an object
// is refused, even a number inside a literal.
TEST_F(ResearchLoader, TheScriptsAnswerDecidesTheOutcomeAndTheViewIsClosedEitherWay) {
    const AnswerCase cases[] = {
        {"snapshot in a string literal", kSnapshot, nullptr, "A"},
        {"snapshot as a bare object", R"({"title":"bare"})", nullptr, "bare"},
        {"an error that is not a string is ignored", R"("{\"error\":7,\"title\":\"t\"}")", nullptr,
         "t"},
        {"the page's error", R"("{\"error\":\"title getter threw\"}")",
         "native_webview_snapshot_failed: title getter threw", nullptr},
        {"not JSON inside the literal", R"("<html>")",
         "native_webview_snapshot_invalid: ", nullptr},
        {"not JSON at all", "undefined", "native_webview_snapshot_invalid: ", nullptr},
        {"an array", "[1,2]", "native_webview_snapshot_not_an_object", nullptr},
        {"a number in a literal", R"("42")", "native_webview_snapshot_not_an_object", nullptr},
        {"null", "null", "native_webview_snapshot_not_an_object", nullptr},
    };
    std::optional<uint64_t> previous_n;
    for (const auto& c : cases) {
        start("https://example.com/a", 30000);
        std::string label = await_view();
        ASSERT_FALSE(label.empty()) << c.name;
        // Labels count up by one per request.
        uint64_t n = std::stoull(label.substr(label.rfind('_') + 1));
        if (previous_n) {
            EXPECT_EQ(n, *previous_n + 1) << c.name;
        }
        previous_n = n;
        finish_load(label);
        ASSERT_TRUE(answer_next(c.answer)) << c.name;
        auto loaded = result();
        if (c.error == nullptr) {
            ASSERT_TRUE(loaded) << c.name << ": " << loaded.error();
            EXPECT_EQ((*loaded)["title"], c.title) << c.name;
            EXPECT_EQ((*loaded)["status"], 200) << c.name;
            EXPECT_EQ((*loaded)["provider"], "orlaya-native-webview") << c.name;
        } else {
            ASSERT_FALSE(loaded) << c.name;
            EXPECT_TRUE(loaded.error().starts_with(c.error)) << c.name << ": " << loaded.error();
        }
        EXPECT_TRUE(no_views_left()) << c.name;
    }
}

TEST_F(ResearchLoader, ViewProblemsBecomeTheirErrorTexts) {
    // The page goes away between its load and the snapshot, as when its window closes.
    start("https://example.com/a", 30000);
    std::string label = await_view();
    finish_load(label);
    ASSERT_TRUE(answer_next(kWaiting));
    {
        auto held = fake::lock();
        // Erasing the view after the first poll is answered makes the loader's next script fail.
        // The platform's text follows native_webview_eval_failed.
        fake::state().child_views.erase(label);
    }
    auto gone = result();
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "native_webview_eval_failed: Webview '" + label + "' not found");

    {
        auto held = fake::lock();
        // With window_failure set, view creation fails, so the loader returns on this thread
        // before any page exists.
        fake::state().window_failure = "the display went away";
    }
    auto broken = load_research_page({.url = "https://example.com/"}, 30000, policy());
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "native_webview_create_failed: the display went away");

    fake::reset();
    auto windowless = load_research_page({.url = "https://example.com/"}, 30000, policy());
    ASSERT_FALSE(windowless);
    EXPECT_EQ(windowless.error(), "Main window not found");
    EXPECT_TRUE(no_views_left());
}

struct ClampCase {
    uint64_t requested_ms;
    int64_t effective_ms;
};

// 100 ms is raised to 3000, 600000 is cut to 45000 and 20000 is kept. Each request starts at
// offset 0. One second before the effective limit the loader must poll again. Once the clock is 1
// ms past the limit, the next waiting reply ends the request with a time-out instead of another
// poll.
TEST_F(ResearchLoader, TheTimeOutIsClampedBetweenThreeAndFortyFiveSeconds) {
    const ClampCase cases[] = {{100, 3000}, {600000, 45000}, {20000, 20000}};
    for (const auto& c : cases) {
        offset_ms_ = 0;
        start("https://example.com/a", c.requested_ms);
        std::string label = await_view();
        ASSERT_FALSE(label.empty()) << c.requested_ms;
        // Kept so that a late load event can be sent after the view is closed.
        auto handlers = view(label).config.handlers;
        finish_load(label);
        // Shortly before the effective time-out the page is still polled...
        offset_ms_ = c.effective_ms - 1000;
        ASSERT_TRUE(answer_next(kWaiting)) << c.requested_ms;
        ASSERT_TRUE(await_script()) << c.requested_ms << " stopped polling too early";
        // ...and once it has passed, the next poll does not happen.
        offset_ms_ = c.effective_ms + 1;
        ASSERT_TRUE(answer_next(kWaiting)) << c.requested_ms;
        auto loaded = result();
        ASSERT_FALSE(loaded) << c.requested_ms;
        EXPECT_EQ(loaded.error(), "native_webview_snapshot_timeout") << c.requested_ms;
        EXPECT_TRUE(no_views_left()) << c.requested_ms;
        // A load that finishes after the request ended finds nobody waiting, harmlessly.
        handlers.on_load(platform::LoadPhase::Finished, "https://example.com/late");
    }
}

}  // namespace
}  // namespace orlaya::research
