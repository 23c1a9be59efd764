/*
 * Runs one named command: it looks the command up, checks and extracts its arguments, and then
 * either answers on the calling thread or queues the call on the task pool. Every failure goes
 * back through answer rather than being thrown.
 */
#include "dispatcher.h"

#include <memory>

namespace orlaya {

void dispatch(const CommandRegistry& registry, TaskPool& pool, const CallContext& context,
              std::string_view name, const Json& args, Answer answer) {
    const CommandSpec* spec = registry.find(name);
    if (spec == nullptr) {
        answer(fail("command not found: " + std::string(name)));
        return;
    }
    auto extracted = extract_args(*spec, args);
    if (!extracted) {
        answer(fail(extracted.error()));
        return;
    }
    // Every mode other than Sync is queued on the pool passed in.
    if (spec->mode == Mode::Sync) {
        answer(invoke_guarded(*spec, context, *extracted));
        return;
    }
    // spec points into the registry, so the registry must outlive the queued task; the context,
    // the arguments and the answer are moved or copied into the task.
    pool.submit([spec, context, args = std::move(*extracted), answer = std::move(answer)] {
        answer(invoke_guarded(*spec, context, args));
    });
}

}  // namespace orlaya
