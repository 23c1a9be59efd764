/*
 * Unit tests of the social host's action table. Calls go either through the fixture's act and
 * error_of, or through the command registry and dispatcher as the page's bridge would send them.
 * The tests cover which caller windows and pages may reach the host, which destinations a tab may
 * open or navigate to, and how each tab maps to a fake window labelled "social-tab-<id>". They
 * also cover window size and state reports, the order of checks before page automation is refused,
 * draining the event queue, reuse of the console window, and concurrent storage writes that must
 * keep every key. The fake platform's state is only read or changed while its lock is held.
 */
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "commands/dispatcher.h"
#include "social_fixture.h"

namespace orlaya::social {
namespace {

namespace fake = platform::fake;

// Expected error texts, compared exactly with the host's answers.
constexpr const char* kRefused = "Only the packaged social console can use the local publisher.";
constexpr const char* kNoTab = "The owned publication window is no longer available.";
constexpr const char* kClosed = "The publication window was closed.";
constexpr const char* kRefusal =
    "Native social publication currently requires the Windows WebView2 build.";

// Wall-clock milliseconds since the epoch, the scale that tab ids are checked against.
std::uint64_t now_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

// Answers a call through the registry as the page's bridge would make it.
Result<Json> call(CommandRegistry& registry, TaskPool& pool, BlockingPool& blocking,
                  const CallContext& context, const Json& args) {
    // The dispatcher answers through a callback that may run on a pool thread; the promise turns
    // that into a blocking return.
    std::promise<Result<Json>> answered;
    auto answer = answered.get_future();
    dispatch(registry, pool, blocking, context, "social_host", args,
             [&answered](Result<Json> result) { answered.set_value(std::move(result)); });
    // Blocks until the callback has set the value, so each call finishes before the next line
    // runs.
    return answer.get();
}

class SocialHost : public SocialHostTest {
protected:
    // Creates a tab from the given data and returns its id.
    std::uint64_t create(const Json& data) {
        auto tab = act("tabs_create", data);
        EXPECT_TRUE(tab) << tab.error();
        // On failure it records the error and returns 0, an id that matches no window, so the
        // caller's later checks fail instead of crashing.
        return tab ? (*tab)["id"].get<std::uint64_t>() : 0;
    }
    // Returns a copy of the tab's fake window, so the caller holds no lock afterwards.
    fake::FakeWindow window_of(std::uint64_t id) {
        auto held = fake::lock();
        // at throws when the window is gone, so a missing window fails loudly; tab windows are
        // keyed by "social-tab-" plus the decimal id.
        return fake::state().windows.at("social-tab-" + std::to_string(id));
    }
};

TEST_F(SocialHost, OnlyThePackagedConsolePageIsServed) {
    CommandRegistry registry;
    ASSERT_TRUE(register_social_commands(registry, social, config));
    TaskPool pool{2};
    BlockingPool blocking;
    struct Case {
        const char* name;
        CallContext caller;
        const char* action;
    };
    // Each case fails on exactly one point: a label other than the console, a label that only
    // shares its prefix, the console showing a non-local page, a host that only begins like
    // localhost, or an address that cannot be parsed. The actions vary to show that the caller
    // check comes before any action is looked at.
    const Case refused[] = {
        {"the main window", {"main", "orlaya://localhost/index.html"}, "info"},
        {"a social tab", {"social-tab-1", "orlaya://localhost/social/index.html"}, "storage_get"},
        {"a label that only starts alike", {"social-console-2", "orlaya://localhost/"}, "info"},
        {"the console showing a web site",
         {"social-console", "https://www.instagram.com/"},
         "info"},
        {"a host that only starts alike",
         {"social-console", "http://localhost.example/"},
         "events"},
        {"an unparsable address", {"social-console", "not a url"}, "tabs_list"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // Only the action name is sent; a refused caller gets kRefused whatever the action.
        auto answer = call(registry, pool, blocking, c.caller, {{"action", c.action}});
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), kRefused);
    }
    // The development server serves the same pages under its own localhost origin.
    for (const char* page : {"orlaya://localhost/social/index.html", "http://localhost:1420/"}) {
        auto answer =
            call(registry, pool, blocking, {"social-console", page}, {{"action", "info"}});
        ASSERT_TRUE(answer) << answer.error();
        // Comparing the dumped text pins both the key order and every field of the info answer.
        EXPECT_EQ(answer->dump(),
                  R"({"product":"Orlaya Browser","version":"0.1.23","supported":false,)"
                  R"("adapterVersion":"0.2.25","platform":"linux"})");
    }
}

TEST_F(SocialHost, AnActionOutsideTheTableIsRefused) {
    // Action names are matched exactly: a name that is only close, a different letter case, or an
    // empty name is not in the table.
    for (const char* action : {"tabs_remove", "Info", "storage_clear", ""}) {
        EXPECT_EQ(error_of(action, Json::object()), "Unsupported local publisher operation.");
    }
}

TEST_F(SocialHost, TabsOpenOnlyForApprovedDestinations) {
    struct Case {
        const char* name;
        Json data;
        const char* error;  // nullptr: accepted
    };
    // The accepted cases show the rule. A URL passes if it uses https on the default port (an
    // explicit 443 counts), has a listed host compared without regard to case, and carries no user
    // info. The planning origin also passes, but only with its exact scheme, host and port. Suffix
    // look-alikes, unlisted subdomains, other ports and other schemes are refused.
    const Case cases[] = {
        {"no url", Json::object(), "Missing destination."},
        {"url not text", {{"url", 5}}, "Missing destination."},
        {"data not an object", Json::array({"https://x.com/"}), "Missing destination."},
        {"plain web scheme",
         {{"url", "http://www.instagram.com/"}},
         "This is not an approved social or Maestrel destination."},
        {"explicit port 8443",
         {{"url", "https://x.com:8443/"}},
         "This is not an approved social or Maestrel destination."},
        {"a user name",
         {{"url", "https://me@www.facebook.com/"}},
         "This is not an approved social or Maestrel destination."},
        {"a password only",
         {{"url", "https://:pw@www.tiktok.com/"}},
         "This is not an approved social or Maestrel destination."},
        {"a look-alike host",
         {{"url", "https://www.instagram.com.example/"}},
         "This is not an approved social or Maestrel destination."},
        {"another subdomain",
         {{"url", "https://business.facebook.com/"}},
         "This is not an approved social or Maestrel destination."},
        {"the planning host on another port",
         {{"url", "http://127.0.0.1:4621/x"}},
         "This is not an approved social or Maestrel destination."},
        {"the planning host over https",
         {{"url", "https://127.0.0.1:4620/x"}},
         "This is not an approved social or Maestrel destination."},
        {"unparsable",
         {{"url", "https://"}},
         "This is not an approved social or Maestrel destination."},
        {"explicit port 443", {{"url", "https://x.com:443/home"}}, nullptr},
        {"upper-case host", {{"url", "https://WWW.YOUTUBE.COM/"}}, nullptr},
        {"the creator studio", {{"url", "https://studio.youtube.com/"}}, nullptr},
        {"the mobile host", {{"url", "https://m.facebook.com/"}}, nullptr},
        {"the planning origin", {{"url", "http://127.0.0.1:4620/social-connections"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tab = act("tabs_create", c.data);
        // A case with a null error expects the tab to open.
        if (c.error != nullptr) {
            ASSERT_FALSE(tab);
            EXPECT_EQ(tab.error(), c.error);
        } else {
            ASSERT_TRUE(tab) << tab.error();
        }
    }
    auto listed = act("tabs_list");
    ASSERT_TRUE(listed);
    // Five cases are accepted, and each accepted creation adds exactly one tab and one fake
    // window.
    EXPECT_EQ(listed->size(), 5u);
    auto held = fake::lock();
    EXPECT_EQ(fake::state().windows.size(), 5u);
}

TEST_F(SocialHost, ANewTabIsAWindowOfItsOwnWithATimeBasedId) {
    std::uint64_t before = now_ms();
    auto tab = act("tabs_create", {{"url", "https://www.instagram.com/"}});
    std::uint64_t after = now_ms();
    ASSERT_TRUE(tab) << tab.error();
    std::uint64_t id = (*tab)["id"];
    // The id lies between the clock readings taken before and after the call, which shows it is
    // taken from the current time in milliseconds.
    EXPECT_GE(id, before);
    EXPECT_LE(id, after);
    // windowId equals id because each tab is a window of its own; a freshly created tab reports
    // itself active and complete.
    EXPECT_EQ(tab->dump(), R"({"id":)" + std::to_string(id) + R"(,"windowId":)" +
                               std::to_string(id) +
                               R"(,"url":"https://www.instagram.com/","active":true,)"
                               R"("status":"complete"})");
    auto window = window_of(id);
    EXPECT_EQ(window.config.title, "Tamberlyx · Social account");
    EXPECT_EQ(window.config.size.width, 1280);
    EXPECT_EQ(window.config.size.height, 900);
    // A tab window gets no command bridge, so the social site's page cannot call the host.
    EXPECT_EQ(window.config.bridge, platform::Bridge::None);
    EXPECT_TRUE(window.visible);

    // The counter is shared: the next id adds one more than the clock alone would.
    std::uint64_t second = create({{"url", "https://x.com/"}});
    EXPECT_GT(second, id);
    // next_id has been advanced once for each of the two tabs created in this test.
    EXPECT_EQ(social.next_id.load(), 2u);
}

TEST_F(SocialHost, OnlyActiveFalseOpensATabWithoutFocus) {
    struct Case {
        const char* name;
        Json active;  // discarded: the key is absent
        bool focused;
    };
    // A discarded Json marks the case where the "active" key is left out.
    const Case cases[] = {{"absent", Json(Json::value_t::discarded), true},
                          {"true", true, true},
                          {"false", false, false},
                          {"the text false", "false", true},
                          {"zero", 0, true}};
    // Only the boolean false opens a tab without focus; absent, the text "false" and zero all
    // behave like true.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json data = {{"url", "https://x.com/"}};
        if (!c.active.is_discarded()) {
            data["active"] = c.active;
        }
        std::uint64_t id = create(data);
        EXPECT_EQ(window_of(id).focused, c.focused);
        auto info = act("tabs_get", {{"tabId", id}});
        ASSERT_TRUE(info);
        // The "active" field of tabs_get matches the window's focus in every case.
        EXPECT_EQ((*info)["active"], c.focused);
    }
}

TEST_F(SocialHost, TabLookupFailsForUnknownIdsAndClosedWindows) {
    std::uint64_t open = create({{"url", "https://x.com/"}});
    std::uint64_t closed = create({{"url", "https://www.tiktok.com/"}});
    {
        // Erasing the fake window leaves an id that the host issued but whose window no longer
        // exists.
        auto held = fake::lock();
        fake::state().windows.erase("social-tab-" + std::to_string(closed));
    }
    struct Case {
        const char* name;
        Json data;
        const char* error;
    };
    // A tab id must be a non-negative whole number the host issued. Text, fractions and negatives
    // fail like a missing id, while a known id whose window is gone gives the closed-window text
    // instead.
    const Case cases[] = {
        {"no tab id", Json::object(), kNoTab},
        {"a negative id", {{"tabId", -1}}, kNoTab},
        {"the id as text", {{"tabId", std::to_string(open)}}, kNoTab},
        {"a fractional id", {{"tabId", static_cast<double>(open) + 0.5}}, kNoTab},
        {"an id never given", {{"tabId", open + 1000}}, kNoTab},
        {"a closed window", {{"tabId", closed}}, kClosed},
    };
    // Each of these actions looks up the tab in the same way and so gives the same errors.
    for (const char* action :
         {"tabs_get", "tabs_update", "window_get", "window_update", "debugger_attach"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(action) + ": " + c.name);
            EXPECT_EQ(error_of(action, c.data), c.error);
        }
    }
    auto listed = act("tabs_list");
    ASSERT_TRUE(listed);
    // The tab whose window is gone no longer appears in the listing.
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0]["id"], open);
}

