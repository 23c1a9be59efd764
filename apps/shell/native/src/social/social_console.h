#pragma once

// The social console: a small second window showing the packaged console page, at most one.

#include <string>

#include "commands/command_registry.h"

namespace orlaya::social {

inline constexpr const char* kConsolePage = "/social/index.html";
inline constexpr int kConsoleWidth = 760;
inline constexpr int kConsoleHeight = 860;

// Opens the console, or shows and focuses the one that is open (main thread).
[[nodiscard]] Result<void> open_social_console(const CallContext& context,
                                               const std::string& product);

}  // namespace orlaya::social
