#include "orlaya/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "orlaya/os_error.h"

namespace orlaya {

void UniqueFd::reset(int fd) noexcept {
    int old = std::exchange(fd_, fd);
    // Linux releases the descriptor even when close fails (EINTR included), so a failed close
    // is never retried: the number may already belong to another thread's file.
    if (old >= 0 && old != fd) {
        ::close(old);
    }
}

Result<void> UniqueFd::close() {
    int old = release();
    if (old >= 0 && ::close(old) != 0) {
        return fail(os_error_message(errno));
    }
    return {};
}

Result<Pipe> make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return fail(os_error_message(errno));
    }
    return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

}  // namespace orlaya
