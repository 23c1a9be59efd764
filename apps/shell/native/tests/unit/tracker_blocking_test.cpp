/*
 * Tests tracker blocking: the host list, matching a URL's host against it by whole labels, the
 * process-wide on/off switch, and the command that sets that switch. check_tracker takes a parsed
 * URL or raw text and fails with "Blocked tracker domain: " followed by the host.
 * is_blocked_tracker gives the same verdict as a bool, and is_tracker_host judges a bare host.
 * Tests that turn the switch off rely on the fixture turning it back on. The last test checks that
 * a change made on one thread is seen by a thread that is already running.
 */
#include "tabs/tracker_blocking.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "commands/dispatcher.h"

namespace orlaya {
namespace {

using namespace std::chrono_literals;

// The switch is process-wide: every test leaves it on, as a fresh process has it.
class TrackerBlocking : public ::testing::Test {
protected:
    // Runs even when a test fails midway, so a test that switched blocking off cannot make later
    // tests in this process pass addresses they expect to be refused.
    void TearDown() override { set_block_trackers(true); }
};

// What a fresh process has, whatever tests ran before in this one: the check runs in a new process
// (the thread-safe death-test style starts the test program again, running only this test).
TEST(TrackerSwitch, IsOnBeforeAnythingIsSent) {
    // The flag is global for the whole test program, so it is saved here and restored after the
    // check.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit ends the child without running destructors or atexit handlers, so only the switch's
    // value decides the exit code.
    EXPECT_EXIT(std::_Exit(block_trackers() ? 0 : 1), ::testing::ExitedWithCode(0), "")
        << "the switch is off in a fresh process";
    GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(TrackerBlocking, ListedHostsAndEverythingUnderThemAreRefusedByWholeLabel) {
    struct Case {
        const char* name;
        const char* address;
        const char* refused_host;  // nullptr: the address passes
    };
    // Refused hosts are written as the parser leaves them: lower-cased, decoded, mapped, and with
    // a final dot kept. This shows the check compares the parsed host rather than the raw text.
    const Case cases[] = {
        {"a listed host", "https://doubleclick.net/", "doubleclick.net"},
        {"a subdomain", "https://ads.doubleclick.net/x", "ads.doubleclick.net"},
        {"a deep subdomain", "http://a.b.c.hotjar.com/", "a.b.c.hotjar.com"},
        {"www of a listed host", "https://www.google-analytics.com/collect",
         "www.google-analytics.com"},
        {"a multi-label entry", "https://analytics.twitter.com/", "analytics.twitter.com"},
        {"the last entry's subdomain", "https://x.analytics.twitter.com/",
         "x.analytics.twitter.com"},
        {"capitals are folded by the parser", "https://DoubleClick.NET/", "doubleclick.net"},
        {"a port plays no part", "https://segment.io:8443/v1", "segment.io"},
        {"http as well as https", "http://mixpanel.com/track?x=1", "mixpanel.com"},
        {"percent-encoded letters decode to the host", "https://doublecl%69ck.net/",
         "doubleclick.net"},
        {"full-width letters map to the host", "https://\xef\xbd\x84oubleclick.net/",
         "doubleclick.net"},
        {"a fully qualified name with its final dot", "https://doubleclick.net./",
         "doubleclick.net."},
        {"a subdomain with a final dot", "https://ads.taboola.com./", "ads.taboola.com."},
        {"credentials do not hide the host", "https://user:pw@outbrain.com/", "outbrain.com"},
        {"a label that merely ends like an entry", "https://notdoubleclick.net/", nullptr},
        {"an entry followed by more labels", "https://doubleclick.net.example.org/", nullptr},
        {"an entry with a longer top-level label", "https://doubleclick.network/", nullptr},
        {"a parent of a multi-label entry", "https://twitter.com/", nullptr},
        {"a sibling of a multi-label entry", "https://ads.twitter.com/", nullptr},
        {"a parent of another entry", "https://google.com/", nullptr},
        {"a hyphenated look-alike", "https://double-click.net/", nullptr},
        {"an entry in the path", "https://example.org/doubleclick.net", nullptr},
        {"an entry in the query", "https://example.org/?u=https://doubleclick.net/", nullptr},
        {"an entry as the user name", "https://doubleclick.net@example.org/", nullptr},
        {"an address without a host", "about:blank", nullptr},
        {"an IPv4 address", "http://127.0.0.1/", nullptr},
        {"an IPv6 address", "http://[::1]/", nullptr},
        {"a file address", "file:///doubleclick.net", nullptr},
    };
    for (const auto& c : cases) {
        auto parsed = url::parse(c.address);
        ASSERT_TRUE(parsed.has_value()) << c.name << ": " << parsed.error();
        auto checked = check_tracker(*parsed);
        // The raw-text form must reach the same verdict and, when it refuses, give the same
        // message as the parsed form.
        auto checked_raw = check_tracker(std::string_view(c.address));
        if (c.refused_host == nullptr) {
            EXPECT_TRUE(checked.has_value()) << c.name << ": " << checked.error();
            EXPECT_TRUE(checked_raw.has_value()) << c.name;
            EXPECT_FALSE(is_blocked_tracker(*parsed)) << c.name;
            continue;
        }
        ASSERT_FALSE(checked.has_value()) << c.name;
        EXPECT_EQ(checked.error(), std::string("Blocked tracker domain: ") + c.refused_host)
            << c.name;
        ASSERT_FALSE(checked_raw.has_value()) << c.name;
        EXPECT_EQ(checked_raw.error(), checked.error()) << c.name;
        EXPECT_TRUE(is_blocked_tracker(*parsed)) << c.name;
    }
}

TEST_F(TrackerBlocking, EveryListedHostIsRefusedAndNothingElseOfTheirNeighbourhood) {
    // Pinning the count and both ends of the list catches a list that grew, shrank or was
    // reordered.
    ASSERT_EQ(kTrackerHosts.size(), 14u);
    EXPECT_EQ(kTrackerHosts.front(), "doubleclick.net");
    EXPECT_EQ(kTrackerHosts.back(), "analytics.twitter.com");
    for (std::string_view host : kTrackerHosts) {
        std::string listed(host);
        EXPECT_TRUE(is_tracker_host(listed)) << listed;
        // Any subdomain is refused. Adding a label after the host, a letter before it, or dropping
        // its first letter must give a host that is not listed, which proves the match is by whole
        // labels.
        EXPECT_TRUE(is_tracker_host("cdn." + listed)) << listed;
        EXPECT_FALSE(is_tracker_host(listed + ".example")) << listed;
        if (listed == "connect.facebook.net") {
            continue;  // its look-alikes still lie under facebook.net
        }
        EXPECT_FALSE(is_tracker_host("x" + listed)) << listed;
        EXPECT_FALSE(is_tracker_host(listed.substr(1))) << listed;
    }
    // Degenerate hosts: neither the empty host nor a lone dot may match any entry.
    EXPECT_FALSE(is_tracker_host(""));
    EXPECT_FALSE(is_tracker_host("."));
}

TEST_F(TrackerBlocking, SwitchedOffEveryAddressPasses) {
    set_block_trackers(false);
    for (const char* address : {"https://doubleclick.net/", "https://ads.hotjar.com/"}) {
        EXPECT_TRUE(check_tracker(std::string_view(address)).has_value()) << address;
    }
    // Turned back on inside the test, to show the switch works in both directions and not only
    // through TearDown.
    set_block_trackers(true);
    EXPECT_FALSE(check_tracker(std::string_view("https://doubleclick.net/")).has_value());
}

TEST_F(TrackerBlocking, AnAddressTheParserRefusesFailsWithTheParsersMessage) {
    // The space makes the parser fail. check_tracker must pass that parser error through
    // unchanged, neither passing the address nor calling it blocked.
    auto checked = check_tracker(std::string_view("https://exa mple.org/"));
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), url::parse("https://exa mple.org/").error());
}

TEST_F(TrackerBlocking, CommandSetsTheSwitchSynchronouslyAndChecksItsArgument) {
    CommandRegistry registry;
    TaskPool pool{1};
    ASSERT_TRUE(register_tracker_blocking_commands(registry));
    // Sync means the callback runs inside dispatch, so call can read answer as soon as dispatch
    // returns; value_or turns a missing answer into a failed Result instead of an exception.
    ASSERT_EQ(registry.find("set_block_trackers")->mode, Mode::Sync);
    auto call = [&](const Json& args) {
        std::optional<Result<Json>> answer;
        dispatch(registry, pool, {"main"}, "set_block_trackers", args,
                 [&](Result<Json> r) { answer = r; });
        return answer.value_or(fail("no synchronous answer"));
    };

    auto off = call({{"enabled", false}});
    ASSERT_TRUE(off.has_value()) << off.error();
    EXPECT_TRUE(off->is_null());
    EXPECT_FALSE(block_trackers());

    // A missing value, a string, a number and null are each refused with a message naming
    // `enabled`. The switch is off now, so a refused call that still set it from "true" or 1 would
    // show up here as on.
    for (const Json& bad : {Json::object(), Json({{"enabled", "true"}}), Json({{"enabled", 1}}),
                            Json({{"enabled", nullptr}})}) {
        auto refused = call(bad);
        ASSERT_FALSE(refused.has_value()) << bad.dump();
        EXPECT_NE(refused.error().find("`enabled`"), std::string::npos) << refused.error();
        EXPECT_FALSE(block_trackers()) << "a refused call changed the switch: " << bad.dump();
    }

    ASSERT_TRUE(call({{"enabled", true}}).has_value());
    EXPECT_TRUE(block_trackers());
}

// A thread that is already running when the switch changes, as the command pool's are, sees the
// change: nothing but the switch itself orders the write before its reads (so a switch that is
// not shared between threads never turns off there, and one without atomic access is a data race
// the thread sanitizer reports).
TEST_F(TrackerBlocking, TheSwitchIsReadOnOtherThreads) {
    // Parsed once before the thread starts, so the reader only runs the check.
    const auto tracker = *url::parse("https://hotjar.com/");
    // Set by the reader after its first read, so the main thread changes the switch only once the
    // reader is running and has already seen it on.
    std::atomic<bool> reading{false};
    // Plain bools written only by the reader; join orders those writes before the checks below.
    bool seen_on = false;
    bool seen_off = false;
    std::thread reader([&] {
        seen_on = is_blocked_tracker(tracker);
        reading = true;
        // A deadline only for the failure: a working switch is seen at once.
        for (auto until = std::chrono::steady_clock::now() + 10s;
             !seen_off && std::chrono::steady_clock::now() < until;) {
            seen_off = !is_blocked_tracker(tracker);
            std::this_thread::yield();
        }
    });
    while (!reading) {
        std::this_thread::yield();
    }
    // The only write the reader waits for; nothing but the switch itself links it to the reader's
    // loop.
    set_block_trackers(false);
    reader.join();
    EXPECT_TRUE(seen_on);
    EXPECT_TRUE(seen_off) << "the reader never saw the switch turned off";
}

}  // namespace
}  // namespace orlaya
