/*
 * Tests the CLI sidecar in two layers. The line helpers write_line, refused_line and write_raw are
 * checked on plain pipes. The session calls cli_spawn, cli_write, cli_write_raw, cli_resize and
 * cli_is_alive drive real shells through a CliSidecarState. A session reports back only through
 * the EventSink it was built with. Events turns that stream into accumulated text and an exit
 * count, which tests wait on with a 10-second limit instead of sleeping. Commands usually split
 * their output with empty quotes, as in echo "h""i", so a match proves the shell ran the command
 * rather than just echoing the typed line.
 */
#include "cli/cli_sidecar.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "cli/bundled_cli.h"
#include "orlaya/fd_io.h"
#include "temp_home.h"

namespace orlaya {
namespace {

using namespace std::chrono_literals;

// The session's events as they arrive from its reader thread.
struct Events {
    // The mutex guards output and chunks. exits is atomic so TearDown can read it without taking
    // the lock.
    std::mutex mutex;
    std::condition_variable changed;
    std::string output;
    std::vector<std::string> chunks;
    std::atomic<int> exits{0};

    std::string text() {
        std::lock_guard<std::mutex> lock(mutex);
        return output;
    }

    EventSink sink() {
        // The sink runs on the session's reader thread. It appends the text under the lock and
        // wakes every waiter. Each session in these tests must end with code 0, and the sink
        // always reports success.
        return [this](std::string_view event, const Json& payload) -> Result<void> {
            std::lock_guard<std::mutex> lock(mutex);
            if (event == "cli://output") {
                chunks.push_back(payload["text"]);
                output += payload["text"].get<std::string>();
            } else if (event == "cli://exit") {
                EXPECT_EQ(payload, Json({{"code", 0}}));
                ++exits;
            }
            changed.notify_all();
            return {};
        };
    }

    // Returns true once text appears anywhere in the accumulated output, or false after 10
    // seconds. The predicate is rechecked under the mutex, so spurious wakeups do no harm.
    bool wait_output(std::string_view text) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return output.find(text) != std::string::npos; });
    }
    bool wait_exits(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return exits >= count; });
    }
};

// A line feed is appended only when the line does not already end in \r or \n, so an empty line
// becomes a single "\n". Closing the write end lets read_all reach end of file.
TEST(CliWrite, LineFeedIsAddedOnlyWhenTheLineHasNoEnding) {
    struct Case {
        const char* name;
        std::string line;
        std::string sent;
    };
    const Case cases[] = {
        {"plain", "ls", "ls\n"},
        {"carriage return", "ls\r", "ls\r"},
        {"line feed", "ls\n", "ls\n"},
        {"empty", "", "\n"},
    };
    for (const auto& c : cases) {
        int pipe_ends[2];
        ASSERT_EQ(pipe(pipe_ends), 0);
        ASSERT_TRUE(write_line(pipe_ends[1], c.line)) << c.name;
        close(pipe_ends[1]);
        EXPECT_EQ(read_all(pipe_ends[0]), c.sent) << c.name;
        close(pipe_ends[0]);
    }
}

// Matching ignores case and looks for a pattern anywhere in the line, so a fork bomb after "x; "
// is still caught. A bare "rm -rf" with nothing after it is not refused.
TEST(CliWrite, RefusalIsCaseInsensitiveByContainment) {
    struct Case {
        const char* name;
        const char* line;
        bool refused;
    };
    const Case cases[] = {
        {"upper case", "RM -RF /tmp/x", true},   {"format", "Format C: now", true},
        {"fork bomb", "x; :(){ :|:& };:", true}, {"rm -rf alone", "rm -rf", false},
        {"ordinary", "ls -la", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refused_line(c.line).has_value(), c.refused) << c.name;
    }
}

