/*
 * Carries out close, minimize and maximize on the main window for the window_chrome_action
 * command. The command runs asynchronously and hands the action to the main thread through
 * on_main, waiting at most kMainThreadWait. Any failure, including an unknown action, a missing
 * window or the wait, returns as the command's error.
 */
#include "app/window_chrome.h"

#include "commands/main_thread.h"
#include "platform.h"

namespace orlaya {

using platform::kMainWindow;

Result<void> window_chrome_action(std::string_view action) {
    // Checked first, so every action fails the same way when the main window is gone.
    if (!platform::window_exists(kMainWindow)) {
        return fail("Main window not found");
    }
    if (action == "close") {
        return platform::close_window(kMainWindow);
    }
    if (action == "minimize") {
        return platform::minimize_window(kMainWindow);
    }
    // 'maximize' toggles: a window that is already maximised is restored.
    if (action == "maximize") {
        auto maximized = platform::is_window_maximized(kMainWindow);
        if (!maximized) {
            return fail(maximized.error());
        }
        return *maximized ? platform::unmaximize_window(kMainWindow)
                          : platform::maximize_window(kMainWindow);
    }
    return fail("Unknown window action: " + std::string(action));
}

Result<void> register_window_chrome_commands(CommandRegistry& registry) {
    return registry.add({
        .name = "window_chrome_action",
        .mode = Mode::Async,
        .args = {{"action", ArgType::Text}},
        .handler = [](const CallContext&, const Args& args) -> Result<Json> {
            auto action = args.text("action");
            if (!action) {
                return fail(action.error());
            }
            // The action string is moved into the closure so that it stays valid however long the
            // main thread takes.
            auto done =
                on_main([action = std::move(*action)] { return window_chrome_action(action); },
                        deadline_in(kMainThreadWait));
            if (!done) {
                return fail(done.error());
            }
            return Json(nullptr);
        },
    });
}

}  // namespace orlaya
