/*
 * Reads a terminal descriptor in bursts. next() makes one blocking read, then keeps reading while
 * more is ready, until a byte cap or an age limit is reached. The burst then passes through a
 * UTF-8 stream, so pieces break only between characters.
 */
#include "cli/terminal_output.h"

#include <poll.h>

#include <algorithm>
#include <span>

#include "orlaya/fd_io.h"

namespace orlaya {
namespace {

using Clock = std::chrono::steady_clock;

// Whether `fd` has something to read (or has ended) within `wait`.
bool readable_within(int fd, std::chrono::milliseconds wait) {
    pollfd entry{fd, POLLIN, 0};
    // A timeout (0) and a poll error (-1) both count as nothing ready, which ends the burst.
    return poll(&entry, 1, static_cast<int>(wait.count())) > 0;
}

}  // namespace

TerminalOutput::TerminalOutput(int fd, BurstLimits limits) : fd_(fd), limits_(limits) {
    burst_.reserve(limits_.max_bytes + limits_.read_block);
}

bool TerminalOutput::read_more() {
    size_t before = burst_.size();
    burst_.resize(before + limits_.read_block);
    auto got = read_some(fd_, std::span<char>(burst_.data() + before, limits_.read_block));
    // A failed read appends nothing, so the buffer shrinks back to its size before the call.
    burst_.resize(before + (got ? *got : 0));
    return got && *got > 0;
}

std::optional<std::string> TerminalOutput::next() {
    if (ended_) {
        return std::nullopt;
    }
    burst_.clear();
    if (!read_more()) {
        ended_ = true;
        std::string tail = utf8_.finish();
        return tail.empty() ? std::nullopt : std::optional<std::string>(std::move(tail));
    }
    auto started = Clock::now();
    size_t last_read = burst_.size();
    while (burst_.size() < limits_.max_bytes) {
        auto age = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        if (age >= limits_.max_age) {
            break;
        }
        // With the default limits, a 4096-byte read reaches busy_read, so up to 2 ms (never past
        // the 8 ms age) is waited for more. A 10-byte echo gets a zero wait, so the piece ends
        // unless more bytes are already ready.
        auto wait = last_read >= limits_.busy_read
                        ? std::min(limits_.wait_after_busy_read, limits_.max_age - age)
                        : std::chrono::milliseconds(0);
        size_t before = burst_.size();
        // An end met here is met again by the next call's first read, after this piece has gone.
        if (!readable_within(fd_, wait) || !read_more()) {
            break;
        }
        last_read = burst_.size() - before;
    }
    return utf8_.feed(burst_);
}

}  // namespace orlaya