// typed carries the partly entered line, and escape carries escape-sequence state, from one call
// to the next. Bytes are forwarded as they arrive. When Enter completes a refused line, the Enter
// is replaced by kill_line (ctrl-U), and in a pasted chunk everything after it is dropped.
// Backspace, ctrl-U and arrow sequences update the tracked line the way the shell would.
TEST(CliWriteRaw, KeysGoAsTypedAndRefusedLinesLoseTheirEnter) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        std::string sent;
        bool refused;
    };
    const std::string kill_line = "\x15";
    const Case cases[] = {
        {"plain keys", {"l", "s", "\r"}, "ls\r", false},
        {"refused at enter", {"r", "m -rf /", "\r"}, "rm -rf /" + kill_line, true},
        {"refused inside a pasted chunk",
         {"echo a\nRM -RF /x\recho b\r"},
         "echo a\nRM -RF /x" + kill_line,
         true},
        {"backspace unmakes it", {"rm -rf /", "\x7f", "tmp\r"}, "rm -rf /\x7ftmp\r", false},
        {"ctrl-u forgets the line", {"rm -rf /", "\x15", "ls\r"}, "rm -rf /\x15ls\r", false},
        {"arrow keys are not text", {"rm -rf \x1b[D/\r"}, "rm -rf \x1b[D/" + kill_line, true},
        {"multi-byte backspace",
         {"rm -rf /\xC3\xBC", "\x7f", "\r"},
         "rm -rf /\xC3\xBC\x7f" + kill_line,
         true},
    };
    for (const auto& c : cases) {
        int pipe_ends[2];
        ASSERT_EQ(pipe(pipe_ends), 0);
        // Fresh state for every case, as at the start of a new session.
        std::string typed;
        int escape = 0;
        bool refused = false;
        for (const auto& keys : c.keys) {
            auto written = write_raw(pipe_ends[1], typed, escape, keys);
            if (!written) {
                EXPECT_EQ(written.error(), "Command blocked by Tamberlyx sandbox policy") << c.name;
                refused = true;
            }
        }
        close(pipe_ends[1]);
        EXPECT_EQ(read_all(pipe_ends[0]), c.sent) << c.name;
        EXPECT_EQ(refused, c.refused) << c.name;
        close(pipe_ends[0]);
    }
}

// events is declared before state, so the sink's this pointer is valid while state is built, and
// state is destroyed first.
class CliSession : public ::testing::Test {
protected:
    TempHome home;
    Events events;
    CliSidecarState state{events.sink()};

    // A shell that is still running is told to exit, and TearDown waits up to 10 seconds for one
    // more exit event before the members are torn down.
    void TearDown() override {
        if (auto alive = cli_is_alive(state); alive && *alive) {
            (void)cli_write(state, "exit");
            events.wait_exits(events.exits + 1);
        }
    }
};

TEST_F(CliSession, WritingBeforeAnySessionFails) {
    // The policy check comes before the running check, so a refused line reports the policy error
    // even when no session exists.
    EXPECT_EQ(cli_write(state, "ls").error(), "CLI sidecar not running");
    EXPECT_EQ(cli_write(state, "RM -RF /tmp/x").error(),
              "Command blocked by Tamberlyx sandbox policy");
    EXPECT_EQ(cli_is_alive(state), false);
}

TEST_F(CliSession, EchoExitAndANewSession) {
    // Spaces around the program name are trimmed. The second start returns success but keeps the
    // running session.
    ASSERT_TRUE(cli_spawn(state, "  /bin/sh  ", std::nullopt));
    EXPECT_EQ(cli_is_alive(state), true);
    // A second start while the session runs keeps it.
    ASSERT_TRUE(cli_spawn(state, "/bin/sh", std::nullopt));
    ASSERT_TRUE(cli_write(state, "echo \"h\"\"i\""));
    EXPECT_TRUE(events.wait_output("hi\r\n"));

    // A refused line is never written, with a session too.
    EXPECT_EQ(cli_write(state, "RM -RF /tmp/x").error(),
              "Command blocked by Tamberlyx sandbox policy");
    // The session's terminal reports TERM xterm-256color and COLORTERM truecolor, and starts at 24
    // rows by 100 columns, since stty size prints rows first.
    ASSERT_TRUE(cli_write(state, "echo $TERM $COLORTERM $(stty size)"));
    EXPECT_TRUE(events.wait_output("xterm-256color truecolor 24 100"));
    EXPECT_EQ(events.text().find("RM -RF"), std::string::npos);

    ASSERT_TRUE(cli_write(state, "exit"));
    ASSERT_TRUE(events.wait_exits(1));
    EXPECT_EQ(cli_is_alive(state), false);
    EXPECT_EQ(cli_write(state, "ls").error(), "CLI sidecar not running");

    // A new session starts only once the last one's threads are done, so by then every event
    // the last one could send has been sent: one exit, no more.
    ASSERT_TRUE(cli_spawn(state, "/bin/sh", std::nullopt));
    EXPECT_EQ(events.exits.load(), 1);
    ASSERT_TRUE(cli_write(state, "echo again$((1+1))"));
    EXPECT_TRUE(events.wait_output("again2"));
}