TEST_F(SocialHost, TabsListIsAscendingById) {
    std::vector<std::uint64_t> ids;
    for (const char* url : {"https://x.com/", "https://tiktok.com/", "https://instagram.com/"}) {
        ids.push_back(create({{"url", url}}));
    }
    auto listed = act("tabs_list");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 3u);
    // The listing is in ascending id order, which here is the creation order, because each new id
    // is larger than the last.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ((*listed)[i]["id"], ids[i]);
    }
}

TEST_F(SocialHost, TabsUpdateNavigatesOnlyToApprovedAddressesAndFocusesOnTrue) {
    std::uint64_t id = create({{"url", "https://x.com/"}, {"active", false}});
    // An unapproved navigation is refused with its own shorter text and adds no navigation to the
    // window.
    EXPECT_EQ(error_of("tabs_update", {{"tabId", id}, {"url", "https://example.com/"}}),
              "Unapproved destination.");
    EXPECT_TRUE(window_of(id).navigations.empty());

    // A url that is not text and an active value that is not a boolean are ignored rather than
    // refused: the update succeeds, does not navigate and does not focus.
    auto updated = act("tabs_update", {{"tabId", id}, {"url", 5}, {"active", "yes"}});
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_TRUE(window_of(id).navigations.empty());
    EXPECT_FALSE(window_of(id).focused);

    {
        auto held = fake::lock();
        // The window is hidden so that the next update can show that active true also makes it
        // visible again.
        fake::state().windows.at("social-tab-" + std::to_string(id)).visible = false;
    }
    updated = act("tabs_update", {{"tabId", id}, {"url", "https://x.com/home"}, {"active", true}});
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ((*updated)["url"], "https://x.com/home");
    EXPECT_EQ((*updated)["active"], true);
    auto window = window_of(id);
    // The fake window records each navigation target in order; exactly one navigation happened.
    EXPECT_EQ(window.navigations, std::vector<std::string>{"https://x.com/home"});
    EXPECT_TRUE(window.visible);
}

