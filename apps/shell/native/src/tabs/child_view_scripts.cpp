#include "tabs/child_view_scripts.h"

#include "tabs/tab_manager.h"

namespace orlaya {

Result<ScriptAnswer> eval_in_child_view_until(const std::string& label, const std::string& script,
                                              Deadline deadline) {
    auto [answer, giver] = MainAnswer<std::string>::make();
    auto started = on_main(
        // The task holds the only giver besides the script's callback, so a script that is never
        // started, fails or is dropped ends the wait at once.
        [label, script, giver = std::move(giver)]() -> Result<void> {
            if (!platform::child_view_exists(label)) {
                return fail(missing_view_message(label));
            }
            // A failed script gives nothing: its callback goes, and the waiter learns at once.
            return platform::eval_in_child_view(label, script, [giver](Result<std::string> json) {
                if (json) {
                    giver.give(std::move(*json));
                }
            });
        },
        deadline);
    if (!started) {
        if (started.error() == kMainThreadTimedOut) {
            return ScriptAnswer{.status = ScriptAnswer::Status::timed_out};
        }
        return fail(started.error());
    }
    auto json = answer.wait_until(deadline);
    if (json) {
        return ScriptAnswer{.status = ScriptAnswer::Status::answered, .json = std::move(*json)};
    }
    if (json.error() == kMainThreadTimedOut) {
        return ScriptAnswer{.status = ScriptAnswer::Status::timed_out};
    }
    if (json.error() == kMainThreadDropped) {
        return ScriptAnswer{.status = ScriptAnswer::Status::unanswered};
    }
    return fail(json.error());
}

std::optional<std::string> json_string_literal(std::string_view json) {
    auto value = platform::Json::parse(json, nullptr, false);
    if (value.is_discarded() || !value.is_string()) {
        return std::nullopt;
    }
    return value.get<std::string>();
}

}  // namespace orlaya
