#pragma once

#include <string>
#include <string_view>

namespace orlaya {

// Standard Base64 (the "+/" alphabet) with padding.
[[nodiscard]] std::string base64_encode(std::string_view bytes);

}  // namespace orlaya