TEST_F(SocialHost, WindowsReportPhysicalSizeAndAreRestoredToTheirFixedSize) {
    std::uint64_t id = create({{"url", "https://x.com/"}});
    {
        auto held = fake::lock();
        // At scale 2 the logical 400x300 size is reported as 800x600 physical pixels, and the
        // minimized flag shows as the state.
        fake::state().scale = 2;
        auto& window = fake::state().windows.at("social-tab-" + std::to_string(id));
        window.minimized = true;
        window.size = {400, 300};
    }
    auto info = act("window_get", {{"tabId", id}});
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->dump(), R"({"id":)" + std::to_string(id) +
                                R"(,"width":800,"height":600,"state":"minimized"})");

    // Only the id is read: a requested state or focus changes nothing.
    auto updated = act("window_update", {{"tabId", id}, {"state", "minimized"}, {"focused", true}});
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ(updated->dump(), R"({"id":)" + std::to_string(id) + "}");
    auto window = window_of(id);
    // The update clears minimized and puts back the 1280x900 size the tab was created with.
    EXPECT_FALSE(window.minimized);
    EXPECT_EQ(window.size.width, 1280);
    EXPECT_EQ(window.size.height, 900);
    info = act("window_get", {{"tabId", id}});
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)["state"], "normal");
    // 1280 logical pixels at scale 2 give 2560 physical pixels.
    EXPECT_EQ((*info)["width"], 2560);
}

