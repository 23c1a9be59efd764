#pragma once

// The real browser binary as a test launches it: a process of the test's own with private
// folders and its standard error in a file, asked things over the session bus it registered on,
// and never left running after the test.

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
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

#include "temp_folder.h"

extern char** environ;

namespace orlaya::testing {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls `done` until it holds; false when `limit` passed first.
inline bool wait_until(std::chrono::steady_clock::duration limit,
                       const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A folder of one launch's own, removed afterwards, with a private runtime folder inside: the
// default place of the descriptor and of what else the engine keeps per session.
struct LaunchFolder {
    TempFolder folder{"orlaya-launch"};
    fs::path path = folder.path();
    fs::path runtime = path / "runtime";
    LaunchFolder() {
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
    }
};

// The browser process of one launch, with its standard error in a file. Whatever happens to the
// test, the process does not outlive it.
class Browser {
public:
    // `overrides`: variables to set; a value of nullopt removes the variable.
    Browser(const fs::path& stderr_file,
            const std::map<std::string, std::optional<std::string>>& overrides,
            std::vector<std::string> args = {})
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
        std::vector<char*> argv{program.data()};
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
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

// Activates one of the application's own actions ("quit" is what Ctrl+Q does) over the session
// bus it registered on; answers the failure's text, or nothing.
inline std::string activate_action(const char* action) {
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
        g_variant_new("(s@av@a{sv})", action,
                      g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0),
                      g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    g_object_unref(bus);
    if (reply == nullptr) {
        std::string message = error->message;
        g_error_free(error);
        return message;
    }
    g_variant_unref(reply);
    return {};
}

inline std::string describe_status(int status) {
    if (WIFEXITED(status)) {
        return "exit status " + std::to_string(WEXITSTATUS(status));
    }
    return "signal " + std::to_string(WTERMSIG(status));
}

}  // namespace orlaya::testing
