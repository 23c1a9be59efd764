/*
 * Builds this release's per-user command-line tool folder from a given HOME value or from the HOME
 * variable; a missing or relative HOME gives none.
 */
#include "cli/managed_cli_root.h"

#include <cstdlib>
#include <string>

namespace orlaya {

std::optional<std::filesystem::path> managed_cli_root(const char* home) {
    if (home == nullptr || home[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(std::string(home) + "/.local/share/Tamberlyx/cli/" + kCliVersion);
}

std::optional<std::filesystem::path> managed_cli_root() {
    return managed_cli_root(std::getenv("HOME"));
}

}  // namespace orlaya
