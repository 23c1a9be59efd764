#pragma once

// Waiting from a worker thread for a script's answer from a child web view, which lives on the
// main thread; bounded by a deadline so a busy or departed main loop never holds the worker.

#include <optional>
#include <string>
#include <string_view>

#include "commands/main_thread.h"
#include "orlaya/result.h"

namespace orlaya {

// How waiting for a script's answer ended.
struct ScriptAnswer {
    enum class Status { answered, unanswered, timed_out };
    Status status = Status::timed_out;
    std::string json;  // the answer's JSON text when answered
};

// Starts `script` in the child view `label` and waits until `deadline` for its answer.
// `unanswered`: the engine reported a failure or dropped the script (the view went away). Fails
// when the script could not be started, with the missing view's or the platform's text, and
// with kMainLoopEnded once the application is closing.
[[nodiscard]] Result<ScriptAnswer> eval_in_child_view_until(const std::string& label,
                                                            const std::string& script,
                                                            Deadline deadline);

// The text a JSON string literal holds; nothing when `json` is not one.
[[nodiscard]] std::optional<std::string> json_string_literal(std::string_view json);

}  // namespace orlaya
