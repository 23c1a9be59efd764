#pragma once

// What a local agent asks of the research bridge, and the seam between the HTTP side and the
// page loader: the server parses and admits requests, the loader turns one into a snapshot.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "orlaya/result.h"

namespace orlaya::research {

// Bridge bodies are compact JSON with members in alphabetical order, so the sorted object type.
using BridgeJson = nlohmann::json;

inline constexpr uint64_t kDefaultResearchTimeoutMs = 30000;

struct ResearchRequest {
    std::string url;
    std::optional<uint64_t> timeout_ms;  // absent or null: kDefaultResearchTimeoutMs
};

// Loads one page and hands back its snapshot object, or the error text the bridge answers with
// 502. Called on a connection thread while the research gate is held; it may block.
using PageLoader =
    std::function<Result<BridgeJson>(const ResearchRequest& request, uint64_t timeout_ms)>;

}  // namespace orlaya::research
