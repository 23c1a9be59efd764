/*
 * Registers the shell.* commands: four window operations built by window_operation, plus commands
 * for the launch URLs and for opening a URI with the system opener. Each window operation binds a
 * platform window function to the label of the window that made the call. All are synchronous and
 * answer null on success, or the platform's error as a failure. add_all registers the whole set in
 * one call.
 */
#include "app/shell_operations.h"

#include "platform.h"

namespace orlaya {
namespace {

using WindowOp = Result<void> (*)(std::string_view);

// A window operation on the calling window, run on the main thread.
CommandSpec window_operation(std::string name, WindowOp op) {
    // The handler captures only the function pointer, so one factory serves all four operations;
    // each acts on context.window_label, not on a fixed window.
    return {
        .name = std::move(name),
        .mode = Mode::Sync,
        .args = {},
        .handler = [op](const CallContext& context, const Args&) -> Result<Json> {
            auto done = op(context.window_label);
            if (!done) {
                return fail(done.error());
            }
            return Json(nullptr);
        },
    };
}

Result<void> toggle_maximize(std::string_view label) {
    // The toggle reads the current state first; if that read fails, neither maximise nor
    // unmaximise is called.
    auto maximized = platform::is_window_maximized(label);
    if (!maximized) {
        return fail(maximized.error());
    }
    return *maximized ? platform::unmaximize_window(label) : platform::maximize_window(label);
}

}  // namespace

Result<void> register_shell_operations(CommandRegistry& registry) {
    std::vector<CommandSpec> specs;
    specs.push_back(window_operation("shell.window_start_drag", platform::start_window_drag));
    specs.push_back(window_operation("shell.window_minimize", platform::minimize_window));
    specs.push_back(window_operation("shell.window_toggle_maximize", toggle_maximize));
    specs.push_back(window_operation("shell.window_close", platform::close_window));
    specs.push_back({
        .name = "shell.deep_link_current",
        .mode = Mode::Sync,
        .args = {},
        .handler = [](const CallContext&, const Args&) -> Result<Json> {
            // Answers launch_urls as JSON each time it is called.
            return Json(platform::launch_urls());
        },
    });
    specs.push_back({
        .name = "shell.open_external",
        .mode = Mode::Sync,
        .args = {{"uri", ArgType::Text}},
        .handler = [](const CallContext&, const Args& args) -> Result<Json> {
            auto uri = args.text("uri");
            if (!uri) {
                return fail(uri.error());
            }
            // A platform failure to open the URI becomes the command's error; success answers
            // null.
            auto done = platform::open_external(*uri);
            if (!done) {
                return fail(done.error());
            }
            return Json(nullptr);
        },
    });
    return registry.add_all(std::move(specs));
}

}  // namespace orlaya
