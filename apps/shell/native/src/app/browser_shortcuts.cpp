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
    // These put the caret in a chrome field (the address field, the find bar's), which only
    // receives keys once the chrome's page has the keyboard instead of the tab's page.
    if (action == "new-tab" || action == "focus-address" || action == "find") {
        (void)platform::focus_window_page(platform::kMainWindow);
    }
    (void)platform::emit_to(platform::kMainWindow, kShortcutEvent,
                            platform::Json{{"action", action}});
}

}  // namespace orlaya
