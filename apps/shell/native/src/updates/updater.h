#pragma once

// The update facility the chrome reaches through commands: asks the update service, downloads
// the offered package with progress events, verifies it and installs it.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_registry.h"
#include "updates/installer.h"
#include "updates/release.h"

namespace orlaya::updates {

struct UpdateConfig {
    std::string endpoint_template;
    std::string public_key;  // Base64 of the two-line key file
    std::string current_version;
    std::string target = "linux";
    std::string platform_key = "linux-x86_64";
    std::filesystem::path install_dir;
    long connect_timeout_ms = 10'000;
    long check_timeout_ms = 30'000;
    // A download that moves less than one byte a second for this long is given up.
    long stall_timeout_ms = 30'000;
    size_t max_document_bytes = 1 << 20;
    size_t max_package_bytes = size_t{512} << 20;
    // Delivers an event to the main window.
    std::function<Result<void>(std::string_view event, const Json& payload)> emit;
    InstallSeams install = default_install_seams();
};

// From the deployment profile, the running version and the application data folder.
[[nodiscard]] Result<UpdateConfig> default_update_config(std::string current_version);

[[nodiscard]] Result<std::optional<Release>> check_for_update(const UpdateConfig& config);
// Answers the installed release, or none when there was nothing to install.
[[nodiscard]] Result<std::optional<Release>> download_and_install(const UpdateConfig& config);

// "update_check" → {"available","version","notes","date"};
// "update_download_install" → {"installed","version"}, with "update://progress" and
// "update://installed" events on the way.
[[nodiscard]] Result<void> register_update_commands(CommandRegistry& registry,
                                                    std::function<Result<UpdateConfig>()> config);
[[nodiscard]] Result<void> register_update_commands(CommandRegistry& registry,
                                                    std::string current_version);

}  // namespace orlaya::updates
