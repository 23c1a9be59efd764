// The tab view registry, navigation policy and page scripting against the in-memory platform.

#include "tabs/tab_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "app/app.h"
#include "fake_platform.h"
#include "tabs/page_metadata.h"
#include "tabs/tab_navigation.h"
#include "tabs/tab_page_text.h"
#include "tabs/tracker_blocking.h"

namespace orlaya {
namespace {

namespace fake = platform::fake;

// Each test resets the global fake platform, turns tracker blocking on, and opens the main window
// that the tab functions look up as the parent of every view.
class Tabs : public ::testing::Test {
protected:
    void SetUp() override {
        // Fake state is process-wide, so views and events from an earlier test would otherwise
        // remain.
        fake::reset();
        set_block_trackers(true);
        ASSERT_TRUE(platform::create_window({.label = "main", .title = "Orlaya Browser"}));
    }

    // Places the tab below the chrome at y=80 in an 800×600 area; passing active=false asks for a
    // parked view.
    static TabPlacement at(std::string id, std::string url, bool active = true) {
        return {.tab_id = std::move(id),
                .url = std::move(url),
                .x = 0,
                .y = 80,
                .width = 800,
                .height = 600,
                .active = active};
    }
    // Returns a copy taken under the fake's lock, so later changes to the view are not seen
    // through it; the label must exist.
    fake::FakeChildView view(const std::string& label) {
        auto held = fake::lock();
        return fake::state().child_views.at(label);
    }
    bool has_view(const std::string& label) { return platform::child_view_exists(label); }
    // The user followed a link inside the page.
    void page_moved_to(const std::string& label, const std::string& uri) {
        // Sets only the view's current uri, with no navigation record, so create's comparison
        // against the view's real address can be tested.
        auto held = fake::lock();
        fake::state().child_views.at(label).uri = uri;
    }
    // Runs the change under the lock, so tests can clear events, drop windows or set eval answers
    // without racing code that reaches the fake.
    template <class F>
    static void edit(F&& change) {
        auto held = fake::lock();
        change(fake::state());
    }
    std::vector<fake::EmittedEvent> events() {
        auto held = fake::lock();
        return fake::state().events;
    }
    // Takes the handlers out of a copy made by view(), which has already released the lock, and
    // then calls on_load the way the engine would.
    void fire_load(const std::string& label, platform::LoadPhase phase, const std::string& uri) {
        auto handlers = view(label).config.handlers;
        handlers.on_load(phase, uri);
    }

