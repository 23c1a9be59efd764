#pragma once

#include <span>
#include <string>

namespace orlaya {

// Two lower-case hexadecimal digits per byte, most significant first.
[[nodiscard]] std::string hex_encode(std::span<const unsigned char> bytes);

}  // namespace orlaya
