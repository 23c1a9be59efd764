#include "cli/cli_sidecar.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/managed_cli_root.h"
#include "orlaya/guarded.h"
#include "orlaya/text.h"
#include "platform.h"

extern char** environ;

namespace orlaya {
namespace {

constexpr unsigned short kRows = 24;
constexpr unsigned short kColumns = 100;
constexpr size_t kReadBlock = 4096;
constexpr const char* kReplacement = "\xEF\xBF\xBD";
constexpr const char* kBlocked = "Command blocked by Tamberlyx sandbox policy";

std::string os_error(int code) {
    return std::strerror(code);
}

// How many bytes the character starting with `lead` has, and the allowed range of its second
// byte (which rules out overlong forms, surrogates and values beyond U+10FFFF); 0 for a byte
// that cannot start a character.
struct Lead {
    size_t length;
    unsigned char low;
    unsigned char high;
};

Lead lead_of(unsigned char byte) {
    if (byte < 0x80) {
        return {1, 0, 0};
    }
    if (byte >= 0xC2 && byte <= 0xDF) {
        return {2, 0x80, 0xBF};
    }
    if (byte == 0xE0) {
        return {3, 0xA0, 0xBF};
    }
    if (byte == 0xED) {
        return {3, 0x80, 0x9F};
    }
    if (byte >= 0xE1 && byte <= 0xEF) {
        return {3, 0x80, 0xBF};
    }
    if (byte == 0xF0) {
        return {4, 0x90, 0xBF};
    }
    if (byte >= 0xF1 && byte <= 0xF3) {
        return {4, 0x80, 0xBF};
    }
    if (byte == 0xF4) {
        return {4, 0x80, 0x8F};
    }
    return {0, 0, 0};
}

// Decodes `bytes`, replacing each maximal invalid part with U+FFFD. With `hold_tail`, a valid
// but incomplete character at the very end is left in `rest` instead.
std::string decode(std::string_view bytes, bool hold_tail, std::string& rest) {
    std::string text;
    size_t i = 0;
    while (i < bytes.size()) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        Lead lead = lead_of(byte);
        if (lead.length == 1) {
            text.push_back(bytes[i]);
            ++i;
            continue;
        }
        if (lead.length == 0) {
            text += kReplacement;
            ++i;
            continue;
        }
        size_t valid = 1;
        while (valid < lead.length && i + valid < bytes.size()) {
            auto next = static_cast<unsigned char>(bytes[i + valid]);
            bool ok = valid == 1 ? next >= lead.low && next <= lead.high : (next & 0xC0) == 0x80;
            if (!ok) {
                break;
            }
            ++valid;
        }
        if (valid == lead.length) {
            text.append(bytes.substr(i, valid));
        } else if (i + valid == bytes.size() && hold_tail) {
            rest.assign(bytes.substr(i));
        } else {
            text += kReplacement;
        }
        i += valid;
    }
    return text;
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// Finds `program` the way a shell would, on the application's PATH, so that a missing program
// is reported by cli_spawn rather than by a session that ends at once.
Result<std::string> resolve_program(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        if (access(program.c_str(), X_OK) != 0) {
            return fail(os_error(errno));
        }
        return program;
    }
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        size_t colon = folders.find(':');
        std::string folder(folders.substr(0, colon));
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) {
            break;
        }
        folders.remove_prefix(colon + 1);
    }
    return fail(os_error(ENOENT));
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

void close_quietly(int fd) {
    if (fd >= 0) {
        close(fd);
    }
}

struct PtyWriter {
    explicit PtyWriter(int fd) : fd(fd) {}
    ~PtyWriter() {
        auto held = fd.lock();
        if (held) {
            close_quietly(**held);
        }
    }
    Guarded<int> fd;
};

}  // namespace

std::string Utf8Stream::feed(std::string_view bytes) {
    std::string joined = std::move(pending_);
    joined.append(bytes);
    pending_.clear();
    return decode(joined, true, pending_);
}

std::string Utf8Stream::finish() {
    std::string rest;
    std::string text = decode(pending_, false, rest);
    pending_.clear();
    return text;
}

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

void read_output(std::shared_ptr<CliSidecarState::Shared> shared, int fd) {
    Utf8Stream utf8;
    char buffer[kReadBlock];
    while (true) {
        ssize_t count = read(fd, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        std::string text = utf8.feed(std::string_view(buffer, static_cast<size_t>(count)));
        if (!text.empty()) {
            (void)shared->emit("cli://output", Json{{"text", text}});
        }
    }
    if (std::string tail = utf8.finish(); !tail.empty()) {
        (void)shared->emit("cli://output", Json{{"text", tail}});
    }
    close_quietly(fd);
    if (auto writer = shared->writer.lock()) {
        (*writer)->reset();
    }
    if (auto running = shared->running.lock()) {
        **running = false;
    }
    (void)shared->emit("cli://exit", Json{{"code", 0}});
}

void wait_for_shell(pid_t shell, int primary) {
    int status = 0;
    while (waitpid(shell, &status, 0) < 0 && errno == EINTR) {
    }
    close_quietly(primary);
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
    int primary = -1;
    pid_t child = forkpty(&primary, nullptr, nullptr, &size);
    if (child < 0) {
        return fail(os_error(errno));
    }
    if (child == 0) {
        execve(resolved->c_str(), argv.data(), envp.data());
        _exit(127);
    }
    fcntl(primary, F_SETFD, FD_CLOEXEC);
    int reader = fcntl(primary, F_DUPFD_CLOEXEC, 0);
    int writer = reader < 0 ? -1 : fcntl(primary, F_DUPFD_CLOEXEC, 0);
    if (writer < 0) {
        int error = errno;
        close_quietly(reader);
        close_quietly(primary);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return fail(os_error(error));
    }

    {
        auto slot = shared.writer.lock();
        if (!slot) {
            close_quietly(reader);
            close_quietly(writer);
            close_quietly(primary);
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            return fail(slot.error());
        }
        **slot = std::make_shared<PtyWriter>(writer);
    }
    if (auto running = shared.running.lock()) {
        **running = true;
    }
    shared.shell = child;
    shared.threads.emplace_back(read_output, state.shared, reader);
    shared.threads.emplace_back(wait_for_shell, child, primary);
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
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t count = write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(os_error(errno));
        }
        written += static_cast<size_t>(count);
    }
    return {};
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
    return write_line(**fd, line);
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