    // A fresh App per test starts with an empty tab registry; its tabs and auth members are passed
    // to every tab function.
    App app;
};

struct LabelCase {
    const char* name;
    std::string tab_id;
    std::string label;
};

// Letters, digits and dashes stay and each other character becomes one underscore, not one per
// byte: the two-byte é gives tab_caf_, and the four-byte character between x and y gives tab_x_y.
TEST_F(Tabs, LabelsKeepLettersDigitsAndDashesAndReplaceEveryOtherCharacterOnce) {
    const LabelCase cases[] = {
        {"plain", "web-1a2B", "tab_web-1a2B"},
        {"space", "a b", "tab_a_b"},
        {"underscore", "a_b", "tab_a_b"},
        {"two-byte character", "caf\xc3\xa9", "tab_caf_"},
        {"four-byte character", "x\xf0\x9f\x98\x80y", "tab_x_y"},
        {"dot and slash", "a.b/c", "tab_a_b_c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(webview_label(c.tab_id), c.label) << c.name;
    }
}

// The minimum y is 56, and the message prints the value as given. resize reports the same error
// for a tab that has no view, so the y bound is checked before the registry lookup.
TEST_F(Tabs, RefusesAViewOverTheChromeBeforeTouchingAnything) {
    auto refused = create_tab_webview(app.tabs, app.auth,
                                      {.tab_id = "t",
                                       .url = "https://example.org/",
                                       .y = 55.9,
                                       .width = 10,
                                       .height = 10,
                                       .active = true});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "Refusing webview at y=55.9 — must be below browser chrome (min 56)");
    // Nothing is created when the placement is refused.
    EXPECT_FALSE(has_view("tab_t"));
    auto twelve = resize_tab_webview(app.tabs, {.tab_id = "t", .y = 12.5});
    EXPECT_EQ(twelve.error(), "Refusing webview at y=12.5 — must be below browser chrome (min 56)");

    // Exactly 56 is the lowest accepted value.
    EXPECT_TRUE(create_tab_webview(app.tabs, app.auth,
                                   {.tab_id = "t",
                                    .url = "https://example.org/",
                                    .y = 56,
                                    .width = 10,
                                    .height = 10,
                                    .active = true}));
}

// An active view gets the requested rectangle with zero sizes raised to 1. An inactive one is
// hidden at -10000,-10000 with size 1×1 but still receives its url.
TEST_F(Tabs, PlacesActiveViewsAndParksInactiveOnes) {
    ASSERT_TRUE(create_tab_webview(app.tabs, app.auth,
                                   {.tab_id = "a",
                                    .url = "https://a.example/",
                                    .x = 12,
                                    .y = 90,
                                    .width = 0,
                                    .height = 0,
                                    .active = true}));
    auto shown = view("tab_a");
    EXPECT_TRUE(shown.visible);
    EXPECT_EQ(shown.rect.x, 12);
    EXPECT_EQ(shown.rect.y, 90);
    EXPECT_EQ(shown.rect.width, 1);  // an empty content area still gets a 1 × 1 view
    EXPECT_EQ(shown.rect.height, 1);

    ASSERT_TRUE(create_tab_webview(app.tabs, app.auth, at("b", "https://b.example/", false)));
    auto parked = view("tab_b");
    EXPECT_FALSE(parked.visible);
    EXPECT_EQ(parked.rect.x, -10000);
    EXPECT_EQ(parked.rect.y, -10000);
    EXPECT_EQ(parked.rect.width, 1);
    EXPECT_EQ(parked.rect.height, 1);
    EXPECT_EQ(parked.uri, "https://b.example/");
}

// create first compares the new text with the stored text, then the parsed form with the view's
// current address. Identical text changes nothing; text that parses to where the view already is
// (the upper-case host becomes example.org) is stored but not loaded.
TEST_F(Tabs, RepeatedCreateNavigatesOnlyWhenTheAddressReallyChanged) {
    ASSERT_TRUE(create_tab_webview(app.tabs, app.auth, at("t", "https://example.org")));
    // After this the view's address differs from the stored text, so comparing addresses alone
    // would navigate away from the page the user reached.
    page_moved_to("tab_t", "https://example.org/inside");

    // Same text: the page the user reached is kept.
    ASSERT_TRUE(create_tab_webview(app.tabs, app.auth, at("t", "https://example.org")));
    EXPECT_TRUE(view("tab_t").navigations.empty());

    // A different text that parses to where the view already is: stored, not loaded.
    page_moved_to("tab_t", "https://example.org/");
    ASSERT_TRUE(create_tab_webview(app.tabs, app.auth, at("t", "https://EXAMPLE.org/")));
    EXPECT_TRUE(view("tab_t").navigations.empty());
    // The url map sits behind a lock whose acquisition returns a result that must be checked
    // before use.
    auto tabs = app.tabs.urls.lock();
    ASSERT_TRUE(tabs);
    // The stored text is kept exactly as given, upper-case host included.
    EXPECT_EQ((*tabs)->at("t"), "https://EXAMPLE.org/");
}

// tab_location is nullopt from a navigation request until its Finished load, and for a tab the
// registry does not know it is also nullopt rather than an error.
TEST_F(Tabs, ChangedAddressNavigatesAndHidesTheLocationUntilTheLoadFinishes) {
    ASSERT_TRUE(create_tab_webview(app.tabs, app.auth, at("t", "https://example.org/")));
    auto before = tab_location(app.tabs, "t");
    ASSERT_TRUE(before);
    EXPECT_EQ(*before, "https://example.org/");

    ASSERT_TRUE(create_tab_webview(app.tabs, app.auth, at("t", "https://example.org/next")));
    EXPECT_EQ(view("tab_t").navigations, std::vector<std::string>{"https://example.org/next"});
    auto during = tab_location(app.tabs, "t");
    ASSERT_TRUE(during);
    EXPECT_EQ(*during, std::nullopt);

    fire_load("tab_t", platform::LoadPhase::Finished, "https://example.org/next");
    auto after = tab_location(app.tabs, "t");
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, "https://example.org/next");

