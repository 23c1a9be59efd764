// The research bridge as the real application brings it up and takes it down: the binary is
// started under the test's private session bus with private folders, asked about over its
// descriptor, and ended the way a user ends it (the application's quit action).

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "research_bridge_client.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace client = orlaya::research::testing;

constexpr auto kStartWait = 60s;
constexpr auto kExitWait = 30s;
const std::string kLogPrefix = "Orlaya native research bridge listening on ";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool wait_until(std::chrono::steady_clock::duration limit, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A folder of one launch's own, removed afterwards, with a private runtime folder inside: the
// default place of the descriptor and of what else the engine keeps per session.
struct TempFolder {
    fs::path path;
    fs::path runtime;
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "orlaya-startup-XXXXXX").string();
        path = mkdtemp(pattern.data());
        runtime = path / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

// The browser process of one launch, with its standard error in a file. Whatever happens to the
// test, the process does not outlive it.
class Browser {
public:
    // `overrides`: variables to set; a value of nullopt removes the variable.
    Browser(const fs::path& stderr_file,
            const std::map<std::string, std::optional<std::string>>& overrides)
        : stderr_file_(stderr_file) {
        std::vector<std::string> entries;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            std::string text = *entry;
            if (!overrides.contains(text.substr(0, text.find('=')))) {
                entries.push_back(text);
            }
        }
        for (const auto& [name, value] : overrides) {
            if (value) {
                entries.push_back(name + "=" + *value);
            }
        }
        std::vector<char*> envp;
        for (auto& entry : entries) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string program = ORLAYA_BROWSER_BINARY;
        char* argv[] = {program.data(), nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Browser() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    [[nodiscard]] std::string errors() const { return read_file(stderr_file_); }

    // The wait status once the process has ended, or nothing after `limit` (it is then killed).
    std::optional<int> wait_for_exit(std::chrono::steady_clock::duration limit) {
        bool ended = wait_until(limit, [&] {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
            }
            return status_.has_value();
        });
        if (!ended) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            status_ = status;
            return std::nullopt;
        }
        return status_;
    }

private:
    fs::path stderr_file_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// What a user's Ctrl+Q does, asked over the session bus the application registered on.
std::string quit_application() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        std::string message = error->message;
        g_error_free(error);
        return message;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "com.tamberlyx.OrlayaBrowser", "/com/tamberlyx/OrlayaBrowser",
        "org.freedesktop.Application", "ActivateAction",
        g_variant_new_parsed("('quit', @av [], @a{sv} {})"), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
        nullptr, &error);
    g_object_unref(bus);
    if (reply == nullptr) {
        std::string message = error->message;
        g_error_free(error);
        return message;
    }
    g_variant_unref(reply);
    return {};
}

// A port something else already listens on.
struct BusyPort {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    uint16_t port = 0;
    BusyPort() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            ::listen(fd, 1) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
    }
    ~BusyPort() { ::close(fd); }
};

std::string describe(int status) {
    if (WIFEXITED(status)) {
        return "exit status " + std::to_string(WEXITSTATUS(status));
    }
    return "signal " + std::to_string(WTERMSIG(status));
}

TEST(ResearchBridgeStartUp, BridgeThatCannotStartEndsTheApplication) {
    BusyPort busy;
    ASSERT_NE(busy.port, 0);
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
        TempFolder folder;
        fs::path descriptor = folder.path / "bridge.json";
        Browser browser(folder.path / "stderr",
                        {{"ORLAYA_RESEARCH_BRIDGE_PORT", c.port},
                         {"ORLAYA_RESEARCH_BRIDGE_FILE", descriptor.string()},
                         {"XDG_RUNTIME_DIR", folder.runtime.string()}});
        ASSERT_GT(browser.pid(), 0);
        auto status = browser.wait_for_exit(kStartWait);
        ASSERT_TRUE(status.has_value()) << "still running:\n" << browser.errors();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << describe(*status);
        std::string errors = browser.errors();
        EXPECT_NE(errors.find("error while running Orlaya Browser: " + c.reason + "\n"),
                  std::string::npos)
            << errors;
        EXPECT_EQ(errors.find(kLogPrefix), std::string::npos) << errors;
        EXPECT_FALSE(fs::exists(descriptor));
    }
}

std::string health_request(const std::string& token) {
    return "GET /v1/health HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\n\r\n";
}

TEST(ResearchBridgeStartUp, RunningApplicationServesWhatItsDescriptorSaysAndCleansUpAtExit) {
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
        TempFolder folder;
        fs::path descriptor = c.default_place ? folder.runtime / "tamberlyx-orlaya-research.json"
                                              : folder.path / "agents" / "bridge.json";
        std::optional<std::string> named;
        if (!c.default_place) {
            named = descriptor.string();
        }
        Browser browser(folder.path / "stderr", {{"ORLAYA_RESEARCH_BRIDGE_PORT", std::nullopt},
                                                 {"ORLAYA_RESEARCH_BRIDGE_FILE", named},
                                                 {"XDG_RUNTIME_DIR", folder.runtime.string()}});
        ASSERT_GT(browser.pid(), 0);
        ASSERT_TRUE(wait_until(kStartWait, [&] {
            return browser.errors().find(kLogPrefix) != std::string::npos;
        })) << browser.errors();

        // The start-up line names the endpoint the descriptor gives, on a line of its own.
        auto file = nlohmann::json::parse(read_file(descriptor), nullptr, false);
        ASSERT_TRUE(file.is_object()) << read_file(descriptor);
        const std::string endpoint = file.value("endpoint", "");
        const std::string token = file.value("token", "");
        EXPECT_NE(("\n" + browser.errors()).find("\n" + kLogPrefix + endpoint + "\n"),
                  std::string::npos)
            << browser.errors();
        EXPECT_EQ(file["pid"], browser.pid());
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
        std::string body = R"({"url":"http://localhost:1/"})";
        auto research = client::split_response(client::exchange(
            port, "POST /v1/research/page HTTP/1.1\r\nAuthorization: Bearer " + token +
                      "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
        EXPECT_EQ(research.status_line, "HTTP/1.1 502 Bad Gateway");
        EXPECT_EQ(research.body, R"({"error":"research_url_must_be_public_http_or_https"})");

        std::string replacement;
        if (c.rewritten_by_another) {
            file["token"] = other_token;
            file["pid"] = browser.pid() + 1;
            replacement = file.dump(2) + "\n";
            std::ofstream(descriptor, std::ios::binary | std::ios::trunc) << replacement;
        }

        ASSERT_EQ(quit_application(), "");
        auto status = browser.wait_for_exit(kExitWait);
        ASSERT_TRUE(status.has_value()) << "did not end after quitting:\n" << browser.errors();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe(*status) << "\n"
                                                                     << browser.errors();
        if (c.rewritten_by_another) {
            EXPECT_EQ(read_file(descriptor), replacement);
        } else {
            EXPECT_FALSE(fs::exists(descriptor));
        }
    }
}

}  // namespace
