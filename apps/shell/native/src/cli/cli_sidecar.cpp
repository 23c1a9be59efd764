#include "cli/cli_sidecar.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/managed_cli_root.h"
#include "cli/terminal_output.h"
#include "orlaya/fd_io.h"
#include "orlaya/guarded.h"
#include "orlaya/os_error.h"
#include "orlaya/search_path.h"
#include "orlaya/text.h"
#include "orlaya/unique_fd.h"
#include "platform.h"

extern char** environ;

namespace orlaya {
namespace {

constexpr unsigned short kRows = 24;
constexpr unsigned short kColumns = 100;
constexpr const char* kBlocked = "Command blocked by Tamberlyx sandbox policy";

// What a shell searches when the environment has no PATH.
constexpr const char* kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

// Finds `program` the way a shell would, on the session's own PATH (which may put the managed
// tool folder first), so that a missing program is reported by cli_spawn rather than by a session
// that ends at once.
Result<std::string> resolve_program(const std::string& program,
                                    const std::vector<std::string>& environment) {
    if (program.find('/') != std::string::npos) {
        if (access(program.c_str(), X_OK) != 0) {
            return fail(os_error_message(errno));
        }
        return program;
    }
    std::string_view path = kDefaultSearchPath;
    for (const auto& entry : environment) {
        if (entry.starts_with("PATH=")) {
            path = std::string_view(entry).substr(5);
        }
    }
    for (const auto& folder : split_search_path(path)) {
        std::string candidate = folder + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return fail(os_error_message(ENOENT));
}

std::vector<std::string> session_environment(
    const std::optional<std::filesystem::path>& managed_root) {
    std::vector<std::string> entries;
    const char* inherited_path = nullptr;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        if (text.starts_with("PATH=")) {
            inherited_path = *entry + 5;
        }
        if (text.starts_with("TERM=") || text.starts_with("COLORTERM=")) {
            continue;
        }
        entries.emplace_back(text);
    }
    std::error_code error;
    if (managed_root && std::filesystem::is_regular_file(*managed_root / "tamberlyx", error)) {
        std::string root = managed_root->string();
        // A folder holding the separator cannot be listed in PATH; PATH stays as inherited.
        if (root.find(':') == std::string::npos) {
            std::string path = "PATH=" + root;
            if (inherited_path != nullptr) {
                path += std::string(":") + inherited_path;
            }
            std::erase_if(entries, [](const std::string& e) { return e.starts_with("PATH="); });
            entries.push_back(path);
        }
    }
    entries.emplace_back("TERM=xterm-256color");
    entries.emplace_back("COLORTERM=truecolor");
    return entries;
}

// The primary side as written to, and what keys written raw have typed on the current line so
// far, so a completed line can still be refused.
struct PtyInput {
    UniqueFd fd;
    std::string typed;
    // 0: plain text; 1: after ESC; 2: inside a control sequence (keys such as arrows).
    int escape = 0;
};

// The terminal's writing end: writes from concurrent commands go through it one at a time, and
// it closes when the last holder lets go of it.
struct PtyWriter {
    explicit PtyWriter(UniqueFd fd) : input(PtyInput{std::move(fd), {}, 0}) {}
    Guarded<PtyInput> input;
};

void erase_last_character(std::string& text) {
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) {
        text.pop_back();
    }
    if (!text.empty()) {
        text.pop_back();
    }
}

// One session's shell and its two threads. The shell stays a zombie until `reaped` is set under
// `reaping`, so a kill under that lock can never reach a reused process id.
struct Session {
    pid_t shell = -1;
    std::mutex reaping;
    bool reaped = false;
    std::atomic<int> finished{0};
    std::thread reader;
    std::thread waiter;

    void kill_unless_reaped() {
        std::lock_guard<std::mutex> lock(reaping);
        if (!reaped) {
            kill(shell, SIGHUP);
            kill(shell, SIGKILL);
        }
    }
};

}  // namespace

struct CliSidecarState::Shared {
    EventSink emit;
    // Held over a whole start, so two overlapping starts cannot both start a shell.
    std::mutex starting;
    Guarded<bool> running;
    Guarded<std::shared_ptr<PtyWriter>> writer;
    // Every session whose threads may still run; an old shell may take its time to wind down
    // after its output has ended, and nobody waits for it on a command handler's thread.
    std::vector<std::unique_ptr<Session>> sessions;
};

CliSidecarState::CliSidecarState(EventSink emit) : shared(std::make_shared<Shared>()) {
    shared->emit = emit ? std::move(emit) : [](std::string_view event, const Json& payload) {
        return platform::emit_all(event, payload);
    };
}

// The session ends with the state: its shell is hung up and its threads are waited for.
CliSidecarState::~CliSidecarState() {
    std::lock_guard<std::mutex> lock(shared->starting);
    for (auto& session : shared->sessions) {
        session->kill_unless_reaped();
    }
    for (auto& session : shared->sessions) {
        session->reader.join();
        session->waiter.join();
    }
}

