// The sign-in window flow against the in-memory platform.

#include "identity/auth.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "fake_platform.h"
#include "tabs/tab_navigation.h"

namespace orlaya {
namespace {

namespace fake = platform::fake;

struct TrustCase {
    const char* name;
    std::string address;
    bool trusted;
};

TEST(AuthRules, TrustedNavigation) {
    const TrustCase cases[] = {
        {"about", "about:blank", true},
        {"https domain", "https://example.net/authorize", true},
        {"https subdomain", "https://id.example.net:8443/x", true},
        {"https look-alike", "https://badexample.net/", false},
        {"https suffix elsewhere", "https://example.net.evil.test/", false},
        {"http to the domain", "http://example.net/", false},
        {"http loopback", "http://127.0.0.1:8080/authorize", true},
        {"http localhost", "http://localhost/", true},
        {"http other host", "http://10.0.0.1/", false},
        {"https loopback", "https://127.0.0.1/", false},
        {"ecosystem scheme", "tamberlyx://auth/callback", false},
        {"data", "data:text/html,x", false},
    };
    for (const auto& c : cases) {
        auto parsed = url::parse(c.address);
        ASSERT_TRUE(parsed) << c.name;
        EXPECT_EQ(trusted_auth_navigation(*parsed, "example.net"), c.trusted) << c.name;
    }
}

struct MatchCase {
    const char* name;
    std::string address;
    std::string expected;
    bool matches;
};

TEST(AuthRules, RedirectMatchingIgnoresPortQueryAndFragment) {
    const MatchCase cases[] = {
        {"query", "tamberlyx://auth/callback?x=1", "tamberlyx://auth/callback", true},
        {"fragment", "tamberlyx://auth/callback#f", "tamberlyx://auth/callback", true},
        {"port", "http://localhost:9/cb", "http://localhost:8/cb", true},
        {"trailing slash", "tamberlyx://auth/callback/", "tamberlyx://auth/callback", false},
        {"other host", "tamberlyx://other/callback", "tamberlyx://auth/callback", false},
        {"other scheme", "tbx://auth/callback", "tamberlyx://auth/callback", false},
        {"unparsable expected", "tamberlyx://auth/callback", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(callback_matches_redirect(c.address, c.expected), c.matches) << c.name;
    }
}

TEST(AuthRules, CallbackPayload) {
    EXPECT_EQ(
        parse_callback_url("tamberlyx://auth/callback?code=c1&state=s1"),
        (Json{{"code", "c1"}, {"error", nullptr}, {"errorDescription", nullptr}, {"state", "s1"}}));
    EXPECT_EQ(parse_callback_url(
                  "tamberlyx://auth/callback?error=access_denied&error_description=User+cancelled"),
              (Json{{"code", nullptr},
                    {"error", "access_denied"},
                    {"errorDescription", "User cancelled"},
                    {"state", nullptr}}));
    EXPECT_EQ(parse_callback_url("tamberlyx://auth/callback?code=a&code=b")["code"], "b");
    EXPECT_EQ(parse_callback_url("no scheme"),
              (Json{{"error", "invalid_callback_url"}, {"errorDescription", "no scheme"}}));
}

class SignIn : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        ASSERT_TRUE(platform::create_window({.label = "main", .title = "Orlaya Browser"}));
    }
    std::vector<fake::EmittedEvent> callbacks() {
        auto held = fake::lock();
        std::vector<fake::EmittedEvent> found;
        for (const auto& e : fake::state().events) {
            if (e.event == "tamberlyx-oidc-callback") {
                found.push_back(e);
            }
        }
        return found;
    }
    platform::NavigationFilter window_filter() {
        auto held = fake::lock();
        return fake::state().windows.at("auth_login").config.allow_navigation;
    }
    App app;
};

TEST_F(SignIn, OpensTheWindowOnlyForTrustedAddresses) {
    auto plain = start_oidc_login(app.auth, "http://tamberlyx.localhost/authorize",
                                  "tamberlyx://auth/callback");
    EXPECT_EQ(plain.error(), "Refusing untrusted OIDC authorization host");
    EXPECT_FALSE(platform::window_exists("auth_login"));
    // The refused start still left its redirect pending.
    EXPECT_EQ(***app.auth.pending_redirect.lock(), "tamberlyx://auth/callback");

    EXPECT_EQ(start_oidc_login(app.auth, "authorize", "x").error(),
              "Invalid auth URL: relative URL without a base");

    ASSERT_TRUE(
        start_oidc_login(app.auth, "http://127.0.0.1:8080/authorize", "tamberlyx://auth/callback"));
    auto held = fake::lock();
    const auto& window = fake::state().windows.at("auth_login");
    EXPECT_EQ(window.config.title, "Sign in to Tamberlyx");
    EXPECT_EQ(window.config.size.width, 500);
    EXPECT_EQ(window.config.size.height, 700);
    EXPECT_EQ(window.config.min_size.width, 400);
    EXPECT_EQ(window.config.min_size.height, 500);
    EXPECT_EQ(window.config.bridge, platform::Bridge::None);
    EXPECT_TRUE(window.focused);
}

TEST_F(SignIn, WindowStaysOnTrustedPages) {
    ASSERT_TRUE(start_oidc_login(app.auth, "https://id.tamberlyx.localhost/authorize",
                                 "tamberlyx://auth/callback"));
    auto filter = window_filter();
    EXPECT_TRUE(filter("https://tamberlyx.localhost/login"));
    EXPECT_FALSE(filter("https://example.org/"));
    EXPECT_FALSE(filter("tbx://pay"));
    EXPECT_TRUE(platform::window_exists("auth_login"));
}

TEST_F(SignIn, CallbackInTheWindowSendsOneEventAndClosesIt) {
    ASSERT_TRUE(
        start_oidc_login(app.auth, "http://127.0.0.1:8080/authorize", "tamberlyx://auth/callback"));
    auto filter = window_filter();
    EXPECT_FALSE(filter("tamberlyx://auth/callback?code=c1&state=s1"));
    EXPECT_FALSE(platform::window_exists("auth_login"));
    auto sent = callbacks();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "main");
    EXPECT_EQ(sent[0].payload["code"], "c1");
    EXPECT_EQ(sent[0].payload["state"], "s1");

