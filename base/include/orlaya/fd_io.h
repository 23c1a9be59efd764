#pragma once

// Whole reads and writes over a descriptor the caller owns. Interrupted calls are retried;
// every other failure is the system's text (os_error_message).

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "orlaya/result.h"

namespace orlaya {

// One read into `buffer`: how many bytes arrived, 0 at the end of the input.
[[nodiscard]] Result<size_t> read_some(int fd, std::span<char> buffer);

// Everything up to the end of the input.
[[nodiscard]] Result<std::string> read_all(int fd);

// Up to the end of the input, but never more than `limit` + 1 bytes: a caller that finds more
// than `limit` knows the input is too large without having read all of it.
[[nodiscard]] Result<std::string> read_up_to(int fd, size_t limit);

// All of `bytes`, in as many writes as it takes; nothing to write makes no call at all. A write
// that takes nothing is reported as an I/O error instead of being repeated forever. A pipe with
// no reader raises SIGPIPE as the process has it set.
[[nodiscard]] Result<void> write_all(int fd, std::string_view bytes);

// write_all for a socket, which never raises SIGPIPE: a peer that has gone is an error.
[[nodiscard]] Result<void> send_all(int socket, std::string_view bytes);

}  // namespace orlaya
