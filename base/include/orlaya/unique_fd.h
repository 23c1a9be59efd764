#pragma once

#include <utility>

#include "orlaya/result.h"

namespace orlaya {

// Owns one file descriptor and closes it exactly once, on every path out. Move-only; -1 holds
// nothing.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    [[nodiscard]] int get() const noexcept { return fd_; }
    [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    // Gives the descriptor up without closing it.
    [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }
    // Closes what is held, ignoring close's answer, and holds `fd` instead.
    void reset(int fd = -1) noexcept;
    // Closes what is held and reports close's failure: a write to a file may fail only here.
    [[nodiscard]] Result<void> close();

private:
    int fd_ = -1;
};

// Both ends of a new pipe, closed on exec.
struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

[[nodiscard]] Result<Pipe> make_pipe();

}  // namespace orlaya
