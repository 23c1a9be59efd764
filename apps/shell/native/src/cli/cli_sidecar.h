#pragma once

// One interactive shell per application on a pseudo-terminal: its output goes to every window as
// "cli://output" events, lines typed in the drawer are written to it after a refusal check, and
// its end is reported once as "cli://exit".

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_registry.h"

namespace orlaya {

using EventSink = std::function<Result<void>(std::string_view event, const Json& payload)>;

struct CliSession;

// The session slot, shared with the session's reader and waiter threads so they may outlive a
// command handler.
class CliSidecarState {
public:
    explicit CliSidecarState(EventSink emit = {});
    ~CliSidecarState();
    CliSidecarState(const CliSidecarState&) = delete;
    CliSidecarState& operator=(const CliSidecarState&) = delete;

    struct Shared;
    std::shared_ptr<Shared> shared;
};

// Starts a shell unless one runs. `program`: empty or blank means "bash". `managed_root`: the
// command-line tool's folder, put first on PATH when the tool is installed there.
[[nodiscard]] Result<void> cli_spawn(CliSidecarState& state, std::optional<std::string> program,
                                     const std::optional<std::filesystem::path>& managed_root);
[[nodiscard]] Result<void> cli_write(CliSidecarState& state, std::string_view line);
[[nodiscard]] Result<bool> cli_is_alive(CliSidecarState& state);
// Keys as typed in a terminal, written as they are. Each line they complete still passes the
// refusal check: a refused line's Enter is not written and the shell is told to drop the line.
[[nodiscard]] Result<void> cli_write_raw(CliSidecarState& state, std::string_view bytes);
// Sets the session's terminal size; its programs learn it as a terminal would tell them.
[[nodiscard]] Result<void> cli_resize(CliSidecarState& state, int columns, int rows);
inline constexpr int kMaxTerminalSide = 1000;

// The refusal check: the message when `line` is refused.
std::optional<std::string> refused_line(std::string_view line);
// Writes `line` to `fd`, adding a line feed unless it ends with one or a carriage return.
[[nodiscard]] Result<void> write_line(int fd, std::string_view line);
// The raw-key write: `typed` and `escape` carry the line typed so far from one call to the next.
[[nodiscard]] Result<void> write_raw(int fd, std::string& typed, int& escape,
                                     std::string_view bytes);

[[nodiscard]] Result<void> register_cli_sidecar_commands(CommandRegistry& registry,
                                                         CliSidecarState& state);

}  // namespace orlaya
