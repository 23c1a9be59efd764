#pragma once

// A terminal's output read in bursts: whatever the program has written by the time the first
// bytes are read goes out as one piece, so a program printing a large file costs a few events
// instead of one per read, while a lone key's echo still goes out the moment it is read.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "orlaya/result.h"
#include "orlaya/utf8.h"

namespace orlaya {

struct BurstLimits {
    // Bytes asked for in one read.
    size_t read_block = 16 * 1024;
    // A read this large means the program writes faster than it is read: a pseudo-terminal hands
    // over at most about 4 KiB per read then, however large the block asked for.
    size_t busy_read = 4095;
    // A piece ends once it holds this many bytes.
    size_t max_bytes = 256 * 1024;
    // After a busy read more is on the way: it is waited for this long. After a shorter read the
    // piece ends as soon as nothing more is ready.
    std::chrono::milliseconds wait_after_busy_read{2};
    // A steady stream still goes out this often.
    std::chrono::milliseconds max_age{8};
};

class TerminalOutput {
public:
    // Reads `fd`, which the caller keeps open while this reads it.
    explicit TerminalOutput(int fd, BurstLimits limits = {});

    // The next piece of text, split only between whole characters; blocks until the first of its
    // bytes arrives. Empty when the bytes read so far end inside a character. nullopt once the
    // input has ended (or failed), after the last piece.
    [[nodiscard]] std::optional<std::string> next();

private:
    // One read into the end of `burst_`: false at the end of the input or on a failure.
    bool read_more();

    int fd_;
    BurstLimits limits_;
    Utf8Stream utf8_;
    std::string burst_;
    bool ended_ = false;
};

}  // namespace orlaya