TEST_F(SocialHost, AttachingPageAutomationIsRefusedAfterTheTabLookup) {
    std::uint64_t id = create({{"url", "https://x.com/"}});
    // The tab lookup succeeds, so the error is the runtime refusal rather than a tab error.
    EXPECT_EQ(error_of("debugger_attach", {{"tabId", id}}),
              "Native publication is not available on this runtime.");
    // The lock result is checked before the attached set is read; no tab was recorded as attached.
    auto attached = social.attached.lock();
    ASSERT_TRUE(attached);
    EXPECT_TRUE((*attached)->empty());
}

TEST_F(SocialHost, PageAutomationCommandsAreValidatedInOrderThenRefused) {
    std::uint64_t id = create({{"url", "https://x.com/"}});
    std::uint64_t elsewhere = create({{"url", "https://www.youtube.com/"}});
    {
        auto held = fake::lock();
        // Pointing this window at an unlisted site makes the approved-site check fail for this
        // tab, even though its id is valid.
        fake::state().windows.at("social-tab-" + std::to_string(elsewhere)).uri =
            "https://example.com/";
    }
    const Json upload = {{"filename",
                          "Tamberlyx Social/Temporary Uploads/"
                          "123e4567-e89b-12d3-a456-426614174000.png"},
                         {"url", "data:image/png;base64,iVBORw=="}};
    // download writes the upload and answers with an id; download_search turns that id into the
    // written file path used by the file cases below.
    auto uploaded = act("download", upload);
    ASSERT_TRUE(uploaded) << uploaded.error();
    auto search = act("download_search", {{"id", *uploaded}});
    ASSERT_TRUE(search);
    const Json path = (*search)[0]["filename"];

    constexpr const char* kNotOwned =
        "Only this executor's verified temporary upload may be selected.";
    struct Case {
        const char* name;
        Json data;
        const char* error;
    };
    // The cases reveal the order of checks. First a method must be present and text, and then the
    // exact method name must be supported, with letter case significant. For file selection, the
    // files value must be an array holding exactly one upload that this executor wrote. Only after
    // that comes the tab lookup, then the approved-site check, and last the runtime refusal. That
    // is why a case without a tab id can fail on its method or file first.
    const Case cases[] = {
        {"no method, no tab", Json::object(), "Missing native method."},
        {"method not text", {{"tabId", id}, {"method", 1}}, "Missing native method."},
        {"unknown method before tab lookup",
         {{"method", "Page.navigate"}},
         "Unsupported native action."},
        {"a method in another case",
         {{"tabId", id}, {"method", "page.enable"}},
         "Unsupported native action."},
        {"files missing, before tab lookup",
         {{"method", "DOM.setFileInputFiles"}},
         "Missing owned upload."},
        {"files not an array",
         {{"method", "DOM.setFileInputFiles"}, {"params", {{"files", path}}}},
         "Missing owned upload."},
        {"two files, before tab lookup",
         {{"method", "DOM.setFileInputFiles"}, {"params", {{"files", {path, path}}}}},
         kNotOwned},
        {"a file that was never written",
         {{"method", "DOM.setFileInputFiles"}, {"params", {{"files", {"/etc/passwd"}}}}},
         kNotOwned},
        {"the owned file, then the tab lookup",
         {{"method", "DOM.setFileInputFiles"}, {"params", {{"files", {path}}}}},
         kNoTab},
        {"a tab whose window left for another site",
         {{"tabId", elsewhere}, {"method", "Page.enable"}},
         "The social window changed to an unapproved site."},
        {"an approved tab", {{"tabId", id}, {"method", "Page.getFrameTree"}}, kRefusal},
        {"the owned file on an approved tab",
         {{"tabId", id}, {"method", "DOM.setFileInputFiles"}, {"params", {{"files", {path}}}}},
         kRefusal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of("cdp", c.data), c.error);
    }
    ASSERT_TRUE(act("download_remove", {{"id", *uploaded}}));
    // After download_remove the same path is no longer an owned upload, so it is refused even on
    // an approved tab.
    EXPECT_EQ(error_of("cdp", {{"tabId", id},
                               {"method", "DOM.setFileInputFiles"},
                               {"params", {{"files", {path}}}}}),
              kNotOwned);
}

