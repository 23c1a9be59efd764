#pragma once

// The planning-service relay: the console's only way to the planning service's device API. It
// adds the pairing token itself, so the page never holds it in a request of its own making.

#include <string>

#include "commands/command_registry.h"
#include "social/device_state.h"
#include "social/native_social_state.h"

namespace orlaya::social {

inline constexpr const char* kDeviceApiPath = "/api/corvane/device/";

struct RelaySettings {
    std::string planning_origin;  // serialised origin, no trailing slash
    long timeout_ms = 125'000;    // the whole request
};

// "http": {"url", "method", "body", "claim"} → {"status", "contentType", "body" (base64)}.
[[nodiscard]] Result<Json> relay_device_request(NativeSocialState& social,
                                                const DeviceStateStore& store,
                                                const RelaySettings& settings, const Json& data);

}  // namespace orlaya::social
