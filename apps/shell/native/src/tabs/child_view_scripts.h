#pragma once

// Waiting from a worker thread for work in child web views, which lives on the main thread: the
// hand-off itself and a script's answer, each bounded by a deadline so a busy or departed main
// loop never holds the worker forever.

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "orlaya/result.h"
#include "platform.h"

namespace orlaya {

using Deadline = std::chrono::steady_clock::time_point;

// Runs `fn` on the main thread and waits for its result until `deadline`. Nothing comes back when
// the time runs out or the main loop dropped the task; `fn` may still run later, so it must own
// what it touches.
template <class F>
auto on_main_until(F fn, Deadline deadline) -> std::optional<std::invoke_result_t<F>> {
    auto future = platform::on_main(std::move(fn));
    if (future.wait_until(deadline) != std::future_status::ready) {
        return std::nullopt;
    }
    try {
        return future.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

// How waiting for a script's answer ended.
struct ScriptAnswer {
    enum class Status { answered, unanswered, timed_out };
    Status status = Status::timed_out;
    std::string json;  // the answer's JSON text when answered
};

// Starts `script` in the child view `label` and waits until `deadline` for its answer.
// `unanswered`: the engine reported a failure or dropped the script (the view went away). Fails
// only when the script could not be started, with the missing view's or the platform's text.
[[nodiscard]] Result<ScriptAnswer> eval_in_child_view_until(const std::string& label,
                                                            const std::string& script,
                                                            Deadline deadline);

// The text a JSON string literal holds; nothing when `json` is not one.
[[nodiscard]] std::optional<std::string> json_string_literal(std::string_view json);

}  // namespace orlaya
