#pragma once

// The one way a worker waits for the main thread: work handed to it with `on_main`, and answers
// it gives later (a script's value, a finished load) through a `MainAnswer`. Every wait has a
// deadline, and every wait ends at once when the main loop has ended, since nothing runs on the
// main thread after that.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "orlaya/result.h"
#include "platform.h"

namespace orlaya {

using Deadline = std::chrono::steady_clock::time_point;

[[nodiscard]] inline Deadline deadline_in(std::chrono::steady_clock::duration wait) {
    return std::chrono::steady_clock::now() + wait;
}

// How long a command waits for a short piece of window work when the main thread is busy
// (layout, page loads); past it the command fails instead of holding its worker.
inline constexpr std::chrono::seconds kMainThreadWait{10};

inline constexpr std::string_view kMainThreadTimedOut = "timed out waiting for the main thread";
inline constexpr std::string_view kMainLoopEnded = platform::kMainLoopEndedMessage;
inline constexpr std::string_view kMainThreadDropped =
    "the main thread dropped the work unanswered";
// Followed by what the work threw.
inline constexpr std::string_view kMainThreadThrew = "failed on the main thread: ";

namespace detail {

// Every answer shares this lock and condition, so the end of the main loop wakes all waiters.
std::mutex& answer_mutex();
std::condition_variable& answer_ready();
// Makes sure the end of the main loop reaches the waiters; idempotent.
void watch_main_loop();

template <class T>
struct AnswerState {
    std::optional<Result<T>> value;
    bool dropped = false;  // every giver went away without giving
};

// Held by the givers; the last one going without having given tells the waiter.
template <class T>
struct GiverToken {
    explicit GiverToken(std::shared_ptr<AnswerState<T>> state) : state(std::move(state)) {}
    GiverToken(const GiverToken&) = delete;
    GiverToken& operator=(const GiverToken&) = delete;
    ~GiverToken() {
        {
            std::lock_guard lock(answer_mutex());
            if (!state->value) {
                state->dropped = true;
            }
        }
        answer_ready().notify_all();
    }
    std::shared_ptr<AnswerState<T>> state;
};

template <class R>
struct Flatten {
    using type = R;
};
template <class T>
struct Flatten<Result<T>> {
    using type = T;
};

}  // namespace detail

template <class T>
class MainAnswer;

// The giving end of a `MainAnswer`, for callbacks the main thread runs. Copies share it; the
// first value given is the answer, later ones are ignored.
template <class T>
class MainGiver {
public:
    void give(Result<T> value) const {
        {
            std::lock_guard lock(detail::answer_mutex());
            if (!token_->state->value) {
                token_->state->value = std::move(value);
            }
        }
        detail::answer_ready().notify_all();
    }

private:
    friend class MainAnswer<T>;
    explicit MainGiver(std::shared_ptr<detail::GiverToken<T>> token) : token_(std::move(token)) {}
    std::shared_ptr<detail::GiverToken<T>> token_;
};

// A value the main thread hands to one waiting thread, once.
template <class T>
class MainAnswer {
public:
    // The waiting end and its giver.
    [[nodiscard]] static std::pair<MainAnswer, MainGiver<T>> make() {
        detail::watch_main_loop();
        auto state = std::make_shared<detail::AnswerState<T>>();
        auto token = std::make_shared<detail::GiverToken<T>>(state);
        return {MainAnswer(std::move(state)), MainGiver<T>(std::move(token))};
    }

    // The given value (its own failure included), or kMainLoopEnded, kMainThreadDropped or
    // kMainThreadTimedOut, whichever comes first.
    [[nodiscard]] Result<T> wait_until(Deadline deadline) {
        std::unique_lock lock(detail::answer_mutex());
        detail::answer_ready().wait_until(lock, deadline, [this] {
            return state_->value || state_->dropped || platform::main_loop_ended();
        });
        if (state_->value) {
            return std::move(*state_->value);
        }
        // Queued work is dropped when the loop ends, so a dropped giver may mean just that.
        if (platform::main_loop_ended()) {
            return fail(std::string(kMainLoopEnded));
        }
        if (state_->dropped) {
            return fail(std::string(kMainThreadDropped));
        }
        return fail(std::string(kMainThreadTimedOut));
    }

private:
    explicit MainAnswer(std::shared_ptr<detail::AnswerState<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::AnswerState<T>> state_;
};

// What `on_main(fn, …)` answers: `fn`'s own Result as it is, any other value wrapped in one.
template <class F>
using MainResult = Result<typename detail::Flatten<std::invoke_result_t<F&>>::type>;

// Runs `fn` on the main thread (at once when already there) and waits until `deadline` for what
// it returns. Besides `fn`'s own failures it fails with kMainThreadTimedOut, kMainLoopEnded, or
// kMainThreadThrew and the text of what `fn` threw. After a timed-out wait `fn` may still run, so
// it must own everything it touches but the managed state.
template <class F>
[[nodiscard]] MainResult<F> on_main(F fn, Deadline deadline) {
    using Value = typename MainResult<F>::value_type;
    auto [answer, giver] = MainAnswer<Value>::make();
    platform::post_main([fn = std::move(fn), giver = std::move(giver)]() mutable {
        MainResult<F> result = [&]() -> MainResult<F> {
            try {
                if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
                    fn();
                    return {};
                } else {
                    return fn();
                }
            } catch (const std::exception& error) {
                return fail(std::string(kMainThreadThrew) + error.what());
            } catch (...) {
                return fail(std::string(kMainThreadThrew) + "unknown error");
            }
        }();
        giver.give(std::move(result));
    });
    return answer.wait_until(deadline);
}

}  // namespace orlaya
