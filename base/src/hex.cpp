/*
 * Turns bytes into lower-case hex by indexing a digit table with each nibble, high nibble first,
 * so 0xA5 gives "a5".
 */
#include "orlaya/hex.h"

namespace orlaya {

std::string hex_encode(std::span<const unsigned char> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (unsigned char byte : bytes) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0F]);
    }
    return hex;
}

}  // namespace orlaya
