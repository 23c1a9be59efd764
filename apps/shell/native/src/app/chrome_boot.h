#pragma once

// What the chrome page needs for its first frame, handed over before any of its scripts run:
// without it the page would paint a placeholder tab strip, ask for the saved tabs and then redraw.

#include <string>

#include "commands/command_registry.h"

namespace orlaya {

// "window.__ORLAYA_BOOT__ = {"tabs": …};" with the saved tabs as the load_tabs command answers
// them, or null when they cannot be read (the page then asks for them as usual).
[[nodiscard]] std::string chrome_boot_script(const Result<Json>& saved_tabs);

}  // namespace orlaya