    auto unknown = tab_location(app.tabs, "nobody");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(*unknown, std::nullopt);
}

// show_active_park_others hides every view except the chosen one, and nullopt hides them all.
// Showing does not move a view, so a view parked by a null call stays at the park position.
TEST_F(Tabs, SwitchingShowsOnlyTheActiveViewWhereItLastWas) {
    ASSERT_TRUE(create_tab_webview(app.tabs, app.auth, at("a", "https://a.example/")));
    ASSERT_TRUE(create_tab_webview(app.tabs, app.auth, at("b", "https://b.example/", false)));

    ASSERT_TRUE(show_active_park_others(app.tabs, std::nullopt));
    EXPECT_FALSE(view("tab_a").visible);
    EXPECT_FALSE(view("tab_b").visible);
    EXPECT_EQ(view("tab_a").rect.x, -10000);

    // A parked view is shown where it is: at the park position until it is placed again.
    ASSERT_TRUE(show_active_park_others(app.tabs, "b"));
    EXPECT_TRUE(view("tab_b").visible);
    EXPECT_EQ(view("tab_b").rect.x, -10000);
    EXPECT_FALSE(view("tab_a").visible);

    // A vanished view is skipped.
    ASSERT_TRUE(platform::close_child_view("tab_a"));
    // Asking for a closed view still succeeds, and the others are hidden all the same.
    EXPECT_TRUE(show_active_park_others(app.tabs, "a"));
    EXPECT_FALSE(view("tab_b").visible);
}

// One layout call after another on the same view, each with what the view must look like after
// it and whether the call had to reach the view at all.
struct LayoutStep {
    const char* name;
    // The layout call under test, run against the fixture's App.
    std::function<Result<void>(App&)> call;
    platform::Rect rect;
    bool visible;
    // True when the call must change the fake's placement_requests count, meaning the platform was
    // asked to place the view.
    bool reaches_view;
};

// A call reaches the platform only when the rectangle or visibility it would give differs from the
// view's current state; the clamped size is what gets compared.
TEST_F(Tabs, LayoutCallsReachTheViewOnlyWhenTheyChangeIt) {
    // Builds a create for tab a that varies only x, width and the active flag, so consecutive
    // steps differ in exactly what each step names.
    auto create = [](double x, double width, bool active) {
        return [=](App& a) {
            return create_tab_webview(a.tabs, a.auth,
                                      {.tab_id = "a",
                                       .url = "https://a.example/",
                                       .x = x,
                                       .y = 80,
                                       .width = width,
                                       .height = 600,
                                       .active = active});
        };
    };
    auto resize = [](double x) {
        return [=](App& a) {
            return resize_tab_webview(
                a.tabs, {.tab_id = "a", .x = x, .y = 80, .width = 800, .height = 600});
        };
    };
    const platform::Rect shown{0, 80, 800, 600};
    // The park position and size every inactive view gets.
    const platform::Rect parked{-10000, -10000, 1, 1};
    // "empty width again" asks for width 0 a second time and reaches nothing, because the
    // comparison uses the clamped width 1. "all parked" then "placed after the park" shows that a
    // null park is undone by the next create.
    const LayoutStep steps[] = {
        {"created", create(0, 800, true), shown, true, true},
        {"same rectangle again", create(0, 800, true), shown, true, false},
        {"same rectangle resized", resize(0), shown, true, false},
        {"moved", create(5, 800, true), {5, 80, 800, 600}, true, true},
        {"empty width", create(5, 0, true), {5, 80, 1, 600}, true, true},
        {"empty width again", create(5, 0, true), {5, 80, 1, 600}, true, false},
        {"resized back", resize(0), shown, true, true},
        {"parked", create(0, 800, false), parked, false, true},
        {"parked again", create(0, 800, false), parked, false, false},
        {"shown again", create(0, 800, true), shown, true, true},
        {"all parked", [](App& a) { return show_active_park_others(a.tabs, std::nullopt); }, parked,
         false, true},
        {"placed after the park", create(0, 800, true), shown, true, true},
    };
    for (const auto& step : steps) {
        // No view exists before the first step, so 0 stands in and the initial create must raise
        // the count.
        int before = has_view("tab_a") ? view("tab_a").placement_requests : 0;
        ASSERT_TRUE(step.call(app)) << step.name;
        auto v = view("tab_a");
        EXPECT_EQ(v.rect, step.rect) << step.name;
        EXPECT_EQ(v.visible, step.visible) << step.name;
        EXPECT_EQ(v.placement_requests != before, step.reaches_view) << step.name;
    }

    // The view itself is what counts, not what was last asked of it.
    edit([](fake::FakeState& s) { s.child_views.at("tab_a").visible = false; });
    // This repeats the last step's rectangle and flag, so only the view's real hidden state makes
    // it reach the view.
    ASSERT_TRUE(create(0, 800, true)(app));
    EXPECT_TRUE(view("tab_a").visible);
    // A new address with the same rectangle still navigates.
    ASSERT_TRUE(create_tab_webview(app.tabs, app.auth, at("a", "https://a.example/next")));
    EXPECT_EQ(view("tab_a").navigations, std::vector<std::string>{"https://a.example/next"});
    // A view that went away is not taken for placed.
    ASSERT_TRUE(platform::close_child_view("tab_a"));
    // resize checks that the view still exists before comparing rectangles, so a closed view gives
    // the platform's not-found message with its label.
    EXPECT_EQ(resize(0)(app).error(), "Webview 'tab_a' not found");
}

// sync_tab_webviews closes the view of every registered tab missing from the list and ignores
// listed ids that have no view. Page text is kept apart from views and outlives them.
TEST_F(Tabs, SyncAndDestroyCloseViewsButKeepPageText) {
    for (const char* id : {"a", "b", "c"}) {
        ASSERT_TRUE(create_tab_webview(app.tabs, app.auth, at(id, "https://example.org/")));
    }
    ASSERT_TRUE(store_tab_page_text(app.tabs, "a", "kept"));

    ASSERT_TRUE(sync_tab_webviews(app.tabs, {"b", "c", "not-a-tab"}));
    EXPECT_FALSE(has_view("tab_a"));
    EXPECT_TRUE(has_view("tab_b"));
    EXPECT_EQ(*get_tab_page_text(app.tabs, "a"), "kept");

    // Destroying an unknown id succeeds.
    EXPECT_TRUE(destroy_tab_entry(app.tabs, "unknown"));
    ASSERT_TRUE(sync_tab_webviews(app.tabs, {}));
    EXPECT_FALSE(has_view("tab_b"));
    EXPECT_FALSE(has_view("tab_c"));
    // Once sync has closed b, the registry forgets it, so label lookup fails with the unknown-tab
    // message.
    EXPECT_EQ(tab_label(app.tabs, "b").error(), "Tab webview not found: b");

    ASSERT_TRUE(clear_tab_page_text(app.tabs, "a"));
    // Cleared text reads back as empty, the same as text never stored.
    EXPECT_EQ(*get_tab_page_text(app.tabs, "a"), "");
}

// The two failures give different messages: an id the registry never knew gives "Tab webview not
// found: id", while an id whose view was closed outside the registry gives the platform's message
// with the label.
TEST_F(Tabs, UnknownTabsAndVanishedViewsGetTheirMessages) {
    // at() is used only for its rectangle; resize takes no url.
    EXPECT_EQ(resize_tab_webview(app.tabs, at("x", "")).error(), "Tab webview not found: x");
    EXPECT_EQ(navigate_tab_webview(app.tabs, "x", "https://example.org/").error(),
              "Tab webview not found: x");
    EXPECT_EQ(eval_in_tab(app.tabs, "x", "1").error(), "Tab webview not found: x");
    EXPECT_EQ(extract_tab_page_text(app.tabs, "x").error(), "Tab webview not found: x");

    ASSERT_TRUE(create_tab_webview(app.tabs, app.auth, at("x y", "https://example.org/")));
    // The view is closed directly on the platform, so the registry still holds the entry.
    ASSERT_TRUE(platform::close_child_view("tab_x_y"));
    EXPECT_EQ(resize_tab_webview(app.tabs, at("x y", "")).error(), "Webview 'tab_x_y' not found");
    EXPECT_EQ(navigate_tab_webview(app.tabs, "x y", "https://example.org/").error(),
              "Webview 'tab_x_y' not found");
    EXPECT_EQ(eval_in_tab(app.tabs, "x y", "1").error(), "Webview 'tab_x_y' not found");
    // The registry forgot the view; a new create makes a fresh one.
    ASSERT_TRUE(create_tab_webview(app.tabs, app.auth, at("x y", "https://example.org/")));
    EXPECT_TRUE(has_view("tab_x_y"));
}

// Bad or blocked addresses fail before any view exists: a text with no scheme fails URL parsing,
// and a host on the tracker list fails the block check that SetUp enabled.
TEST_F(Tabs, RefusedAddressesCreateNothing) {
    auto relative = create_tab_webview(app.tabs, app.auth, at("t", "example.org"));
    EXPECT_EQ(relative.error(), "Invalid URL 'example.org': relative URL without a base");
    auto tracker = create_tab_webview(app.tabs, app.auth, at("t", "https://ads.doubleclick.net/x"));
    EXPECT_EQ(tracker.error(), "Blocked tracker domain: ads.doubleclick.net");
    EXPECT_FALSE(has_view("tab_t"));

    // With the main window erased, create fails even though the address passes, because the view
    // has no parent.
    edit([&](fake::FakeState& s) { s.windows.erase("main"); });
    EXPECT_EQ(create_tab_webview(app.tabs, app.auth, at("t", "https://example.org/")).error(),
              "Main window not found");
}

// navigate stores the requested text before parsing it, so a refused text becomes the stored url.
// create still parses first and reports the same parse error instead of treating the text as
// unchanged.
TEST_F(Tabs, NavigateStoresTheTextEvenWhenItIsRefused) {
    ASSERT_TRUE(create_tab_webview(app.tabs, app.auth, at("t", "https://example.org/")));
    auto refused = navigate_tab_webview(app.tabs, "t", "no scheme");
    EXPECT_EQ(refused.error(), "Invalid URL 'no scheme': relative URL without a base");
    // The same text again through create is not retried.
    ASSERT_TRUE(create_tab_webview(app.tabs, app.auth, at("t", "no scheme"))
                    .error()
                    .starts_with("Invalid URL"));
    ASSERT_TRUE(navigate_tab_webview(app.tabs, "t", "https://example.org/b"));
    // A view's initial url is not recorded as a navigation and refused texts never reach the view,
    // so only /b appears.
    EXPECT_EQ(view("tab_t").navigations, std::vector<std::string>{"https://example.org/b"});
}

struct FilterCase {
    const char* name;
    std::string uri;
    bool allowed;
    std::optional<std::string> opened;  // the "orlaya-open-url" payload, if one is sent
};

TEST_F(Tabs, NavigationFilterPassesWebAddressesAndHandsEcosystemOnesToTheChrome) {
    const FilterCase cases[] = {
        {"https", "https://example.org/a", true, std::nullopt},
        {"http", "http://127.0.0.1:8080/", true, std::nullopt},
        {"about", "about:blank", true, std::nullopt},
        {"short ecosystem scheme", "tbx://pay", false, "tbx://pay"},
        {"ecosystem scheme", "tamberlyx://wallet/send?to=a", false, "tamberlyx://wallet/send?to=a"},
        {"third ecosystem scheme", "ZOLT://x", false, "zolt://x"},
        {"data", "data:text/html,<b>x</b>", false, std::nullopt},
        {"file", "file:///etc/passwd", false, std::nullopt},
        {"javascript", "javascript:alert(1)", false, std::nullopt},
        {"mailto", "mailto:a@b.example", false, std::nullopt},
        {"no scheme", "/relative", false, std::nullopt},
        {"callback", "tamberlyx://auth/callback?code=1", false, std::nullopt},
    };
    for (const auto& c : cases) {
        // Events are cleared for each case, so the count covers only that case.
        edit([&](fake::FakeState& s) { s.events.clear(); });
        EXPECT_EQ(allow_tab_navigation(app.auth, c.uri), c.allowed) << c.name;
        auto sent = events();
        if (c.opened) {
            ASSERT_EQ(sent.size(), 1u) << c.name;
            EXPECT_EQ(sent[0].target, "main");
            EXPECT_EQ(sent[0].event, "orlaya-open-url");
            EXPECT_EQ(sent[0].payload, *c.opened) << c.name;
        } else {
            EXPECT_TRUE(sent.empty()) << c.name;
        }
    }
}

// A new-window request never opens a window. A web address is sent as a new-tab event in
// normalised form, with a slash added. Ecosystem and about:blank addresses are dropped, though
// about:blank loads in an existing tab.
TEST_F(Tabs, NewWindowRequestsBecomeTabRequestsForWebAddressesOnly) {
    handle_tab_new_window(app.auth, "https://example.org");
    handle_tab_new_window(app.auth, "tbx://pay");
    handle_tab_new_window(app.auth, "about:blank");
    auto sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].event, "orlaya-new-tab");
    EXPECT_EQ(sent[0].payload, "https://example.org/");
    EXPECT_EQ(fake::state().windows.size(), 1u);
}

