/*
 * Encodes bytes as padded Base64 by packing each group of up to three bytes into a 24-bit value
 * and cutting it into four 6-bit indices into the alphabet.
 */
#include "orlaya/base64.h"

#include <algorithm>
#include <cstdint>

namespace orlaya {

std::string base64_encode(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << 16;
        std::size_t present = std::min<std::size_t>(3, bytes.size() - i);
        if (present > 1) {
            group |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1])) << 8;
        }
        if (present > 2) {
            group |= static_cast<std::uint8_t>(bytes[i + 2]);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // Character k is written only while k <= present, so one byte gives two characters and
            // "==" ("f", 0x66, becomes "Zg=="), and two bytes give three and "=".
            out += k <= present ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
        }
    }
    return out;
}

}  // namespace orlaya
