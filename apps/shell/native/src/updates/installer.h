#pragma once

// Replaces an installation folder with the contents of a verified package: unpacked beside it,
// then swapped in by renames, with the previous version kept until the swap has succeeded.

#include <filesystem>
#include <functional>
#include <system_error>

#include "orlaya/result.h"

namespace orlaya::updates {

// Every step that touches the file system, so tests can make any of them fail.
struct InstallSeams {
    std::function<void(const std::filesystem::path&, std::error_code&)> create_directory;
    std::function<Result<void>(const std::filesystem::path& package,
                               const std::filesystem::path& into)>
        unpack;
    std::function<void(const std::filesystem::path&, const std::filesystem::path&,
                       std::error_code&)>
        rename;
};

// Unpacks with /usr/bin/tar (gzip), never restoring owners.
InstallSeams default_install_seams();

// `install_dir` may not exist yet (a first installation). On failure the previous installation is
// in place again and nothing this call made is left beside it.
[[nodiscard]] Result<void> install_package(const std::filesystem::path& package,
                                           const std::filesystem::path& install_dir,
                                           const InstallSeams& seams);

}  // namespace orlaya::updates