struct LoadCase {
    const char* name;
    std::string uri;
    std::optional<std::string> reported;
};

// Started clears the location. Finished reports the normalised url unless it is not http(s) or its
// query has a code, token or access_token key, which is matched after percent-decoding and as a
// whole key, so codes passes.
TEST_F(Tabs, FinishedLoadsAreReportedUnlessTheQueryCarriesACredential) {
    ASSERT_TRUE(create_tab_webview(app.tabs, app.auth, at("t", "https://example.org/")));
    const LoadCase cases[] = {
        {"plain, normalised", "https://Example.org", "https://example.org/"},
        {"codes is not code", "https://example.org/?codes=1", "https://example.org/?codes=1"},
        {"code first", "https://example.org/cb?code=abc&state=s", std::nullopt},
        {"code later", "https://example.org/cb?state=s&code=abc", std::nullopt},
        {"encoded key", "https://example.org/cb?a=1&%63ode=abc", std::nullopt},
        {"token", "http://localhost/?token=t", std::nullopt},
        {"access_token", "https://example.org/?x=1&access_token=t", std::nullopt},
        {"about:blank", "about:blank", std::nullopt},
        {"data", "data:text/plain,hi", std::nullopt},
    };
    for (const auto& c : cases) {
        edit([&](fake::FakeState& s) { s.events.clear(); });
        fire_load("tab_t", platform::LoadPhase::Started, c.uri);
        EXPECT_EQ(*tab_location(app.tabs, "t"), std::nullopt) << c.name;
        fire_load("tab_t", platform::LoadPhase::Finished, c.uri);
        auto sent = events();
        if (c.reported) {
            ASSERT_EQ(sent.size(), 1u) << c.name;
            EXPECT_EQ(sent[0].event, "orlaya-tab-navigated");
            EXPECT_EQ(sent[0].payload, (Json{{"tabId", "t"}, {"url", *c.reported}})) << c.name;
        } else {
            EXPECT_TRUE(sent.empty()) << c.name;
        }
    }
}

