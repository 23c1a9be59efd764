/*
 * Decodes and encodes standard padded base64. Decoding walks the text four characters at a time,
 * maps each through a table built at compile time from the alphabet, and refuses a bad length, a
 * bad character or non-zero hidden bits, naming the offending offset. Encoding fills a buffer of
 * the final size three bytes at a time.
 */
#include "social/media_base64.h"

#include <array>
#include <cstdint>

namespace orlaya::social {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xff;

// Every byte outside the alphabet, '=' included, maps to kInvalid, so padding is accepted only
// where the tail count below expects it.
constexpr std::array<std::uint8_t, 256> decoding_table() {
    std::array<std::uint8_t, 256> table{};
    table.fill(kInvalid);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr auto kDecode = decoding_table();

std::string invalid_at(std::size_t offset) {
    return "Invalid base64: unexpected character at offset " + std::to_string(offset);
}

}  // namespace

Result<std::string> base64_decode_strict(std::string_view text) {
    // Empty text passes this test and decodes to an empty string.
    if (text.size() % 4 != 0) {
        return fail("Invalid base64: the length is not a multiple of four");
    }
    // Only the last group may hold padding: "==" leaves two letters and one byte, "=" three
    // letters and two bytes. An '=' anywhere else, as the second character of a last group "A=B=",
    // reaches kInvalid.
    std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        bool last = at + 4 == text.size();
        std::size_t letters = last ? 4 - padding : 4;
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            // Padded positions contribute zero bits, so every group still fills 24 bits before the
            // bytes are taken out.
            std::uint8_t value =
                i < letters ? kDecode[static_cast<unsigned char>(text[at + i])] : 0;
            if (value == kInvalid) {
                return fail(invalid_at(at + i));
            }
            group = (group << 6) | value;
        }
        out.push_back(static_cast<char>(group >> 16));
        if (letters > 2) {
            out.push_back(static_cast<char>((group >> 8) & 0xff));
        }
        if (letters > 3) {
            out.push_back(static_cast<char>(group & 0xff));
        }
        // Bits that padding hides must be zero, or two texts would decode to the same bytes.
        if ((letters == 2 && (group & 0xffff) != 0) || (letters == 3 && (group & 0xff) != 0)) {
            return fail(invalid_at(at + letters - 1));
        }
    }
    return out;
}

// Written in place into a buffer of the final size: a relayed answer is tens of megabytes, and
// appending one character at a time made the encoding cost more than the transfer.
std::string base64_encode_padded(std::string_view bytes) {
    // Prefilling with '=' writes the padding in advance: 4 input bytes give (4 + 2) / 3 * 4 = 8
    // characters, the loop writes 4, the tail 2, and the last 2 stay '='.
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    char* to = out.data();
    const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t whole = bytes.size() / 3 * 3;
    for (std::size_t at = 0; at < whole; at += 3, to += 4) {
        std::uint32_t group =
            (std::uint32_t{from[at]} << 16) | (std::uint32_t{from[at + 1]} << 8) | from[at + 2];
        // The group holds 24 bits, so each shift and mask yields an index from 0 to 63 into the
        // alphabet.
        to[0] = kAlphabet[group >> 18];
        to[1] = kAlphabet[(group >> 12) & 63];
        to[2] = kAlphabet[(group >> 6) & 63];
        to[3] = kAlphabet[group & 63];
    }
    std::size_t rest = bytes.size() - whole;
    if (rest > 0) {
        std::uint32_t group = std::uint32_t{from[whole]} << 16;
        if (rest == 2) {
            group |= std::uint32_t{from[whole + 1]} << 8;
        }
        to[0] = kAlphabet[group >> 18];
        to[1] = kAlphabet[(group >> 12) & 63];
        if (rest == 2) {
            to[2] = kAlphabet[(group >> 6) & 63];
        }
    }
    return out;
}

}  // namespace orlaya::social
