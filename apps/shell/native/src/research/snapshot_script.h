#pragma once

// The script a research page runs to describe itself, and how its answer is read.

#include <optional>
#include <string_view>

#include "orlaya/result.h"
#include "research/research_request.h"

namespace orlaya::research {

// An expression whose value is always a JSON text: the snapshot, a request to wait, or an error.
extern const std::string_view kSnapshotScript;

// The snapshot carried by the script's answer (the engine's JSON of the value the script
// returned); nothing while the page asks to be polled again; else the error text for the caller.
[[nodiscard]] Result<std::optional<BridgeJson>> read_snapshot_answer(std::string_view answer);

}  // namespace orlaya::research