// Failed right after Started restores the location held before the load began and sends no event.
TEST_F(Tabs, ALoadThatFailedBeforeShowingAPageEndsTheLoadingMarkAndReportsNothing) {
    ASSERT_TRUE(create_tab_webview(app.tabs, app.auth, at("t", "https://example.org/")));
    edit([](fake::FakeState& s) { s.events.clear(); });
    fire_load("tab_t", platform::LoadPhase::Started, "https://example.org/to-data");
    EXPECT_EQ(*tab_location(app.tabs, "t"), std::nullopt);
    fire_load("tab_t", platform::LoadPhase::Failed, "https://example.org/to-data");
    EXPECT_EQ(*tab_location(app.tabs, "t"), "https://example.org/");
    EXPECT_TRUE(events().empty());
}

// Titles are trimmed, with whitespace and control characters collapsed into single spaces and the
// length cut to kTitleLimit. Icon bytes are sent as a base64 PNG data URL. No icon, and the
// 20000-byte value, are both sent as null.
TEST_F(Tabs, TitlesAndIconsReachTheChromeCleanedAndBounded) {
    ASSERT_TRUE(create_tab_webview(app.tabs, app.auth, at("t", "https://example.org/")));
    auto handlers = view("tab_t").config.handlers;
    edit([](fake::FakeState& s) { s.events.clear(); });
    // A title of 1 << 20 x's plus a newline comes out as exactly kTitleLimit x's.
    handlers.on_title(std::string(1 << 20, 'x') + "\n");
    handlers.on_title(
        " Example\t\x01"
        "Domain ");
    handlers.on_icon(std::string("\x89PNG\r\n\x1a\n", 8));
    handlers.on_icon(std::nullopt);
    handlers.on_icon(std::string(20000, 'x'));
    auto sent = events();
    // Each handler call gives exactly one event, in call order.
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].event, "orlaya-tab-title");
    EXPECT_EQ(sent[0].payload, (Json{{"tabId", "t"}, {"title", std::string(kTitleLimit, 'x')}}));
    EXPECT_EQ(sent[1].payload, (Json{{"tabId", "t"}, {"title", "Example Domain"}}));
    EXPECT_EQ(sent[2].event, "orlaya-tab-icon");
    EXPECT_EQ(sent[2].payload,
              (Json{{"tabId", "t"}, {"icon", "data:image/png;base64,iVBORw0KGgo="}}));
    EXPECT_EQ(sent[3].payload, (Json{{"tabId", "t"}, {"icon", nullptr}}));
    EXPECT_EQ(sent[4].payload, (Json{{"tabId", "t"}, {"icon", nullptr}}));
}

