#pragma once

// The social host's managed state: created empty at start-up, alive until the process ends,
// never persisted. Each member has its own lock, and no step holds two of them at once.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "commands/command_registry.h"
#include "orlaya/guarded.h"

namespace orlaya::social {

using EventQueue = Guarded<std::vector<Json>>;

struct NativeSocialState {
    // Page-automation events waiting for the "events" action; shared so that an attachment can
    // keep pushing into it on its own.
    std::shared_ptr<EventQueue> events = std::make_shared<EventQueue>();
    // One counter for tab ids and upload ids, so neither kind ever repeats within a run.
    std::atomic<std::uint64_t> next_id{0};
    // Tab id to window label of every social tab window this process created.
    Guarded<std::map<std::uint64_t, std::string>> tabs;
    // Serialises every read-modify-write of the device-state file; it guards the file, not a value.
    Guarded<std::monostate> storage_lock;
    // Upload id to its registry record (a JSON object).
    Guarded<std::map<std::uint64_t, Json>> uploads;
    Guarded<std::set<std::uint64_t>> attached;
};

// An id read from a call: any integer from 0 up, however the JSON value stores it; nothing for
// negative numbers, fractions and every other type.
inline std::optional<std::uint64_t> unsigned_id(const Json& value) {
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>();
    }
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    return std::nullopt;
}

}  // namespace orlaya::social