TEST_F(SocialHost, EventsEmptyTheQueue) {
    auto events = act("events");
    ASSERT_TRUE(events);
    // With nothing queued, events answers an empty array rather than failing.
    EXPECT_EQ(*events, Json::array());
    {
        // The event is pushed straight into the host's queue under its lock, the way an event
        // producer adds one.
        auto queue = social.events->lock();
        ASSERT_TRUE(queue);
        (*queue)->push_back({{"tabId", 1}, {"method", "Page.loadEventFired"}, {"params", {}}});
    }
    events = act("events");
    ASSERT_TRUE(events);
    EXPECT_EQ(events->size(), 1u);
    // A second read is empty because events drains the queue as it returns it.
    EXPECT_EQ(*act("events"), Json::array());
}

TEST_F(SocialHost, ConsoleOpensOnceFromTheApplicationAndIsFocusedAfterwards) {
    CommandRegistry registry;
    ASSERT_TRUE(register_social_commands(registry, social, config));
    TaskPool pool{1};
    auto open = [&](const char* from) {
        std::promise<Result<Json>> answered;
        auto answer = answered.get_future();
        // The caller's page is the packaged index page in both calls, so only the window label
        // decides the outcome.
        dispatch(registry, pool, CallContext{from, "orlaya://localhost/index.html"},
                 "open_social_console", Json::object(),
                 [&answered](Result<Json> result) { answered.set_value(std::move(result)); });
        return answer.get();
    };
    // A call from a social tab window is refused.
    auto refused = open("social-tab-7");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Open social automation from the application.");

    ASSERT_TRUE(open("main"));
    {
        auto held = fake::lock();
        ASSERT_TRUE(fake::state().windows.contains("social-console"));
        auto& console = fake::state().windows.at("social-console");
        EXPECT_EQ(console.config.title, "Orlaya Browser · Social automation");
        EXPECT_EQ(console.config.url, "orlaya://localhost/social/index.html");
        EXPECT_EQ(console.config.size.width, 760);
        EXPECT_EQ(console.config.size.height, 860);
        EXPECT_EQ(console.config.bridge, platform::Bridge::Commands);
        EXPECT_TRUE(console.config.automation);
        // The console is hidden and unfocused so that the next open can show that it shows and
        // focuses the existing window.
        console.visible = false;
        console.focused = false;
    }
    ASSERT_TRUE(open("social-console"));
    auto held = fake::lock();
    // The second open creates no new window; only the one console exists.
    EXPECT_EQ(fake::state().windows.size(), 1u);
    EXPECT_TRUE(fake::state().windows.at("social-console").visible);
    EXPECT_TRUE(fake::state().windows.at("social-console").focused);
}