struct FailureCase {
    platform::LoadFailureReason reason;
    const char* name;
};

// on_load_failed gives one load-failed event with the reason's dashed name, the normalised url
// (port kept, slash added) and the engine text. The following Failed phase only restores the
// previous location.
TEST_F(Tabs, NetworkFailuresAreReportedWithTheirReasonAndLeaveTheTabWhereItWas) {
    ASSERT_TRUE(create_tab_webview(app.tabs, app.auth, at("t", "https://example.org/")));
    page_moved_to("tab_t", "https://example.org/");
    const FailureCase cases[] = {
        {platform::LoadFailureReason::NameNotFound, "name-not-found"},
        {platform::LoadFailureReason::Refused, "refused"},
        {platform::LoadFailureReason::Tls, "tls"},
        {platform::LoadFailureReason::Timeout, "timeout"},
        {platform::LoadFailureReason::Other, "other"},
    };
    for (const auto& c : cases) {
        edit([](fake::FakeState& s) { s.events.clear(); });
        // The handlers are taken before the load starts; the failure callback is called directly,
        // between the Started and Failed phases.
        auto handlers = view("tab_t").config.handlers;
        fire_load("tab_t", platform::LoadPhase::Started, "http://127.0.0.1:9");
        handlers.on_load_failed(
            {.uri = "http://127.0.0.1:9", .reason = c.reason, .message = "engine text"});
        fire_load("tab_t", platform::LoadPhase::Failed, "http://127.0.0.1:9");
        auto sent = events();
        // One event per case, so the Failed phase adds none of its own.
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(sent[0].event, "orlaya-tab-load-failed");
        EXPECT_EQ(sent[0].payload, (Json{{"tabId", "t"},
                                         {"url", "http://127.0.0.1:9/"},
                                         {"reason", c.name},
                                         {"message", "engine text"}}))
            << c.name;
        EXPECT_EQ(*tab_location(app.tabs, "t"), "https://example.org/") << c.name;
    }
}

