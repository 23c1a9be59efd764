/*
 * Installs the bundled command-line tool and reports on it. Installation checks the archive's and
 * the runtime's SHA-256 against the expected digests, then builds a staging folder: it unpacks the
 * archive with tar, copies the runtime and writes a small shell wrapper for each command name. It
 * then checks the staged tool's version and swaps the staging folder into the managed root,
 * keeping a backup until the swap succeeds. The status searches the managed root and then PATH for
 * a runnable tool and asks it for its version. Everything outside the process is read through
 * CliInstallSetup, which default_cli_setup fills from the running shell.
 */
#include "cli/bundled_cli.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bundled_cli_digests.h"
#include "orlaya/fd_io.h"
#include "orlaya/hex.h"
#include "orlaya/os_error.h"
#include "orlaya/search_path.h"
#include "orlaya/text.h"
#include "orlaya/unique_fd.h"
#include "orlaya/utf8.h"
#include "platform.h"

extern char** environ;

namespace orlaya {
namespace {

namespace fs = std::filesystem;

// Files are hashed in 64 KiB reads, so memory use does not grow with the archive's size.
constexpr size_t kHashBlock = 64 * 1024;
constexpr const char* kRuntimeRelative = "cli-runtime/node";
constexpr const char* kCommandNames[] = {"tamberlyx", "tbx", "tamberlyx-chat"};
// The wrapper finds its own folder through cd and pwd, so it works from any working directory and
// through a relative $0. It then runs the private node on the package entry and passes every
// argument on. CDPATH is emptied so cd prints nothing extra into base.
constexpr const char* kWrapper =
    "#!/bin/sh\n"
    "base=$(CDPATH= cd -- \"$(dirname -- \"$0\")\" && pwd) || exit 1\n"
    "exec \"$base/node\" \"$base/node_modules/tamberlyx-cli/public-dist/index.mjs\" \"$@\"\n";

// Strips the prefix as many times as it repeats, so "vv2.1.4" with prefix "v" becomes "2.1.4".
std::string strip_leading(std::string text, std::string_view prefix) {
    while (text.starts_with(prefix)) {
        text.erase(0, prefix.size());
    }
    return text;
}

struct Run {
    int status;  // exit status, or -1 when killed by a signal
    std::string output;
};

// Runs `program` with one argument and collects its standard output; standard input and error
// go nowhere. A program that cannot be started fails with the system's text.
Result<Run> run_capture(const fs::path& program, const char* argument) {
    auto output_pipe = make_pipe();
    if (!output_pipe) {
        return fail(output_pipe.error());
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so a program that reads input gets end-of-file instead of
    // waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output_pipe->write_end.get(), 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string path = program.string();
    std::string arg = argument;
    char* argv[] = {path.data(), arg.data(), nullptr};
    pid_t child = -1;
    int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // Only the child may hold the write end now, so the read below ends when the child does.
    output_pipe->write_end.reset();
    if (spawned != 0) {
        return fail(os_error_message(spawned));
    }
    auto output = read_all(output_pipe->read_end.get());
    output_pipe->read_end.reset();
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The read result is checked only after the child is reaped, so a failed read never leaves a
    // zombie behind.
    if (!output) {
        return fail(output.error());
    }
    return Run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::move(*output)};
}

bool is_verified(const fs::path& archive, const CliInstallSetup& setup) {
    auto digest = file_sha256(archive);
    // Case is ignored, so an upper-case expected digest still matches the lower-case hex from
    // file_sha256. A file that cannot be read counts as unverified.
    return digest && equal_ignoring_ascii_case(*digest, setup.archive_digest);
}

Result<void> write_wrapper(const fs::path& file) {
    UniqueFd wrapper(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!wrapper) {
        return fail(os_error_message(errno));
    }
    if (auto written = write_all(wrapper.get(), kWrapper); !written) {
        return written;
    }
    // The close result is returned, so a failure on close counts as a failed write.
    return wrapper.close();
}

Result<void> set_private_mode(const fs::path& file) {
    if (chmod(file.c_str(), 0700) != 0) {
        return fail(os_error_message(errno));
    }
    return {};
}

// Everything after the staging folder exists; the caller removes the staging folder whatever
// happens here.
Result<std::string> fill_and_swap(const CliInstallSetup& setup, const fs::path& archive,
                                  const fs::path& runtime, const fs::path& root,
                                  const fs::path& staging, const fs::path& backup) {
    std::error_code error;
    fs::path modules = staging / "node_modules";
    // The archive's top folder "package" is unpacked here and renamed below to tamberlyx-cli, the
    // path the wrapper runs.
    if (mkdir(modules.c_str(), 0777) != 0) {
        return fail(os_error_message(errno));
    }
    std::string tar = setup.tar.string();
    std::vector<std::string> words{tar, "-xzf", archive.string(), "-C", modules.string()};
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t child = -1;
    if (int spawned = posix_spawn(&child, tar.c_str(), nullptr, nullptr, argv.data(), environ);
        spawned != 0) {
        return fail(os_error_message(spawned));
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A tar killed by a signal and a tar with a non-zero exit both count as failures.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return fail("Verified CLI archive could not be extracted.");
    }
    fs::rename(modules / "package", modules / "tamberlyx-cli", error);
    if (error) {
        return fail(os_error_message(error));
    }
    fs::copy_file(runtime, staging / "node", fs::copy_options::overwrite_existing, error);
    if (error) {
        return fail(os_error_message(error));
    }
    if (auto mode = set_private_mode(staging / "node"); !mode) {
        return fail(mode.error());
    }
    for (const char* name : kCommandNames) {
        if (auto written = write_wrapper(staging / name); !written) {
            return fail(written.error());
        }
        if (auto mode = set_private_mode(staging / name); !mode) {
            return fail(mode.error());
        }
    }
    // Running the staged wrapper tests the wrapper, the runtime and the package together before
    // the old installation is touched. For example, the output "v2.1.4\n" is trimmed and stripped
    // to "2.1.4", which must equal kCliVersion.
    auto check = run_capture(staging / "tamberlyx", "--version");
    if (!check) {
        return fail(check.error());
    }
    if (check->status != 0 || strip_leading(std::string(trim(check->output)), "v") != kCliVersion) {
        return fail("The installed CLI version could not be verified.");
    }

    // An error from exists counts as no previous installation. If moving staging into place fails,
    // the backup is renamed back, so root is left as it was.
    bool had_previous = fs::exists(root, error);
    if (had_previous) {
        setup.rename(root, backup, error);
        if (error) {
            return fail(os_error_message(error));
        }
    }
    setup.rename(staging, root, error);
    if (error) {
        std::error_code ignored;
        if (fs::exists(backup, ignored)) {
            setup.rename(backup, root, ignored);
        }
        return fail(os_error_message(error));
    }
    std::error_code ignored;
    // The backup is removed only after the new root is in place; a failure to remove it is
    // ignored.
    fs::remove_all(backup, ignored);
    return std::string(
        "Installed verified CLI 2.1.4 with its private Node runtime. No separate "
        "Node/npm installation is needed.");
}

Result<std::string> install_proper(const CliInstallSetup& setup, const fs::path& resources,
                                   const fs::path& archive, const fs::path& root) {
    fs::path runtime = resources / kRuntimeRelative;
    bool verified = is_verified(archive, setup);
    auto runtime_digest = file_sha256(runtime);
    // A runtime read error is reported only when the archive matched. Otherwise the || below
    // short-circuits before the dereference and reports a mismatch. The runtime digest is compared
    // case-sensitively, unlike the archive's.
    if (verified && !runtime_digest) {
        return fail(runtime_digest.error());
    }
    if (!verified || *runtime_digest != setup.runtime_digest) {
        return fail("Bundled CLI or Node runtime checksum mismatch.");
    }
    fs::path parent = root.parent_path();
    // Staging and backup are made beside root in its parent, so root needs both a parent and a
    // file name.
    if (parent.empty() || !root.has_filename()) {
        return fail("Invalid private CLI folder.");
    }
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) {
        return fail(os_error_message(error));
    }
    std::string stamp = std::to_string(setup.clock());
    // The process id and clock stamp keep names apart between installs, e.g. pid 4242 and stamp
    // 123 give ".orlaya-install-4242-123". The backup uses the stamp alone.
    fs::path staging = parent / (".orlaya-install-" + std::to_string(getpid()) + "-" + stamp);
    fs::path backup = parent / (".orlaya-previous-" + stamp);
    // mkdir fails if the name already exists, so a leftover staging folder is never filled again.
    if (mkdir(staging.c_str(), 0700) != 0) {
        return fail(os_error_message(errno));
    }
    auto result = fill_and_swap(setup, archive, runtime, root, staging, backup);
    std::error_code ignored;
    // Staging is removed on every outcome; after a successful swap it no longer exists because it
    // was renamed to root.
    if (fs::exists(staging, ignored)) {
        fs::remove_all(staging, ignored);
    }
    return result;
}

}  // namespace

