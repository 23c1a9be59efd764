#pragma once

#include <exception>
#include <mutex>
#include <utility>

#include "orlaya/result.h"

namespace orlaya {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

// A value behind a mutex that remembers when a holder failed while holding it: once an
// exception unwinds through a guard, every later lock() fails instead of handing out state
// that may be half-changed.
template <class T>
class Guarded {
public:
    class Guard {
    public:
        Guard(Guarded* owner, std::unique_lock<std::mutex> lock)
            : owner_(owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)),
              lock_(std::move(other.lock_)),
              exceptions_(other.exceptions_) {}
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() {
            if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_) {
                owner_->poisoned_ = true;
            }
        }

        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }

    private:
        Guarded* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    [[nodiscard]] Result<Guard> lock() {
        std::unique_lock<std::mutex> held(mutex_);
        if (poisoned_) {
            return fail(kPoisonedLock);
        }
        return Guard(this, std::move(held));
    }

private:
    std::mutex mutex_;
    T value_{};
    bool poisoned_ = false;
};

}  // namespace orlaya
