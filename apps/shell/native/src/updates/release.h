#pragma once

// What the update service's answer means: which release, if any, is offered to this build.

#include <optional>
#include <string>
#include <string_view>

#include "orlaya/result.h"

namespace orlaya::updates {

struct Release {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> date;
    std::string url;
    std::string signature;
};

// Replaces every "{{target}}" and "{{current_version}}".
std::string fill_endpoint(std::string_view endpoint_template, std::string_view target,
                          std::string_view current_version);

// Compares dot-separated numeric components ("0.1.10" > "0.1.9"; "1.2" == "1.2.0"); an optional
// leading "v" is allowed. Anything else is not a version.
[[nodiscard]] Result<int> compare_versions(std::string_view a, std::string_view b);

// 204: no update; other non-success statuses fail; 200 carries the newest release, offered only
// when newer than `current_version` and then only with an address and a signature for
// `platform_key` (or the single-platform "url" and "signature").
[[nodiscard]] Result<std::optional<Release>> interpret_answer(long status, std::string_view body,
                                                              std::string_view current_version,
                                                              std::string_view platform_key);

}  // namespace orlaya::updates