// A missing resource folder is recorded rather than failing, so the status can still use
// fallback_dir. Only install_bundled_cli reports resource_error.
CliInstallSetup default_cli_setup() {
    CliInstallSetup setup;
    if (auto resources = platform::resource_dir()) {
        setup.resource_dir = *resources;
    } else {
        setup.resource_error = resources.error();
    }
    setup.fallback_dir = kBundledCliSourceResources;
    setup.archive_digest = kBundledCliArchiveDigest;
    setup.runtime_digest = kBundledCliRuntimeDigest;
    setup.managed_root = managed_cli_root();
    if (const char* path = std::getenv("PATH")) {
        setup.path_variable = path;
    }
    setup.clock = [] {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
    };
    setup.rename = [](const fs::path& from, const fs::path& to, std::error_code& error) {
        fs::rename(from, to, error);
    };
    return setup;
}

Json to_json(const BundledCliStatus& status) {
    Json json;
    json["version"] = kCliVersion;
    json["available"] = status.available;
    json["installed"] = status.installed;
    json["verified"] = status.verified;
    json["installedVersion"] =
        status.installed_version ? Json(*status.installed_version) : Json(nullptr);
    json["path"] = status.path ? Json(*status.path) : Json(nullptr);
    json["current"] = status.current;
    return json;
}

