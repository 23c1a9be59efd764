/*
 * Wraps read, write and send in loops that retry interrupted calls and turn any other failure into
 * the system's message. read_all and read_up_to build on read_some and pull one block of up to 64
 * KiB at a time. write_all and send_all share put_all and differ only in the call they hand it.
 */
#include "orlaya/fd_io.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "orlaya/os_error.h"

namespace orlaya {
namespace {

constexpr size_t kReadBlock = 64 * 1024;

// Hands `bytes` to `put` (one system call that answers how many bytes it took, or -1) until
// all are taken.
template <class Put>
Result<void> put_all(std::string_view bytes, Put put) {
    while (!bytes.empty()) {
        ssize_t taken = put(bytes);
        // EINTR means the call was interrupted before taking anything, so the same remaining bytes
        // are offered again.
        if (taken < 0 && errno == EINTR) {
            continue;
        }
        if (taken < 0) {
            return fail(os_error_message(errno));
        }
        if (taken == 0) {
            return fail(os_error_message(EIO));
        }
        bytes.remove_prefix(static_cast<size_t>(taken));
    }
    return {};
}

}  // namespace

Result<size_t> read_some(int fd, std::span<char> buffer) {
    while (true) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got >= 0) {
            return static_cast<size_t>(got);
        }
        if (errno != EINTR) {
            return fail(os_error_message(errno));
        }
    }
}

Result<std::string> read_all(int fd) {
    // One below the largest size, so that limit + 1 in read_up_to cannot wrap to zero.
    return read_up_to(fd, std::numeric_limits<size_t>::max() - 1);
}

Result<std::string> read_up_to(int fd, size_t limit) {
    std::string text;
    std::string block(kReadBlock, '\0');
    while (text.size() <= limit) {
        // Never asks for more than limit + 1 in total: with limit 10 and 8 bytes held, at most 3
        // more are read, and the loop stops once 11 are held.
        size_t wanted = std::min(block.size(), limit + 1 - text.size());
        auto got = read_some(fd, std::span<char>(block.data(), wanted));
        if (!got) {
            return fail(got.error());
        }
        if (*got == 0) {
            break;
        }
        text.append(block, 0, *got);
    }
    return text;
}

Result<void> write_all(int fd, std::string_view bytes) {
    return put_all(bytes,
                   [fd](std::string_view rest) { return ::write(fd, rest.data(), rest.size()); });
}

Result<void> send_all(int socket, std::string_view bytes) {
    return put_all(bytes, [socket](std::string_view rest) {
        return ::send(socket, rest.data(), rest.size(), MSG_NOSIGNAL);
    });
}

}  // namespace orlaya
