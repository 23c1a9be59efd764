/*
 * Installs an update by unpacking a package into a per-process staging folder beside the
 * installation and swapping it in with two renames. The old folder is moved aside first and moved
 * back if the second rename fails. Every file-system step goes through InstallSeams so that each
 * step can be replaced. default_install_seams supplies the real directory creation, the tar
 * unpacker and rename.
 */
#include "updates/installer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "orlaya/os_error.h"

extern char** environ;

namespace orlaya::updates {
namespace fs = std::filesystem;
namespace {

// Runs tar without a shell, with its standard streams on /dev/null, and succeeds only when tar
// exits normally with status 0.
Result<void> unpack_with_tar(const fs::path& package, const fs::path& into) {
    std::string tar = "/usr/bin/tar";
    std::vector<std::string> words = {tar,  "-xzf",        package.string(),
                                      "-C", into.string(), "--no-same-owner"};
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // posix_spawn reports failure through its return value, not errno, so that value is what goes
    // into the message.
    int spawned = posix_spawn(&child, tar.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return fail("Update package could not be unpacked: " + os_error_message(spawned));
    }
    int status = 0;
    // Retries waitpid when a signal interrupts it, so the child's exit status is read rather than
    // lost.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return fail(
            "Update package could not be unpacked: it is damaged or not a gzip tar archive");
    }
    return {};
}

// Names beside the installation that belong to this process, so two processes never share one.
fs::path sibling(const fs::path& install_dir, const char* role) {
    // For install_dir "/opt/app", pid 42 and role "staging", this gives "/opt/.app.staging-42".
    return install_dir.parent_path() /
           ("." + install_dir.filename().string() + "." + role + "-" + std::to_string(getpid()));
}

}  // namespace

InstallSeams default_install_seams() {
    return {[](const fs::path& dir, std::error_code& error) { fs::create_directory(dir, error); },
            unpack_with_tar,
            [](const fs::path& from, const fs::path& to, std::error_code& error) {
                fs::rename(from, to, error);
            }};
}

Result<void> install_package(const fs::path& package, const fs::path& install_dir,
                             const InstallSeams& seams) {
    // Refuses relative paths, the bare root, and paths with a trailing separator such as
    // "/opt/app/", whose empty filename would produce broken sibling names.
    if (!install_dir.is_absolute() || !install_dir.has_relative_path() ||
        install_dir.filename().empty()) {
        return fail("Update installation folder is not valid: " + install_dir.string());
    }
    fs::path staging = sibling(install_dir, "staging");
    fs::path previous = sibling(install_dir, "previous");
    std::error_code error;
    // Leftovers with the same names are cleared first; failures here are not checked, because
    // later calls write the same error code.
    fs::remove_all(staging, error);
    fs::remove_all(previous, error);
    fs::create_directories(install_dir.parent_path(), error);
    seams.create_directory(staging, error);
    if (error) {
        return fail("Update could not be installed: " + os_error_message(error));
    }
    auto discard_staging = [&] {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
    };
    if (auto unpacked = seams.unpack(package, staging); !unpacked) {
        discard_staging();
        return unpacked;
    }
    // An archive that unpacks to nothing would otherwise replace the installation with an empty
    // folder.
    if (fs::is_empty(staging, error)) {
        discard_staging();
        return fail("Update package could not be unpacked: it is empty");
    }
    bool had_previous = fs::exists(install_dir, error);
    if (had_previous) {
        seams.rename(install_dir, previous, error);
        if (error) {
            discard_staging();
            return fail("Update could not be installed: " + os_error_message(error));
        }
    }
    seams.rename(staging, install_dir, error);
    if (error) {
        std::string reason = os_error_message(error);
        if (had_previous) {
            std::error_code restore;
            // Puts the old version back so a failed swap leaves the installation as it was; if
            // even that rename fails, the message says where the old copy now lies.
            fs::rename(previous, install_dir, restore);
            if (restore) {
                discard_staging();
                return fail("Update could not be installed and the previous version is in " +
                            previous.string() + ": " + reason);
            }
        }
        discard_staging();
        return fail("Update could not be installed: " + reason);
    }
    // The new version is in place; an old copy that cannot be removed is only clutter.
    fs::remove_all(previous, error);
    return {};
}

}  // namespace orlaya::updates
