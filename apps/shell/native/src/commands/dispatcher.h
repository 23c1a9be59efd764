#pragma once

#include <functional>
#include <string_view>

#include "commands/command_registry.h"
#include "commands/worker_pool.h"

namespace orlaya {

using Answer = std::function<void(Result<Json>)>;

// Answers one call: unknown names and bad arguments at once, synchronous commands on the calling
// (main) thread, asynchronous ones on the pool, blocking ones on the blocking pool. `answer` is
// called exactly once.
void dispatch(const CommandRegistry& registry, TaskPool& pool, BlockingPool& blocking,
              const CallContext& context, std::string_view name, const Json& args, Answer answer);
// For callers without a blocking pool: blocking commands run on `pool`.
void dispatch(const CommandRegistry& registry, TaskPool& pool, const CallContext& context,
              std::string_view name, const Json& args, Answer answer);

}  // namespace orlaya