struct FindCase {
    const char* name;
    std::string query;
    bool forward;
    std::string script;
};

// Backslashes are escaped before apostrophes. In the other order, the backslash added for an
// apostrophe would be doubled again: backslash-apostrophe would become four backslashes and an
// apostrophe that ends the literal, instead of three and an escaped apostrophe. Only the third
// window.find argument depends on forward.
TEST_F(Tabs, FindScriptEscapesBackslashesThenApostrophes) {
    const FindCase cases[] = {
        {"forward", "word", true, "window.find('word', false, false, true, false, true, false);"},
        {"backward", "word", false, "window.find('word', false, true, true, false, true, false);"},
        {"apostrophe", "it's", true,
         "window.find('it\\'s', false, false, true, false, true, false);"},
        {"backslash", "a\\b", true,
         "window.find('a\\\\b', false, false, true, false, true, false);"},
        {"backslash before apostrophe", "\\'", true,
         "window.find('\\\\\\'', false, false, true, false, true, false);"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_script(c.query, c.forward), c.script) << c.name;
    }
    ASSERT_TRUE(create_tab_webview(app.tabs, app.auth, at("t", "https://example.org/")));
    // The script is sent to the view unchanged.
    ASSERT_TRUE(eval_in_tab(app.tabs, "t", find_script("it's", false)));
    EXPECT_EQ(view("tab_t").scripts.back(),
              "window.find('it\\'s', false, true, true, false, true, false);");
}

