/*
 * Tests UniqueFd, make_pipe and the descriptor I/O helpers against real pipes and sockets. Each
 * test makes its own descriptors. Writes that could fill a pipe run against a reader thread, and
 * the tests that change how a signal is handled put the previous handling back afterwards.
 */
#include "orlaya/fd_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "orlaya/unique_fd.h"

namespace orlaya {
namespace {

using namespace std::chrono_literals;

// F_GETFD fails on a descriptor that is not open, which is how the tests see whether a close
// happened.
bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// On failure the test is marked failed and an empty Pipe, holding -1 at both ends, is returned so
// the caller can go on.
Pipe new_pipe() {
    auto made = make_pipe();
    EXPECT_TRUE(made.has_value()) << made.error();
    return made ? std::move(*made) : Pipe{};
}

// Ignores SIGPIPE while it lives, so a write to a pipe without a reader fails instead of ending
// the test program.
class IgnoredSigpipe {
public:
    IgnoredSigpipe() {
        // Saves the current handling in previous_ so that the destructor can put it back.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &previous_);
    }
    ~IgnoredSigpipe() { ::sigaction(SIGPIPE, &previous_, nullptr); }
    IgnoredSigpipe(const IgnoredSigpipe&) = delete;
    IgnoredSigpipe& operator=(const IgnoredSigpipe&) = delete;

private:
    struct sigaction previous_ {};
};

TEST(UniqueFd, ClosesExactlyWhatItStillHolds) {
    Pipe pipe = new_pipe();
    int read_end = pipe.read_end.get();
    int write_end = pipe.write_end.get();
    {
        // Moving takes the descriptor without closing it, and the new owner closes it when the
        // block ends.
        UniqueFd moved(std::move(pipe.read_end));
        EXPECT_FALSE(pipe.read_end.valid());
        EXPECT_EQ(moved.get(), read_end);
        EXPECT_TRUE(is_open(read_end));
    }
    EXPECT_FALSE(is_open(read_end));

    int kept = pipe.write_end.release();
    EXPECT_EQ(kept, write_end);
    // After release the end holds nothing, so reset closes nothing and the kept number stays open.
    pipe.write_end.reset();
    EXPECT_TRUE(is_open(kept));
    UniqueFd again(kept);
    // Move-assigning an empty UniqueFd closes what was held.
    again = UniqueFd();
    EXPECT_FALSE(is_open(kept));
}

TEST(UniqueFd, CloseReportsTheSystemsAnswer) {
    Pipe pipe = new_pipe();
    EXPECT_TRUE(pipe.read_end.close().has_value());
    EXPECT_FALSE(pipe.read_end.valid());
    EXPECT_TRUE(pipe.read_end.close().has_value()) << "holding nothing, there is nothing to close";

    // The number is closed behind the UniqueFd's back, so its own close finds nothing there and
    // reports the system's answer.
    int number = pipe.write_end.release();
    ::close(number);
    auto closed = UniqueFd(number).close();
    ASSERT_FALSE(closed.has_value());
    EXPECT_EQ(closed.error(), "Bad file descriptor (os error 9)");
}

TEST(MakePipe, BothEndsAreClosedOnExec) {
    Pipe pipe = new_pipe();
    EXPECT_EQ(::fcntl(pipe.read_end.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(::fcntl(pipe.write_end.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST(WriteAll, EveryByteArrivesInOrder) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string large(1 << 20, '\0');  // far beyond what a pipe buffers: many partial writes
    for (size_t i = 0; i < large.size(); ++i) {
        // Adding the 4096-byte block number keeps the pattern from repeating every 256 bytes, so a
        // misplaced block shows.
        large[i] = static_cast<char>(i * 7 + i / 4096);
    }
    const Case cases[] = {
        {"nothing", ""},
        {"one byte", "x"},
        {"bytes of every kind", std::string("a\0\xFF\n", 4)},
        {"more than the pipe holds", large},
    };
    for (const auto& c : cases) {
        Pipe pipe = new_pipe();
        Result<std::string> received;
        // The reader drains the pipe while write_all runs; without it, a write larger than the
        // pipe buffer would wait forever.
        std::thread reader([&] { received = read_all(pipe.read_end.get()); });
        auto written = write_all(pipe.write_end.get(), c.bytes);
        // Closing the write end gives the reader its end of input.
        pipe.write_end.reset();
        reader.join();
        ASSERT_TRUE(written.has_value()) << c.name << ": " << written.error();
        ASSERT_TRUE(received.has_value()) << c.name << ": " << received.error();
        EXPECT_TRUE(*received == c.bytes) << c.name;
    }
}

TEST(WriteAll, NothingToWriteMakesNoCall) {
    // Writing to -1 would fail, so success shows that no call was made.
    EXPECT_TRUE(write_all(-1, "").has_value());
    EXPECT_TRUE(send_all(-1, "").has_value());
}

TEST(WriteAll, FailuresAreTheSystemsText) {
    IgnoredSigpipe ignored;
    Pipe pipe = new_pipe();
    // With no reader the write fails with EPIPE, and the ignored signal keeps it from ending the
    // program.
    pipe.read_end.reset();
    struct Case {
        const char* name;
        int fd;
        std::string error;
    };
    const Case cases[] = {
        {"a pipe nobody reads", pipe.write_end.get(), "Broken pipe (os error 32)"},
        {"no descriptor", -1, "Bad file descriptor (os error 9)"},
    };
    for (const auto& c : cases) {
        auto written = write_all(c.fd, "x");
        ASSERT_FALSE(written.has_value()) << c.name;
        EXPECT_EQ(written.error(), c.error) << c.name;
    }
}

// Without SIGPIPE ignored: a socket write must not raise it.
TEST(SendAll, APeerThatHasGoneIsAnErrorNotASignal) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    UniqueFd ours(ends[0]);
    UniqueFd theirs(ends[1]);
    ASSERT_TRUE(send_all(ours.get(), "hello").has_value());
    char got[5];
    ASSERT_EQ(::read(theirs.get(), got, sizeof(got)), 5);
    EXPECT_EQ(std::string(got, 5), "hello");

    // Closing the peer makes the next send fail, and MSG_NOSIGNAL in send_all keeps it an error
    // even with SIGPIPE at its default.
    theirs.reset();
    auto sent = send_all(ours.get(), "x");
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error(), "Broken pipe (os error 32)");
}

TEST(ReadAll, AReadFailureIsTheSystemsText) {
    Pipe pipe = new_pipe();
    // The write end of a pipe is not open for reading, so read fails with EBADF.
    auto text = read_all(pipe.write_end.get());
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), "Bad file descriptor (os error 9)");
}

// Atomic because the handler runs on the reader thread while the main thread reads the count.
std::atomic<int> interruptions{0};

void count_interruption(int) {
    ++interruptions;
}

// A signal whose handler does not ask for restarts interrupts a read that waits; the read is
// then tried again instead of reported.
TEST(ReadAll, AnInterruptedReadIsRetried) {
    struct sigaction handler {};
    handler.sa_handler = count_interruption;  // no SA_RESTART
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &handler, &previous), 0);
    Pipe pipe = new_pipe();
    Result<std::string> received;
    std::thread reader([&] { received = read_all(pipe.read_end.get()); });
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(20ms);  // lets the reader reach its waiting read
        ::pthread_kill(reader.native_handle(), SIGUSR1);
    }
    ASSERT_TRUE(write_all(pipe.write_end.get(), "after the signals").has_value());
    pipe.write_end.reset();
    reader.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    // Only at least one, since the sleeps do not promise that each signal finds the reader
    // waiting.
    EXPECT_GE(interruptions.load(), 1);
    ASSERT_TRUE(received.has_value()) << received.error();
    EXPECT_EQ(*received, "after the signals");
}

}  // namespace
}  // namespace orlaya
