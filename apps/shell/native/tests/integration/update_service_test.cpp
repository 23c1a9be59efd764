// The update commands as the chrome calls them, against the development update service and with
// the key of the local deployment profile: the whole path from check to installed folder.

#include <httplib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>

#include "../unit/update_files.h"
#include "dev_service_process.h"
#include "orlaya/deployment.h"
#include "updates/updater.h"

namespace orlaya::updates {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::snapshot;
using testing::write_file;

// The development agent service, with the update feed's mode set through its test endpoint.
class DevService : public orlaya::testing::DevServiceProcess {
public:
    // Posts the mode as a JSON body to the service's test endpoint; a failed assertion here ends
    // only this helper, not the calling test, though gtest still records the failure.
    void set_mode(const std::string& mode) {
        httplib::Client client("127.0.0.1", port());
        auto answer =
            client.Post("/dev/updates", "{\"mode\":\"" + mode + "\"}", "application/json");
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200);
    }
};

// Plays the shell's part: a temporary folder whose install directory starts at version 0.1.23, a
// registry holding the update commands, and every event the updater emits, kept in order. `emit`
// takes the mutex to append, and the test takes the same lock before reading the events.
struct Shell {
    TempFolder folder{"orlaya-update"};
    fs::path install_dir = folder.path() / "installed";
    std::mutex mutex;
    std::vector<std::pair<std::string, Json>> events;
    CommandRegistry registry;

    // The registry is given a callback that builds the config on demand rather than a finished
    // config. The callback captures `this` and the port, so it reads `install_dir` and `events`
    // from this Shell.
    explicit Shell(int port) {
        write_file(install_dir / "VERSION", "0.1.23\n");
        auto registered =
            register_update_commands(registry, [this, port]() -> Result<UpdateConfig> {
                UpdateConfig config;
                // The profile's endpoint on the port the service was given.
                std::string endpoint = deployment::kUpdateEndpoint;
                // Swaps the profile's ":4610" for the service's port: port 38111 gives ":38111".
                // If ":4610" were absent, `find` would return npos and `replace` would throw
                // std::out_of_range.
                endpoint.replace(endpoint.find(":4610"), 5, ":" + std::to_string(port));
                config.endpoint_template = endpoint;
                config.public_key = deployment::kUpdatePublicKey;
                // Matches the VERSION file written above, so the feed's 0.1.24 in "newer" mode
                // counts as an update.
                config.current_version = "0.1.23";
                config.install_dir = install_dir;
                // Events are appended in the order they are emitted; the test checks the first and
                // the last.
                config.emit = [this](std::string_view event, const Json& payload) -> Result<void> {
                    std::lock_guard lock(mutex);
                    events.emplace_back(event, payload);
                    return {};
                };
                return config;
            });
        EXPECT_TRUE(registered);
    }

    // Looks up the command, extracts its arguments from an empty object and invokes it as if the
    // "main" window called. `spec` and `args` are dereferenced unchecked, so the name must be
    // registered and the extraction must succeed.
    Result<Json> call(const char* name) {
        const CommandSpec* spec = registry.find(name);
        auto args = extract_args(*spec, Json::object());
        return invoke_guarded(*spec, CallContext{"main"}, *args);
    }
};

TEST(UpdateService, CommandsCheckDownloadVerifyAndInstallFromTheDevelopmentService) {
    DevService service;
    ASSERT_GT(service.port(), 0);
    Shell shell(service.port());

    // In the service's starting mode nothing is offered, and all four keys are still present, set
    // to null.
    auto none = shell.call("update_check");
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(none->dump(), R"({"available":false,"version":null,"notes":null,"date":null})");

    service.set_mode("bad-signature");
    // Taken before the two refused installs, so each can be shown to leave the whole folder,
    // install directory included, exactly as it was.
    auto before = snapshot(shell.folder.path());
    auto refused = shell.call("update_download_install");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("signature"), std::string::npos) << refused.error();
    EXPECT_EQ(snapshot(shell.folder.path()), before);

    service.set_mode("missing-package");
    auto missing = shell.call("update_download_install");
    ASSERT_FALSE(missing);
    // A package the service does not have surfaces as an error that carries the HTTP status 404.
    EXPECT_NE(missing.error().find("404"), std::string::npos) << missing.error();
    EXPECT_EQ(snapshot(shell.folder.path()), before);

    service.set_mode("newer");
    auto offered = shell.call("update_check");
    ASSERT_TRUE(offered) << offered.error();
    EXPECT_EQ((*offered)["available"], true);
    EXPECT_EQ((*offered)["version"], "0.1.24");
    EXPECT_EQ((*offered)["notes"], "Development release 0.1.24.");
    EXPECT_TRUE((*offered)["date"].is_string());

    // The install succeeds only now: VERSION holds the new version and the browser binary carries
    // the owner's execute bit.
    auto installed = shell.call("update_download_install");
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(installed->dump(), R"({"installed":true,"version":"0.1.24"})");
    EXPECT_EQ(read_file(shell.install_dir / "VERSION"), "0.1.24\n");
    // Masks the permissions down to owner_exec, so the comparison holds whatever the other bits
    // are.
    EXPECT_EQ(
        fs::status(shell.install_dir / "orlaya-browser").permissions() & fs::perms::owner_exec,
        fs::perms::owner_exec);
    // The lock stays held to the end of the test, so reading `events` cannot race with an
    // emission.
    std::lock_guard lock(shell.mutex);
    ASSERT_GE(shell.events.size(), 2u);
    // Progress is reported first, and the final event names the installed version.
    EXPECT_EQ(shell.events.front().first, "update://progress");
    EXPECT_EQ(shell.events.back(),
              (std::pair<std::string, Json>{"update://installed", {{"version", "0.1.24"}}}));
}

}  // namespace
}  // namespace orlaya::updates
