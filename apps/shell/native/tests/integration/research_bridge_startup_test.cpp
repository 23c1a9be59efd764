// The research bridge as the real application brings it up and takes it down: the binary is
// started under the test's private session bus with private folders, asked about over its
// descriptor, and ended the way a user ends it (the application's quit action).

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "browser_process.h"
#include "research_bridge_client.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace client = orlaya::research::testing;
using orlaya::testing::activate_action;
using orlaya::testing::Browser;
using orlaya::testing::describe_status;
using orlaya::testing::LaunchFolder;
using orlaya::testing::read_file;
using orlaya::testing::wait_until;

// Bound for the binary to either exit on a start-up failure or print its listening line; every
// launch in this file waits against it.
constexpr auto kStartWait = 60s;
// Bound for the application to exit after the quit action has been activated.
constexpr auto kExitWait = 30s;
// Printed to stderr, followed by the endpoint, once the bridge listens; its absence shows the
// bridge never came up.
const std::string kLogPrefix = "Orlaya native research bridge listening on ";
// What the application ends with when it cannot start.
constexpr int kFatalStatus = 101;
// Exit status expected when the command line cannot be read, as checked in the usage test below.
constexpr int kUsageStatus = 2;

// A port something else already listens on.
struct BusyPort {
    // Opened in the member initialiser so the constructor can bind it; SOCK_CLOEXEC keeps the
    // browser launched later from inheriting the listening socket.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    uint16_t port = 0;
    // Binds port 0 on the loopback interface so the kernel picks a free port, listens so the port
    // is really held, then reads the chosen port back; any failing step leaves port at 0, which
    // the test asserts against.
    BusyPort() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // In and out argument for getsockname, which may shrink it to the size it wrote.
        socklen_t length = sizeof(address);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            ::listen(fd, 1) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
    }
    // Frees the port only when the test ends, after every case has run.
    ~BusyPort() { ::close(fd); }
};

// Each case must end the application with kFatalStatus, print the reason as one stderr line, never
// print the listening line and leave no descriptor behind.
TEST(ResearchBridgeStartUp, BridgeThatCannotStartEndsTheApplication) {
    // Lives across the whole loop so the third case's port stays taken while that browser tries to
    // bind it.
    BusyPort busy;
    ASSERT_NE(busy.port, 0);
    // A non-numeric port, one above the 16-bit range, and one already in use.
    const struct {
        std::string port;
        std::string reason;
    } cases[] = {
        {"abc", "invalid_research_bridge_port"},
        {"70000", "invalid_research_bridge_port"},
        {std::to_string(busy.port),
         "research_bridge_bind_failed: Address already in use (os error 98)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("port " + c.port);
        // A fresh folder per case, so a descriptor left by one case cannot satisfy or spoil the
        // next case's check.
        LaunchFolder folder;
        fs::path descriptor = folder.path / "bridge.json";
        Browser browser(folder.path / "stderr",
                        {{"ORLAYA_RESEARCH_BRIDGE_PORT", c.port},
                         {"ORLAYA_RESEARCH_BRIDGE_FILE", descriptor.string()},
                         {"XDG_RUNTIME_DIR", folder.runtime.string()}});
        ASSERT_GT(browser.pid(), 0);
        // Empty if the process was still running when the wait ran out.
        auto status = browser.wait_for_exit(kStartWait);
        ASSERT_TRUE(status.has_value()) << "still running:\n" << browser.errors();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == kFatalStatus)
            << describe_status(*status);
        std::string errors = browser.errors();
        // The trailing newline makes the reason match a whole line, not just a prefix of a longer
        // one.
        EXPECT_NE(errors.find("error while running Orlaya Browser: " + c.reason + "\n"),
                  std::string::npos)
            << errors;
        EXPECT_EQ(errors.find(kLogPrefix), std::string::npos) << errors;
        EXPECT_FALSE(fs::exists(descriptor));
    }
}

// A command line the application cannot read ends it at once with the usage status, before
// anything else starts.
TEST(ResearchBridgeStartUp, UnreadableCommandLineEndsWithTheUsageStatus) {
    LaunchFolder folder;
    fs::path descriptor = folder.path / "bridge.json";
    Browser browser(folder.path / "stderr",
                    {{"ORLAYA_RESEARCH_BRIDGE_FILE", descriptor.string()},
                     {"XDG_RUNTIME_DIR", folder.runtime.string()}},
                    {"--dev-server=ftp://127.0.0.1/"});
    // A positive pid shows the launch itself succeeded before the exit status is judged.
    ASSERT_GT(browser.pid(), 0);
    auto status = browser.wait_for_exit(kStartWait);
    ASSERT_TRUE(status.has_value()) << "still running:\n" << browser.errors();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == kUsageStatus)
        << describe_status(*status);
    // Compared whole, so nothing else may reach stderr first, not even the listening line.
    EXPECT_EQ(browser.errors(),
              "--dev-server needs an http or https address, got ftp://127.0.0.1/\n");
    EXPECT_FALSE(fs::exists(descriptor));
}

// Minimal request with no body, so no Content-Length is needed; the token decides between 200 and
// 401.
std::string health_request(const std::string& token) {
    return "GET /v1/health HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\n\r\n";
}