namespace {

// Until the terminal ends: a read error (EIO once the shell has gone) ends it too.
void read_output(std::shared_ptr<CliSidecarState::Shared> shared, Session* session,
                 UniqueFd terminal) {
    TerminalOutput output(terminal.get());
    while (auto text = output.next()) {
        if (!text->empty()) {
            (void)shared->emit("cli://output", Json{{"text", std::move(*text)}});
        }
    }
    terminal.reset();
    if (auto writer = shared->writer.lock()) {
        (*writer)->reset();
    }
    if (auto running = shared->running.lock()) {
        **running = false;
    }
    (void)shared->emit("cli://exit", Json{{"code", 0}});
    ++session->finished;
}

void wait_for_shell(Session* session, UniqueFd primary) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(session->shell), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    {
        std::lock_guard<std::mutex> lock(session->reaping);
        int status = 0;
        while (waitpid(session->shell, &status, 0) < 0 && errno == EINTR) {
        }
        session->reaped = true;
    }
    primary.reset();
    ++session->finished;
}

void end_child(pid_t child) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

}  // namespace

Result<void> cli_spawn(CliSidecarState& state, std::optional<std::string> program,
                       const std::optional<std::filesystem::path>& managed_root) {
    auto& shared = *state.shared;
    std::lock_guard<std::mutex> starting(shared.starting);
    {
        auto running = shared.running.lock();
        if (!running) {
            return fail(running.error());
        }
        if (**running) {
            return {};
        }
    }
    std::string name = program ? std::string(trim(*program)) : std::string();
    if (name.empty()) {
        name = "bash";
    }
    // Everything the child needs is prepared before the fork: after it, only exec may run.
    std::vector<std::string> environment = session_environment(managed_root);
    auto resolved = resolve_program(name, environment);
    if (!resolved) {
        return fail(resolved.error());
    }
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> argv{name.data(), nullptr};

    // Only sessions whose threads are done are joined here; an old shell still winding down
    // must not hold up the caller, which may be the interface's thread.
    std::erase_if(shared.sessions, [](std::unique_ptr<Session>& session) {
        if (session->finished.load() < 2) {
            return false;
        }
        session->reader.join();
        session->waiter.join();
        return true;
    });

    winsize size{};
    size.ws_row = kRows;
    size.ws_col = kColumns;
    int primary_fd = -1;
    pid_t child = forkpty(&primary_fd, nullptr, nullptr, &size);
    if (child < 0) {
        return fail(os_error_message(errno));
    }
    if (child == 0) {
        execve(resolved->c_str(), argv.data(), envp.data());
        _exit(127);
    }
    UniqueFd primary(primary_fd);
    fcntl(primary.get(), F_SETFD, FD_CLOEXEC);
    UniqueFd reader(fcntl(primary.get(), F_DUPFD_CLOEXEC, 0));
    UniqueFd writer(reader ? fcntl(primary.get(), F_DUPFD_CLOEXEC, 0) : -1);
    if (!writer) {
        int error = errno;
        end_child(child);
        return fail(os_error_message(error));
    }

    {
        auto slot = shared.writer.lock();
        if (!slot) {
            end_child(child);
            return fail(slot.error());
        }
        **slot = std::make_shared<PtyWriter>(std::move(writer));
    }
    if (auto running = shared.running.lock()) {
        **running = true;
    }
    auto session = std::make_unique<Session>();
    session->shell = child;
    session->reader = std::thread(read_output, state.shared, session.get(), std::move(reader));
    session->waiter = std::thread(wait_for_shell, session.get(), std::move(primary));
    shared.sessions.push_back(std::move(session));
    return {};
}

std::optional<std::string> refused_line(std::string_view line) {
    std::string lower = ascii_lower(line);
    for (std::string_view refused : {"format c:", "rm -rf /", ":(){ :|:& };:"}) {
        if (lower.find(refused) != std::string::npos) {
            return kBlocked;
        }
    }
    return std::nullopt;
}

Result<void> write_line(int fd, std::string_view line) {
    std::string bytes(line);
    if (!bytes.ends_with('\n') && !bytes.ends_with('\r')) {
        bytes.push_back('\n');
    }
    return write_all(fd, bytes);
}

namespace {

Result<std::shared_ptr<PtyWriter>> current_writer(CliSidecarState& state) {
    auto slot = state.shared->writer.lock();
    if (!slot) {
        return fail(slot.error());
    }
    if (!**slot) {
        return fail("CLI sidecar not running");
    }
    return **slot;
}

// Runs `use` with the current session's input locked, for one write or size change.
template <class Use>
Result<void> with_input(CliSidecarState& state, Use use) {
    auto writer = current_writer(state);
    if (!writer) {
        return fail(writer.error());
    }
    auto input = (*writer)->input.lock();
    if (!input) {
        return fail(input.error());
    }
    return use(**input);
}

}  // namespace

