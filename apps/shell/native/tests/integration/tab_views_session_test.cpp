// The tab views' one network session: a cookie one tab view receives is sent by another, it is
// kept in the application's data folder, and a later run of the application still sends it.
// The second case runs in a process of its own after the first (ctest orders them).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform.h"
#include "tab_views_harness.h"

namespace orlaya {
namespace {

using harness::PageServer;
using harness::Scenario;

constexpr const char* kCookieName = "orlaya_jar";

void add_pages(httplib::Server& server, const std::string&) {
    server.Get("/set-cookie", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Set-Cookie", std::string(kCookieName) + "=" + req.get_param_value("v") +
                                         "; Max-Age=86400; Path=/; SameSite=Lax");
        res.set_content("<body>set</body>", "text/html");
    });
    server.Get("/cookie-check", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<body>check</body>", "text/html");
    });
}

// Where the first run leaves the value the second run must see sent.
std::filesystem::path expected_value_file() {
    auto home = platform::home_dir();
    return home ? *home / "tab-views-expected-cookie" : std::filesystem::path();
}

// The cookie header sent with the last request for the check page.
std::string sent_with_check(PageServer& pages) {
    std::string cookie = "(no request)";
    for (const auto& r : pages.requests()) {
        if (r.path == "/cookie-check") {
            cookie = r.cookie;
        }
    }
    return cookie;
}

std::string fresh_value() {
    std::random_device device;
    return std::to_string(device()) + std::to_string(device());
}

TEST(TabViews, TabViewsShareOnePersistentCookieJarInTheDataFolder) {
    std::error_code error;
    std::filesystem::remove(expected_value_file(), error);
    PageServer pages(add_pages);
    const std::string value = fresh_value();
    harness::run_scenario(pages.base(), [&](Scenario& s) {
        s.open_tab("setter", s.base() + "/set-cookie?v=" + value, false);
        s.open_tab("reader", s.base() + "/cookie-check");
        std::string sent = sent_with_check(pages);
        s.check(sent == std::string(kCookieName) + "=" + value,
                "the other tab view sends the cookie, sent: " + sent);

        auto data = platform::app_data_dir();
        s.check(data.has_value(), "data folder known");
        if (data) {
            std::error_code error;
            auto jar = *data / "web" / "cookies.sqlite";
            s.check(std::filesystem::is_regular_file(jar, error),
                    "cookies kept in " + jar.string());
            auto folder = std::filesystem::status(*data / "web", error).permissions();
            s.check((folder & (std::filesystem::perms::group_all |
                               std::filesystem::perms::others_all)) == std::filesystem::perms::none,
                    "the web data folder is private");
        }
    });
    if (!HasFailure()) {
        std::ofstream(expected_value_file()) << value;
    }
}

TEST(TabViews, CookiesSurviveARestart) {
    std::string value;
    std::ifstream(expected_value_file()) >> value;
    ASSERT_FALSE(value.empty()) << "the cookie jar case leaves its value in "
                                << expected_value_file();
    PageServer pages(add_pages);
    harness::run_scenario(pages.base(), [&](Scenario& s) {
        s.open_tab("reader", s.base() + "/cookie-check");
        std::string sent = sent_with_check(pages);
        s.check(sent == std::string(kCookieName) + "=" + value,
                "a new run sends the cookie, sent: " + sent);
    });
}

}  // namespace
}  // namespace orlaya