// The file is read until read_some returns zero bytes, and any read error ends the hash with that
// error.
Result<std::string> file_sha256(const fs::path& file) {
    UniqueFd input(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input) {
        return fail(os_error_message(errno));
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return fail("SHA-256 is not available");
    }
    std::vector<char> block(kHashBlock);
    while (true) {
        auto count = read_some(input.get(), block);
        if (!count) {
            return fail(count.error());
        }
        if (*count == 0) {
            break;
        }
        EVP_DigestUpdate(context.get(), block.data(), *count);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    // SHA-256 gives 32 bytes, which become 64 hex digits.
    return hex_encode(std::span<const unsigned char>(digest, length));
}

std::optional<fs::path> locate_cli_archive(const CliInstallSetup& setup) {
    std::vector<fs::path> candidates;
    if (setup.resource_dir) {
        const fs::path& r = *setup.resource_dir;
        // The candidates are tried in order and the first that exists wins. The source tree's
        // fallback folder is always tried last.
        candidates = {r / "_up_" / "_up_" / "_up_" / "resources" / kCliArchiveName,
                      r / "_up_" / "resources" / kCliArchiveName, r / "resources" / kCliArchiveName,
                      r / kCliArchiveName};
    }
    candidates.push_back(setup.fallback_dir / kCliArchiveName);
    for (const auto& candidate : candidates) {
        std::error_code error;
        // An error while checking counts as not existing, and the next candidate is tried.
        if (fs::exists(candidate, error)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// The managed root is searched before the PATH folders, in PATH order. The first regular file that
// exits with status 0 and gives a non-empty version is taken. For example, "Tamberlyx CLI
// v2.1.4\n" becomes "2.1.4".
BundledCliStatus bundled_cli_status(const CliInstallSetup& setup) {
    BundledCliStatus status;
    if (auto archive = locate_cli_archive(setup)) {
        status.available = true;
        status.verified = is_verified(*archive, setup);
    }
    std::vector<fs::path> candidates;
    if (setup.managed_root) {
        candidates.push_back(*setup.managed_root / "tamberlyx");
    }
    if (setup.path_variable) {
        for (const auto& folder : split_search_path(*setup.path_variable)) {
            candidates.push_back(fs::path(folder) / "tamberlyx");
        }
    }
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (!fs::is_regular_file(candidate, error)) {
            continue;
        }
        auto run = run_capture(candidate, "--version");
        if (!run || run->status != 0) {
            continue;
        }
        std::string text = utf8_decode_lossy(run->output);
        std::string version =
            strip_leading(strip_leading(std::string(trim(text)), "Tamberlyx CLI "), "v");
        if (version.empty()) {
            continue;
        }
        status.installed = true;
        status.path = candidate.string();
        status.installed_version = version;
        break;
    }
    // An empty optional never equals the version, so current is false when no tool was found.
    status.current = status.installed_version == kCliVersion;
    return status;
}

// The checks run in this order: archive found, archive digest, resource folder, managed root.
// install_proper then hashes the archive again together with the runtime.
Result<std::string> install_bundled_cli(const CliInstallSetup& setup) {
    auto archive = locate_cli_archive(setup);
    if (!archive) {
        return fail("Bundled Tamberlyx CLI package is missing.");
    }
    if (!is_verified(*archive, setup)) {
        return fail("Bundled Tamberlyx CLI checksum verification failed.");
    }
    if (!setup.resource_dir) {
        return fail(setup.resource_error);
    }
    if (!setup.managed_root) {
        return fail("Cannot locate your private application folder.");
    }
    return install_proper(setup, *setup.resource_dir, *archive, *setup.managed_root);
}

Result<void> register_bundled_cli_commands(CommandRegistry& registry) {
    auto status = registry.add({
        .name = "bundled_cli_status",
        .mode = Mode::Sync,
        .args = {},
        .handler = [](const CallContext&, const Args&) -> Result<Json> {
            // A fresh default setup on each call reflects the current PATH and files. The version
            // probes run right here, since the mode is Sync.
            return to_json(bundled_cli_status(default_cli_setup()));
        },
    });
    if (!status) {
        // Registration stops at the first command that cannot be added.
        return status;
    }
    // Unpacking and the version check take seconds, so the installation gets a blocking thread.
    return registry.add({
        .name = "install_bundled_cli",
        .mode = Mode::Blocking,
        .args = {},
        .handler = [](const CallContext&, const Args&) -> Result<Json> {
            auto installed = install_bundled_cli(default_cli_setup());
            if (!installed) {
                return fail(installed.error());
            }
            return Json(*installed);
        },
    });
}

}  // namespace orlaya