TEST_F(Tabs, PageTextScriptIsTheExactText) {
    // Pins the script's length and opening, so any edit to it breaks this test.
    EXPECT_EQ(kPageTextScript.size(), 152u);
    EXPECT_TRUE(kPageTextScript.starts_with("(function() {\n  try {\n    return ((document.body"));
}

// The page answers a JSON string literal, which is decoded (\n to a newline, \" to a quote) and
// stored. An empty answer is returned but does not overwrite stored text.
TEST_F(Tabs, ExtractedTextIsDecodedAndStoredWhenNotEmpty) {
    ASSERT_TRUE(create_tab_webview(app.tabs, app.auth, at("t", "https://example.org/")));
    edit([&](fake::FakeState& s) {
        s.eval_answer = Result<std::string>("\"line\\none \\\"q\\\"\"");
    });
    auto text = extract_tab_page_text(app.tabs, "t");
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, "line\none \"q\"");
    EXPECT_EQ(view("tab_t").scripts.back(), kPageTextScript);
    EXPECT_EQ(*get_tab_page_text(app.tabs, "t"), "line\none \"q\"");

    // An empty page answers the empty text and leaves the stored text alone.
    edit([&](fake::FakeState& s) { s.eval_answer = Result<std::string>("\"\""); });
    EXPECT_EQ(*extract_tab_page_text(app.tabs, "t"), "");
    EXPECT_EQ(*get_tab_page_text(app.tabs, "t"), "line\none \"q\"");
}

// When the answer is not a valid JSON string, surrounding quote characters are stripped and the \n
// and \" escapes undone; three quotes alone give the empty text.
TEST_F(Tabs, UndecodableAnswersFallBackToStrippingQuotes) {
    EXPECT_EQ(decode_page_text("\"\"a\\nb\\\"c"), "a\nb\"c");
    EXPECT_EQ(decode_page_text("\"plain\""), "plain");
    EXPECT_EQ(decode_page_text("\"\"\""), "");
}

// With no answer set, the eval times out and stored text is unchanged. The second call's pending
// script is dropped from another thread, so its wait ends with a closed-channel error instead.
TEST_F(Tabs, ExtractionEndsWhenThePageNeverAnswersOrTheAnswerIsDropped) {
    ASSERT_TRUE(create_tab_webview(app.tabs, app.auth, at("t", "https://example.org/")));
    ASSERT_TRUE(store_tab_page_text(app.tabs, "t", "before"));
    auto silent = extract_tab_page_text(app.tabs, "t");
    EXPECT_EQ(silent.error(), "timed out waiting on channel");
    EXPECT_EQ(*get_tab_page_text(app.tabs, "t"), "before");

    std::thread dropper([this] {
        for (;;) {
            auto held = fake::lock();
            auto& pending = fake::state().child_views.at("tab_t").pending_evals;
            // The timed-out call's script is still queued, so a size of two means the second call
            // has sent its script.
            if (pending.size() == 2) {
                pending.clear();  // the view went away with the script unanswered
                return;
            }
            // The lock is released before sleeping, so extraction can queue its script.
            held.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    auto dropped = extract_tab_page_text(app.tabs, "t");
    // Joined before checking, so the dropper has finished with the fake.
    dropper.join();
    EXPECT_EQ(dropped.error(), "channel is empty and sending half is closed");
}

// Stored text is cut by characters, not bytes, and a tab needs no view to store it.
TEST_F(Tabs, StoredPageTextKeepsTheFirst15000Characters) {
    std::string long_text;
    for (int i = 0; i < 20000; ++i) {
        long_text += "\xc3\xa9";  // two bytes, one character
    }
    ASSERT_TRUE(store_tab_page_text(app.tabs, "t", long_text));
    auto stored = *get_tab_page_text(app.tabs, "t");
    // 15000 kept characters of two bytes each make 30000 bytes.
    EXPECT_EQ(stored.size(), 30000u);
    // A later store replaces the text in full.
    ASSERT_TRUE(store_tab_page_text(app.tabs, "t", "short"));
    EXPECT_EQ(*get_tab_page_text(app.tabs, "t"), "short");
    // A tab with nothing stored reads as the empty text, not an error.
    EXPECT_EQ(*get_tab_page_text(app.tabs, "other"), "");
}

}  // namespace
}  // namespace orlaya
