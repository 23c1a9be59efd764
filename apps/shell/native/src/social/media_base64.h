#pragma once

// Standard base64 (RFC 4648 alphabet, "=" padding required) for media payloads of tens of
// megabytes: strict, so a payload decodes to exactly one byte sequence or is refused.

#include <string>
#include <string_view>

#include "orlaya/result.h"

namespace orlaya::social {

[[nodiscard]] Result<std::string> base64_decode_strict(std::string_view text);
[[nodiscard]] std::string base64_encode_padded(std::string_view bytes);

}  // namespace orlaya::social
