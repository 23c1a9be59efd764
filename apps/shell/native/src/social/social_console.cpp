/*
 * Opens the social console window from the main window or from the console itself; when the
 * console is already open it is shown and focused instead of being created again, so at most one
 * exists.
 */
#include "social/social_console.h"

#include "platform.h"
#include "social/social_host.h"

namespace orlaya::social {

Result<void> open_social_console(const CallContext& context, const std::string& product) {
    // Calls from any other window, including the social tabs, are refused.
    if (context.window_label != platform::kMainWindow && context.window_label != kConsoleLabel) {
        return fail("Open social automation from the application.");
    }
    if (platform::window_exists(kConsoleLabel)) {
        // If showing fails, that error is returned and the window is not focused.
        if (auto shown = platform::show_window(kConsoleLabel); !shown) {
            return shown;
        }
        return platform::focus_window(kConsoleLabel);
    }
    return platform::create_window({
        .label = kConsoleLabel,
        .title = product + " · Social automation",
        .size = {kConsoleWidth, kConsoleHeight},
        .url = std::string(platform::kAssetOrigin) + kConsolePage,
        .bridge = platform::Bridge::Commands,
        .visible = true,
        .focus = true,
        .automation = true,
    });
}

}  // namespace orlaya::social