TEST_F(CliSession, RawKeysAndResizeReachTheShell) {
    // Without a session, both raw writes and resizes fail with the same message.
    EXPECT_EQ(cli_write_raw(state, "ls\r").error(), "CLI sidecar not running");
    EXPECT_EQ(cli_resize(state, 80, 30).error(), "CLI sidecar not running");
    ASSERT_TRUE(cli_spawn(state, "/bin/sh", std::nullopt));
    for (const char* key : {"e", "c", "h", "o", " ", "r", "a", "w", "\"", "\"", "k", "\r"}) {
        ASSERT_TRUE(cli_write_raw(state, key));
    }
    EXPECT_TRUE(events.wait_output("rawk\r\n"));

    // cli_resize takes columns and then rows, so 132 by 40 shows up as "40 132" from stty.
    ASSERT_TRUE(cli_resize(state, 132, 40));
    ASSERT_TRUE(cli_write_raw(state, "echo size-$(stty size)-\r"));
    EXPECT_TRUE(events.wait_output("size-40 132-"));
    // Zero, negative and 1001 are all rejected as sizes.
    for (auto [cols, rows] : {std::pair{0, 10}, {10, 0}, {1001, 10}, {-1, 5}}) {
        EXPECT_EQ(cli_resize(state, cols, rows).error(), "Invalid terminal size");
    }

    // A refused line is never run: its Enter is held back and the line dropped.
    auto refused =
        cli_write_raw(state, "echo gone > /dev/null; rm -rf /nonexistent-x; echo ran\"\"1\r");
    EXPECT_EQ(refused.error(), "Command blocked by Tamberlyx sandbox policy");
    ASSERT_TRUE(cli_write_raw(state, "echo after\"\"2\r"));
    EXPECT_TRUE(events.wait_output("after2\r\n"));
    // "ran1" is missing, which shows that no part of the dropped line ran, not even its harmless
    // commands.
    EXPECT_EQ(events.text().find("ran1"), std::string::npos);
}

// The tool is found on the session's own PATH, where the managed folder comes first, even when
// the application's PATH does not list it.
TEST_F(CliSession, ProgramNamedByItsNameIsLookedUpOnTheSessionPath) {
    auto root = *managed_cli_root(home.path.c_str());
    std::filesystem::create_directories(root);
    {
        std::ofstream tool(root / "tamberlyx");
        tool << "#!/bin/sh\necho managed-tool-$#\nexec /bin/sh\n";
    }
    std::filesystem::permissions(root / "tamberlyx", std::filesystem::perms::owner_all);
    // The program is named without a folder. The script prints its argument count (0) and then
    // becomes a shell, so TearDown can end it normally.
    ASSERT_TRUE(cli_spawn(state, "tamberlyx", root));
    EXPECT_TRUE(events.wait_output("managed-tool-0"));
}