// Rounds of one "storage_set" per state key, each round sent at once through the command surface
// so that every call runs on a blocking worker of its own. After each round every key holds that
// round's value: a change made from a state read before another call's write would put back a
// key's value from an earlier round (or leave the key out in the first).
TEST_F(SocialHost, ConcurrentStorageSetsThroughTheCommandAreAllKept) {
    std::mutex seen;
    std::set<std::thread::id> writers;
    // before_step is called at each write step; recording the thread at each Open step shows how
    // many distinct threads wrote.
    config.device_state.before_step = [&](WriteStep step) -> Result<void> {
        if (step == WriteStep::Open) {
            std::lock_guard held(seen);
            writers.insert(std::this_thread::get_id());
        }
        return {};
    };
    CommandRegistry registry;
    ASSERT_TRUE(register_social_commands(registry, social, config));
    TaskPool pool{2};
    BlockingPool blocking;
    const CallContext console{"social-console", "orlaya://localhost/social/index.html"};
    const std::vector<std::string> keys = {"activePublication", "bindings", "inbox",
                                           "lastDiagnostic",    "pairing",  "publicationHistory"};
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::future<Result<Json>>> answers;
        for (const auto& key : keys) {
            // The promise is shared because its callback may run after this loop iteration's
            // locals are gone.
            auto promise = std::make_shared<std::promise<Result<Json>>>();
            answers.push_back(promise->get_future());
            dispatch(registry, pool, blocking, console, "social_host",
                     {{"action", "storage_set"}, {"data", {{key, {{"round", round}}}}}},
                     [promise](Result<Json> result) { promise->set_value(std::move(result)); });
        }
        // Every write of a round must have answered before the state is read back.
        for (auto& answer : answers) {
            auto result = answer.get();
            ASSERT_TRUE(result) << result.error();
        }
        auto state = call(registry, pool, blocking, console, {{"action", "storage_get"}});
        ASSERT_TRUE(state) << state.error();
        // Exactly the six keys must be present, none dropped and none added.
        ASSERT_EQ(state->size(), keys.size()) << state->dump();
        for (const auto& key : keys) {
            EXPECT_EQ((*state)[key], Json({{"round", round}})) << key;
        }
    }
    // The calls really ran on several threads, not one after another on one.
    EXPECT_GT(writers.size(), 1u);
}

}  // namespace
}  // namespace orlaya::social
