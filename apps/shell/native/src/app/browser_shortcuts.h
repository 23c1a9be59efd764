#pragma once

// The browser's keys that work wherever keyboard focus is, a tab's page included.

#include <string>
#include <vector>

#include "platform.h"

namespace orlaya {

inline constexpr const char* kShortcutEvent = "orlaya-shortcut";

// The keys and their actions, as the chrome names them: new-tab, close-tab, reopen-closed-tab,
// reload, find, assistant, focus-address, devtools.
[[nodiscard]] std::vector<platform::KeyBinding> browser_shortcuts();

// Tells the chrome to carry out `action`. For new-tab and focus-address the chrome's page gets
// keyboard focus first, so that it can put it into its address field.
void handle_browser_shortcut(const std::string& action);

}  // namespace orlaya