TEST(ResearchBridgeStartUp, RunningApplicationServesWhatItsDescriptorSaysAndCleansUpAtExit) {
    // A token the bridge never issued; in the takeover case it also becomes the rewritten
    // descriptor's token.
    const std::string other_token(64, 'f');
    const struct {
        const char* name;
        bool default_place;         // no ORLAYA_RESEARCH_BRIDGE_FILE
        bool rewritten_by_another;  // another instance wrote its own descriptor meanwhile
    } cases[] = {
        {"named file, untouched", false, false},
        {"default place, untouched", true, false},
        {"named file, taken over by another instance", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchFolder folder;
        // The default place sits in the runtime folder handed over as XDG_RUNTIME_DIR; the named
        // place is a subfolder of the launch folder.
        fs::path descriptor = c.default_place ? folder.runtime / "tamberlyx-orlaya-research.json"
                                              : folder.path / "agents" / "bridge.json";
        // Left empty in the default case, so the variable is left out of the environment, as the
        // case table's comment says.
        std::optional<std::string> named;
        if (!c.default_place) {
            named = descriptor.string();
        }
        Browser browser(folder.path / "stderr", {{"ORLAYA_RESEARCH_BRIDGE_PORT", std::nullopt},
                                                 {"ORLAYA_RESEARCH_BRIDGE_FILE", named},
                                                 {"XDG_RUNTIME_DIR", folder.runtime.string()}});
        ASSERT_GT(browser.pid(), 0);
        // The descriptor is read only after the listening line appears.
        ASSERT_TRUE(wait_until(kStartWait, [&] {
            return browser.errors().find(kLogPrefix) != std::string::npos;
        })) << browser.errors();

        // The start-up line names the endpoint the descriptor gives, on a line of its own.
        auto file = nlohmann::json::parse(read_file(descriptor), nullptr, false);
        // Parsing with exceptions off gives a discarded value on bad input, which is not an
        // object, so this fails with the file's text instead of throwing.
        ASSERT_TRUE(file.is_object()) << read_file(descriptor);
        // Missing members become empty strings, so the checks below fail rather than throw.
        const std::string endpoint = file.value("endpoint", "");
        const std::string token = file.value("token", "");
        // The leading newline lets the match start at the very first line of stderr; the trailing
        // one keeps the endpoint from being a prefix of a longer one.
        EXPECT_NE(("\n" + browser.errors()).find("\n" + kLogPrefix + endpoint + "\n"),
                  std::string::npos)
            << browser.errors();
        EXPECT_EQ(file["pid"], browser.pid());
        // Masks off the special bits and expects exactly owner read and write, i.e. mode 0600.
        EXPECT_EQ(fs::status(descriptor).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        ASSERT_TRUE(endpoint.starts_with("http://127.0.0.1:")) << endpoint;
        auto port = static_cast<uint16_t>(std::stoi(endpoint.substr(endpoint.rfind(':') + 1)));

        // The bridge answers the descriptor's token and no other; research through it keeps to
        // public addresses.
        auto health = client::split_response(client::exchange(port, health_request(token)));
        EXPECT_EQ(health.status_line, "HTTP/1.1 200 OK");
        EXPECT_EQ(
            health.body,
            R"({"bind":"loopback","engine":"native-webview","service":"orlaya-native-research","status":"ok","version":1})");
        auto stranger = client::split_response(client::exchange(port, health_request(other_token)));
        EXPECT_EQ(stranger.status_line, "HTTP/1.1 401 Unauthorized");
        // A loopback URL with the right token must still be refused by the application's
        // public-address rule, as 502 with a JSON error.
        std::string body = R"({"url":"http://localhost:1/"})";
        auto research = client::split_response(client::exchange(
            port, "POST /v1/research/page HTTP/1.1\r\nAuthorization: Bearer " + token +
                      "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
        EXPECT_EQ(research.status_line, "HTTP/1.1 502 Bad Gateway");
        EXPECT_EQ(research.body, R"({"error":"research_url_must_be_public_http_or_https"})");

        // Stays empty unless the descriptor is taken over.
        std::string replacement;
        if (c.rewritten_by_another) {
            // Stands in for another instance: a token and pid that are not this process's, written
            // with truncation so the file holds exactly replacement.
            file["token"] = other_token;
            file["pid"] = browser.pid() + 1;
            replacement = file.dump(2) + "\n";
            std::ofstream(descriptor, std::ios::binary | std::ios::trunc) << replacement;
        }

        // An empty answer is expected from activating the application's quit action.
        ASSERT_EQ(activate_action("quit"), "");
        auto status = browser.wait_for_exit(kExitWait);
        ASSERT_TRUE(status.has_value()) << "did not end after quitting:\n" << browser.errors();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << describe_status(*status) << "\n"
            << browser.errors();
        // At exit the application removes only a descriptor that is still its own; a rewritten one
        // must survive byte for byte.
        if (c.rewritten_by_another) {
            EXPECT_EQ(read_file(descriptor), replacement);
        } else {
            EXPECT_FALSE(fs::exists(descriptor));
        }
    }
}

}  // namespace
