#pragma once

// The ecosystem's command-line tool, shipped as a verified archive with a private JavaScript
// runtime among the resources, installed into a private versioned folder of the user.

#include <filesystem>
#include <optional>

namespace orlaya {

inline constexpr const char* kCliVersion = "2.1.4";

// HOME + "/.local/share/Tamberlyx/cli/2.1.4"; none when `home` is missing or not absolute.
std::optional<std::filesystem::path> managed_cli_root(const char* home);
// The same from the HOME variable.
std::optional<std::filesystem::path> managed_cli_root();

}  // namespace orlaya