    // The same callback again, in the window or in a tab: refused, nothing sent.
    EXPECT_FALSE(filter("tamberlyx://auth/callback?code=c1&state=s1"));
    EXPECT_FALSE(allow_tab_navigation(app.auth, "tamberlyx://auth/callback?code=c1&state=s1"));
    EXPECT_EQ(callbacks().size(), 1u);
}

TEST_F(SignIn, CallbackInATabIsTakenOnce) {
    ASSERT_TRUE(
        start_oidc_login(app.auth, "http://localhost/authorize", "tamberlyx://auth/callback"));
    EXPECT_FALSE(allow_tab_navigation(app.auth, "tamberlyx://auth/callback?error=access_denied"));
    EXPECT_FALSE(allow_tab_navigation(app.auth, "tamberlyx://auth/callback?error=access_denied"));
    EXPECT_EQ(callbacks().size(), 1u);
    EXPECT_FALSE(platform::window_exists("auth_login"));
}

TEST_F(SignIn, OtherRedirectClosesTheWindowWithoutAnEvent) {
    ASSERT_TRUE(start_oidc_login(app.auth, "http://localhost/authorize", "http://localhost/cb"));
    EXPECT_FALSE(window_filter()("http://localhost:9000/cb?code=1"));
    EXPECT_FALSE(platform::window_exists("auth_login"));
    EXPECT_TRUE(callbacks().empty());
}

TEST_F(SignIn, CancelForgetsThePendingSignIn) {
    ASSERT_TRUE(
        start_oidc_login(app.auth, "http://localhost/authorize", "tamberlyx://auth/callback"));
    ASSERT_TRUE(cancel_oidc_login(app.auth));
    EXPECT_FALSE(platform::window_exists("auth_login"));
    EXPECT_FALSE(allow_tab_navigation(app.auth, "tamberlyx://auth/callback?code=1"));
    EXPECT_TRUE(callbacks().empty());
}

}  // namespace
}  // namespace orlaya
