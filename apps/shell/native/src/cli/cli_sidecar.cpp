#include "cli/cli_sidecar.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/managed_cli_root.h"
#include "orlaya/fd_io.h"
#include "orlaya/guarded.h"
#include "orlaya/os_error.h"
#include "orlaya/search_path.h"
#include "orlaya/text.h"
#include "orlaya/unique_fd.h"
#include "orlaya/utf8.h"
#include "platform.h"

extern char** environ;

namespace orlaya {
namespace {

constexpr unsigned short kRows = 24;
constexpr unsigned short kColumns = 100;
constexpr size_t kReadBlock = 4096;
constexpr const char* kBlocked = "Command blocked by Tamberlyx sandbox policy";
// What a shell searches when the environment has no PATH.
constexpr const char* kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

// Finds `program` the way a shell would, on the application's PATH, so that a missing program
// is reported by cli_spawn rather than by a session that ends at once.
Result<std::string> resolve_program(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        if (access(program.c_str(), X_OK) != 0) {
            return fail(os_error_message(errno));
        }
        return program;
    }
    const char* path = std::getenv("PATH");
    for (const auto& folder : split_search_path(path != nullptr ? path : kDefaultSearchPath)) {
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

// The terminal's writing end: lines from concurrent commands go through it one at a time, and
// it closes when the last holder lets go of it.
struct PtyWriter {
    explicit PtyWriter(UniqueFd fd) : fd(std::move(fd)) {}
    Guarded<UniqueFd> fd;
};

}  // namespace

struct CliSidecarState::Shared {
    EventSink emit;
    // Held over a whole start, so two overlapping starts cannot both start a shell.
    std::mutex starting;
    Guarded<bool> running;
    Guarded<std::shared_ptr<PtyWriter>> writer;
    // The reader and waiter of the last session, and its shell while it may still run.
    std::vector<std::thread> threads;
    pid_t shell = -1;
};

CliSidecarState::CliSidecarState(EventSink emit) : shared(std::make_shared<Shared>()) {
    shared->emit = emit ? std::move(emit) : [](std::string_view event, const Json& payload) {
        return platform::emit_all(event, payload);
    };
}

// The session ends with the state: its shell is hung up and its threads are waited for.
CliSidecarState::~CliSidecarState() {
    std::lock_guard<std::mutex> lock(shared->starting);
    bool alive = false;
    if (auto running = shared->running.lock()) {
        alive = **running;
    }
    if (alive && shared->shell > 0) {
        kill(shared->shell, SIGHUP);
        kill(shared->shell, SIGKILL);
    }
    for (auto& thread : shared->threads) {
        thread.join();
    }
}

namespace {

// Until the terminal ends: a read error (EIO once the shell has gone) ends it too.
void read_output(std::shared_ptr<CliSidecarState::Shared> shared, UniqueFd terminal) {
    Utf8Stream utf8;
    char buffer[kReadBlock];
    while (true) {
        auto count = read_some(terminal.get(), buffer);
        if (!count || *count == 0) {
            break;
        }
        std::string text = utf8.feed(std::string_view(buffer, *count));
        if (!text.empty()) {
            (void)shared->emit("cli://output", Json{{"text", text}});
        }
    }
    if (std::string tail = utf8.finish(); !tail.empty()) {
        (void)shared->emit("cli://output", Json{{"text", tail}});
    }
    terminal.reset();
    if (auto writer = shared->writer.lock()) {
        (*writer)->reset();
    }
    if (auto running = shared->running.lock()) {
        **running = false;
    }
    (void)shared->emit("cli://exit", Json{{"code", 0}});
}

void wait_for_shell(pid_t shell, UniqueFd primary) {
    int status = 0;
    while (waitpid(shell, &status, 0) < 0 && errno == EINTR) {
    }
    primary.reset();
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
    auto resolved = resolve_program(name);
    if (!resolved) {
        return fail(resolved.error());
    }
    // Everything the child needs is prepared before the fork: after it, only exec may run.
    std::vector<std::string> environment = session_environment(managed_root);
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> argv{name.data(), nullptr};

    // The previous session has ended (the flag is clear); its threads are done or finishing.
    for (auto& thread : shared.threads) {
        thread.join();
    }
    shared.threads.clear();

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
    shared.shell = child;
    shared.threads.emplace_back(read_output, state.shared, std::move(reader));
    shared.threads.emplace_back(wait_for_shell, child, std::move(primary));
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

Result<void> cli_write(CliSidecarState& state, std::string_view line) {
    if (auto refusal = refused_line(line)) {
        return fail(*refusal);
    }
    std::shared_ptr<PtyWriter> writer;
    {
        auto slot = state.shared->writer.lock();
        if (!slot) {
            return fail(slot.error());
        }
        writer = **slot;
    }
    if (!writer) {
        return fail("CLI sidecar not running");
    }
    auto fd = writer->fd.lock();
    if (!fd) {
        return fail(fd.error());
    }
    return write_line((*fd)->get(), line);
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
    auto spawn = registry.add({
        .name = "cli_spawn",
        .mode = Mode::Sync,
        .args = {{"sidecarPath", ArgType::Text, Presence::Optional}},
        .handler = [&state, nothing](const CallContext&, const Args& args) -> Result<Json> {
            return nothing(cli_spawn(state, args.optional_text("sidecarPath"), managed_cli_root()));
        },
    });
    if (!spawn) {
        return spawn;
    }
    auto write = registry.add({
        .name = "cli_write",
        .mode = Mode::Sync,
        .args = {{"line", ArgType::Text}},
        .handler = [&state, nothing](const CallContext&, const Args& args) -> Result<Json> {
            return nothing(cli_write(state, args.text("line")));
        },
    });
    if (!write) {
        return write;
    }
    return registry.add({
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
    });
}

}  // namespace orlaya
