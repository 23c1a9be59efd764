#pragma once

// The social tab windows: top-level windows, one web view each, created only for approved
// destinations. Window work is handed to the main thread; the callers are pool workers.

#include <cstdint>
#include <string>

#include "commands/command_registry.h"
#include "social/native_social_state.h"

namespace orlaya::social {

inline constexpr const char* kSocialTabTitle = "Tamberlyx · Social account";
inline constexpr int kSocialTabWidth = 1280;
inline constexpr int kSocialTabHeight = 900;

// The window label of an owned tab that still has its window.
[[nodiscard]] Result<std::string> owned_window(NativeSocialState& social, std::uint64_t tab_id);
// The tab's current address.
[[nodiscard]] Result<std::string> tab_address(const std::string& label);

[[nodiscard]] Result<Json> tabs_create(NativeSocialState& social,
                                       const std::string& planning_origin, const Json& data);
[[nodiscard]] Result<Json> tabs_get(NativeSocialState& social, std::uint64_t tab_id);
[[nodiscard]] Result<Json> tabs_update(NativeSocialState& social,
                                       const std::string& planning_origin, std::uint64_t tab_id,
                                       const Json& data);
[[nodiscard]] Result<Json> tabs_list(NativeSocialState& social);
[[nodiscard]] Result<Json> window_get(NativeSocialState& social, std::uint64_t tab_id);
[[nodiscard]] Result<Json> window_update(NativeSocialState& social, std::uint64_t tab_id);

}  // namespace orlaya::social
