#include "tabs/child_view_scripts.h"

#include <memory>

#include "tabs/tab_manager.h"

namespace orlaya {

Result<ScriptAnswer> eval_in_child_view_until(const std::string& label, const std::string& script,
                                              Deadline deadline) {
    // A one-slot channel: the promise lives in the callback, so a callback dropped unanswered
    // (a failed script, a view gone) breaks it and the wait ends at once.
    auto slot = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answer = slot->get_future();
    auto started = on_main_until(
        [label, script, slot = std::move(slot)]() mutable -> Result<void> {
            if (!platform::child_view_exists(label)) {
                return fail(missing_view_message(label));
            }
            return platform::eval_in_child_view(
                label, script, [slot = std::move(slot)](Result<std::string> json) mutable {
                    if (json && slot) {
                        slot->set_value(std::move(*json));
                        slot.reset();
                    }
                });
        },
        deadline);
    if (!started) {
        return ScriptAnswer{.status = ScriptAnswer::Status::timed_out};
    }
    if (!*started) {
        return fail(started->error());
    }
    if (answer.wait_until(deadline) != std::future_status::ready) {
        return ScriptAnswer{.status = ScriptAnswer::Status::timed_out};
    }
    try {
        return ScriptAnswer{.status = ScriptAnswer::Status::answered, .json = answer.get()};
    } catch (const std::future_error&) {
        return ScriptAnswer{.status = ScriptAnswer::Status::unanswered};
    }
}

std::optional<std::string> json_string_literal(std::string_view json) {
    auto value = platform::Json::parse(json, nullptr, false);
    if (value.is_discarded() || !value.is_string()) {
        return std::nullopt;
    }
    return value.get<std::string>();
}

}  // namespace orlaya
