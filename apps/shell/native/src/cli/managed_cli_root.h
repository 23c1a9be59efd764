#pragma once

// Where this release's command-line tool lives for the user: the installer puts it there, and
// terminal sessions put that folder first on PATH.

#include <filesystem>
#include <optional>

namespace orlaya {

inline constexpr const char* kCliVersion = "2.1.4";

// HOME + "/.local/share/Tamberlyx/cli/2.1.4"; none when `home` is missing or not absolute.
std::optional<std::filesystem::path> managed_cli_root(const char* home);
// The same from the HOME variable.
std::optional<std::filesystem::path> managed_cli_root();

}  // namespace orlaya
