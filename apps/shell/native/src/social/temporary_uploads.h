#pragma once

// Temporary uploads: media files written into the application-cache folder so that a platform's
// file field can be handed one, and the in-memory registry of those written in this run.

#include <cstddef>
#include <filesystem>
#include <functional>

#include "commands/command_registry.h"
#include "social/native_social_state.h"

namespace orlaya::social {

inline constexpr std::size_t kMaxMediaBytes = 52'428'800;
inline constexpr const char* kUploadFolder = "Tamberlyx Social/Temporary Uploads/";

using FolderResolver = std::function<Result<std::filesystem::path>()>;

// "download": {"filename", "url"} → the new upload's id.
[[nodiscard]] Result<Json> download_upload(NativeSocialState& social,
                                           const FolderResolver& cache_dir, const Json& data);
// "download_search": {"id"} → [record] or [].
[[nodiscard]] Result<Json> search_upload(NativeSocialState& social, const Json& data);
// "download_remove": {"id"} → null; the record stays with "exists" false.
[[nodiscard]] Result<Json> remove_upload(NativeSocialState& social, const Json& data);

// Whether `name` (a JSON value) is the "filename" of a registered upload that still exists.
[[nodiscard]] Result<bool> is_live_upload(NativeSocialState& social, const Json& name);

}  // namespace orlaya::social