Result<void> write_raw(int fd, std::string& typed, int& escape, std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (escape == 1) {
            escape = c == '[' || c == 'O' ? 2 : 0;
            continue;
        }
        if (escape == 2) {
            if (c >= '@' && c <= '~') {
                escape = 0;
            }
            continue;
        }
        if (c == '\r' || c == '\n') {
            if (auto refusal = refused_line(typed)) {
                // What came before the Enter is written, the Enter is not, and the shell's line
                // editor is told to drop the refused line.
                typed.clear();
                auto before = write_all(fd, bytes.substr(0, i));
                if (!before) {
                    return before;
                }
                auto kill_line = write_all(fd, "\x15");
                if (!kill_line) {
                    return kill_line;
                }
                return fail(*refusal);
            }
            typed.clear();
        } else if (c == 0x7F || c == 0x08) {
            erase_last_character(typed);
        } else if (c == 0x15 || c == 0x03) {
            typed.clear();
        } else if (c == 0x1B) {
            escape = 1;
        } else if (static_cast<unsigned char>(c) >= 0x20) {
            typed.push_back(c);
        }
    }
    return write_all(fd, bytes);
}

Result<void> cli_write(CliSidecarState& state, std::string_view line) {
    if (auto refusal = refused_line(line)) {
        return fail(*refusal);
    }
    return with_input(state, [&](PtyInput& input) {
        // A whole line ends whatever keys had typed before it.
        input.typed.clear();
        return write_line(input.fd.get(), line);
    });
}

Result<void> cli_write_raw(CliSidecarState& state, std::string_view bytes) {
    return with_input(state, [&](PtyInput& input) {
        return write_raw(input.fd.get(), input.typed, input.escape, bytes);
    });
}

Result<void> cli_resize(CliSidecarState& state, int columns, int rows) {
    if (columns < 1 || rows < 1 || columns > kMaxTerminalSide || rows > kMaxTerminalSide) {
        return fail("Invalid terminal size");
    }
    return with_input(state, [&](PtyInput& input) -> Result<void> {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        if (ioctl(input.fd.get(), TIOCSWINSZ, &size) != 0) {
            return fail(os_error_message(errno));
        }
        return {};
    });
}

Result<bool> cli_is_alive(CliSidecarState& state) {
    auto running = state.shared->running.lock();
    if (!running) {
        return fail(running.error());
    }
    return **running;
}

Result<void> register_cli_sidecar_commands(CommandRegistry& registry, CliSidecarState& state) {
    auto nothing = [](Result<void> done) -> Result<Json> {
        if (!done) {
            return fail(done.error());
        }
        return Json(nullptr);
    };
    return registry.add_all({
        {
            .name = "cli_spawn",
            .mode = Mode::Sync,
            .args = {{"sidecarPath", ArgType::Text, Presence::Optional}},
            .handler = [&state, nothing](const CallContext&, const Args& args) -> Result<Json> {
                auto program = args.optional_text("sidecarPath");
                if (!program) {
                    return fail(program.error());
                }
                return nothing(cli_spawn(state, std::move(*program), managed_cli_root()));
            },
        },
        {
            .name = "cli_write",
            .mode = Mode::Sync,
            .args = {{"line", ArgType::Text}},
            .handler = [&state, nothing](const CallContext&, const Args& args) -> Result<Json> {
                auto line = args.text("line");
                if (!line) {
                    return fail(line.error());
                }
                return nothing(cli_write(state, *line));
            },
        },
        {
            .name = "cli_write_raw",
            .mode = Mode::Sync,
            .args = {{"data", ArgType::Text}},
            .handler = [&state, nothing](const CallContext&, const Args& args) -> Result<Json> {
                auto data = args.text("data");
                if (!data) {
                    return fail(data.error());
                }
                return nothing(cli_write_raw(state, *data));
            },
        },
        {
            .name = "cli_resize",
            .mode = Mode::Sync,
            .args = {{"cols", ArgType::Number}, {"rows", ArgType::Number}},
            .handler = [&state, nothing](const CallContext&, const Args& args) -> Result<Json> {
                auto columns = args.number("cols");
                auto rows = args.number("rows");
                if (auto failure = first_failure(columns, rows)) {
                    return fail(*failure);
                }
                // Out of range (or not a number) becomes -1, which cli_resize refuses;
                // fractions are cut to whole cells.
                auto whole = [](double value) {
                    return value >= 0 && value <= kMaxTerminalSide ? static_cast<int>(value) : -1;
                };
                return nothing(cli_resize(state, whole(*columns), whole(*rows)));
            },
        },
        {
            .name = "cli_is_alive",
            .mode = Mode::Sync,
            .args = {},
            .handler = [&state](const CallContext&, const Args&) -> Result<Json> {
                auto alive = cli_is_alive(state);
                if (!alive) {
                    return fail(alive.error());
                }
                return Json(*alive);
            },
        },
    });
}

}  // namespace orlaya
