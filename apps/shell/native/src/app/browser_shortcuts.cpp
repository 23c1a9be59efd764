/*
 * Defines the browser's global key bindings and forwards each triggered action to the chrome page
 * as an orlaya-shortcut event.
 */
#include "app/browser_shortcuts.h"

namespace orlaya {

std::vector<platform::KeyBinding> browser_shortcuts() {
    return {
        {"<Control>t", "new-tab"},       {"<Control><Shift>t", "reopen-closed-tab"},
        {"<Control>w", "close-tab"},     {"<Control>r", "reload"},
        {"<Control>f", "find"},          {"<Control><Shift>a", "assistant"},
        {"<Control>l", "focus-address"}, {"F12", "devtools"},
    };
}

void handle_browser_shortcut(const std::string& action) {
    // Focus is requested before the event is emitted, so the page already has it when it handles
    // the action; failures of both calls are ignored.
    if (action == "new-tab" || action == "focus-address") {
        (void)platform::focus_window_page(platform::kMainWindow);
    }
    (void)platform::emit_to(platform::kMainWindow, kShortcutEvent, platform::Json{{"action", action}});
}

}  // namespace orlaya