// A shell that has let go of its terminal but not yet ended must not hold up the next start.
TEST_F(CliSession, NewStartDoesNotWaitForAnOldShellWindingDown) {
    auto script = home.path / "lingering.sh";
    {
        std::ofstream out(script);
        // The script prints "bye", releases the terminal by redirecting all three standard
        // streams, and then keeps running for 3 more seconds.
        out << "#!/bin/sh\necho bye\nexec </dev/null >/dev/null 2>&1\nsleep 3\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ASSERT_TRUE(cli_spawn(state, script.string(), std::nullopt));
    ASSERT_TRUE(events.wait_exits(1));
    auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(cli_spawn(state, "/bin/sh", std::nullopt));
    // The new shell must start well before the old script's 3-second sleep is over.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    ASSERT_TRUE(cli_write(state, "echo new\"\"er"));
    EXPECT_TRUE(events.wait_output("newer"));
}

TEST_F(CliSession, MissingProgramIsReportedAndNothingStarts) {
    auto started = cli_spawn(state, "/nonexistent/shell", std::nullopt);
    ASSERT_FALSE(started.has_value());
    // The OS error text is passed through unchanged and no session is left alive.
    EXPECT_EQ(started.error(), "No such file or directory (os error 2)");
    EXPECT_EQ(cli_is_alive(state), false);
}

TEST_F(CliSession, InstalledToolComesFirstOnPath) {
    auto root = *managed_cli_root(home.path.c_str());
    std::filesystem::create_directories(root);
    {
        std::ofstream tool(root / "tamberlyx");
        tool << "#!/bin/sh\necho managed\n";
    }
    std::filesystem::permissions(root / "tamberlyx", std::filesystem::perms::owner_all);
    ASSERT_TRUE(cli_spawn(state, "/bin/sh", root));
    // command -v prints the first match on the session's PATH, which must be the managed root's
    // tool.
    ASSERT_TRUE(cli_write(state, "command -v tamberlyx"));
    EXPECT_TRUE(events.wait_output((root / "tamberlyx").string() + "\r\n"));
}

TEST_F(CliSession, WithoutTheToolPathIsInherited) {
    auto root = *managed_cli_root(home.path.c_str());
    std::filesystem::create_directories(root);
    // The root exists but holds no tool, so the session's PATH must equal the test process's own
    // PATH.
    ASSERT_TRUE(cli_spawn(state, "/bin/sh", root));
    ASSERT_TRUE(cli_write(state, "echo \"<$PATH>\""));
    EXPECT_TRUE(events.wait_output("<" + std::string(std::getenv("PATH")) + ">"));
}

TEST_F(CliSession, BlankProgramMeansBash) {
    // A program made only of blanks is trimmed to nothing, and that starts bash.
    ASSERT_TRUE(cli_spawn(state, " \t ", std::nullopt));
    // Only bash prints "is": the typed line itself never shows "isbash".
    ASSERT_TRUE(cli_write(state, "echo \"${BASH_VERSION:+is}\"\"bash\""));
    EXPECT_TRUE(events.wait_output("isbash"));
}

// Starts that overlap must not leave a second shell behind the first.
TEST_F(CliSession, OverlappingStartsStartOneShell) {
    auto started = home.path / "started";
    auto script = home.path / "counted.sh";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\necho x >> '" << started.string() << "'\nexec /bin/sh\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::vector<std::thread> callers;
    std::atomic<int> succeeded{0};
    // Four threads call cli_spawn concurrently and every call must report success. The script
    // appends one line to started each time it runs.
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([&] {
            if (cli_spawn(state, script.string(), std::nullopt)) {
                ++succeeded;
            }
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(succeeded.load(), 4);
    // The shell's reply shows the script has already run past its append, so the file can be read
    // safely.
    ASSERT_TRUE(cli_write(state, "echo re\"\"ady"));
    ASSERT_TRUE(events.wait_output("ready\r\n"));
    std::ifstream in(started);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    // A single line proves that exactly one shell was started.
    EXPECT_EQ(all, "x\n");
}

// A program whose output puts a two-byte character across the 4096-byte read boundary.
TEST_F(CliSession, CharacterAcrossTheReadBoundaryArrivesIntact) {
    auto script = home.path / "split.sh";
    {
        std::ofstream out(script);
        // 4095 'a' bytes followed by a two-byte character put its first byte at position 4096 and
        // its second into the next read. Reassembly must join the two bytes, or a replacement
        // character would appear.
        out << "#!/bin/sh\nhead -c 4095 /dev/zero | tr '\\0' a\nprintf '\\303\\274end'\n"
               "sleep 0.2\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ASSERT_TRUE(cli_spawn(state, script.string(), std::nullopt));
    ASSERT_TRUE(events.wait_exits(1));
    EXPECT_NE(events.text().find("a\u00fc"
                                 "end"),
              std::string::npos);
    EXPECT_EQ(events.text().find("\uFFFD"), std::string::npos);
}

}  // namespace
}  // namespace orlaya
