/*
 * Routes one call by name. A failed lookup or argument check is answered at once, and Sync
 * commands run inline. Other commands are queued as a task that owns its checked arguments and the
 * answer. Both public overloads share dispatch_to, and a null blocking pool sends Blocking
 * commands to the ordinary pool.
 */
#include "commands/dispatcher.h"

#include <memory>

namespace orlaya {

namespace {

void dispatch_to(const CommandRegistry& registry, TaskPool& pool, BlockingPool* blocking,
                 const CallContext& context, std::string_view name, const Json& args,
                 Answer answer) {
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
    if (spec->mode == Mode::Sync) {
        answer(invoke_guarded(*spec, context, *extracted));
        return;
    }
    // spec is held as a pointer into the registry, so the registry must outlive queued tasks; the
    // checked arguments and the answer are moved into the task.
    auto task = [spec, context, args = std::move(*extracted), answer = std::move(answer)] {
        answer(invoke_guarded(*spec, context, args));
    };
    if (spec->mode == Mode::Blocking && blocking != nullptr) {
        blocking->submit(std::move(task));
    } else {
        pool.submit(std::move(task));
    }
}

}  // namespace

void dispatch(const CommandRegistry& registry, TaskPool& pool, BlockingPool& blocking,
              const CallContext& context, std::string_view name, const Json& args, Answer answer) {
    dispatch_to(registry, pool, &blocking, context, name, args, std::move(answer));
}

void dispatch(const CommandRegistry& registry, TaskPool& pool, const CallContext& context,
              std::string_view name, const Json& args, Answer answer) {
    dispatch_to(registry, pool, nullptr, context, name, args, std::move(answer));
}

}  // namespace orlaya
