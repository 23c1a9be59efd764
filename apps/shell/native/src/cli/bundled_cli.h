#pragma once

// The ecosystem's command-line tool, shipped as a verified archive with a private JavaScript
// runtime among the resources, installed into a private versioned folder of the user.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "cli/managed_cli_root.h"
#include "commands/command_registry.h"

namespace orlaya {

inline constexpr const char* kCliArchiveName = "tamberlyx-cli-2.1.4.tgz";

// Everything the installer and the status read from outside, so tests can point it elsewhere.
struct CliInstallSetup {
    std::optional<std::filesystem::path> resource_dir;  // none: the shell cannot tell
    std::string resource_error;                         // why, when it cannot
    std::filesystem::path fallback_dir;                 // the source tree's resources
    std::string archive_digest;
    std::string runtime_digest;
    std::optional<std::filesystem::path> managed_root;
    std::optional<std::string> path_variable;  // PATH, searched by the status
    std::filesystem::path tar = "/usr/bin/tar";
    std::function<uint64_t()> clock;  // nanoseconds since the epoch
    std::function<void(const std::filesystem::path&, const std::filesystem::path&,
                       std::error_code&)>
        rename;
};

CliInstallSetup default_cli_setup();

struct BundledCliStatus {
    bool available = false;
    bool installed = false;
    bool verified = false;
    std::optional<std::string> installed_version;
    std::optional<std::string> path;
    bool current = false;
};

Json to_json(const BundledCliStatus& status);

// SHA-256 of a file as 64 lower-case hexadecimal digits; read errors as their text.
[[nodiscard]] Result<std::string> file_sha256(const std::filesystem::path& file);
std::optional<std::filesystem::path> locate_cli_archive(const CliInstallSetup& setup);

BundledCliStatus bundled_cli_status(const CliInstallSetup& setup);
// The command level: checks, then the installation proper (call it on a blocking thread).
[[nodiscard]] Result<std::string> install_bundled_cli(const CliInstallSetup& setup);

[[nodiscard]] Result<void> register_bundled_cli_commands(CommandRegistry& registry);

}  // namespace orlaya
