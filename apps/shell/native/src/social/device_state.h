#pragma once

// The device state: one JSON file under the application-data folder that holds the pairing with
// the planning service, the connected accounts and the publication records. It is always
// replaced whole, so a reader sees either the previous or the new state, never a mix.

#include <cstddef>
#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "commands/command_registry.h"
#include "social/native_social_state.h"

namespace orlaya::social {

inline constexpr std::size_t kDeviceStateLimit = 4'194'304;
inline constexpr const char* kDeviceStateFolder = "social-automation";
inline constexpr const char* kDeviceStateFile = "device-state.json";
inline constexpr const char* kDeviceStatePending = "device-state.pending";

// The steps of a write after the new text is known, in order; tests fail one to show that the
// previous file survives.
enum class WriteStep { Open, Write, Sync, Close, Rename };

struct DeviceStateStore {
    std::function<Result<std::filesystem::path>()> data_dir;
    // Runs before each write step; a failure it returns stands for that step failing.
    std::function<Result<void>(WriteStep)> before_step;
};

// The store on the platform's application-data folder.
[[nodiscard]] DeviceStateStore platform_device_state_store();

// Creates the folder as needed and answers the file's path.
[[nodiscard]] Result<std::filesystem::path> device_state_path(const DeviceStateStore& store);
// The stored value (any JSON value), or an empty object when there is no file yet.
[[nodiscard]] Result<nlohmann::json> read_device_state(const DeviceStateStore& store);
// Replaces the file with `state` in compact form; on any failure the old file is left as it was.
[[nodiscard]] Result<void> write_device_state(const DeviceStateStore& store,
                                              const nlohmann::json& state);

// The three storage actions, each under the state's storage lock.
[[nodiscard]] Result<Json> storage_get(NativeSocialState& social, const DeviceStateStore& store);
[[nodiscard]] Result<Json> storage_set(NativeSocialState& social, const DeviceStateStore& store,
                                       const Json& data);
[[nodiscard]] Result<Json> storage_remove(NativeSocialState& social, const DeviceStateStore& store,
                                          const Json& data);

// The pairing token, read under the storage lock and released before the caller goes on.
[[nodiscard]] Result<std::string> pairing_token(NativeSocialState& social,
                                                const DeviceStateStore& store);

}  // namespace orlaya::social
