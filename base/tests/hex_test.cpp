/*
 * Checks hex_encode against fixed cases and against every byte value: the output is two lower-case
 * digits per byte, high nibble first, and an empty input gives an empty string.
 */
#include "orlaya/hex.h"

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

namespace orlaya {
namespace {

TEST(HexEncode, TwoLowerCaseDigitsPerByteMostSignificantFirst) {
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        std::string hex;
    };
    const Case cases[] = {
        {"nothing", {}, ""},
        {"zero", {0x00}, "00"},
        {"high nibble only", {0xF0}, "f0"},
        {"low nibble only", {0x0F}, "0f"},
        {"several in order", {0x01, 0xAB, 0xFF}, "01abff"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex_encode(c.bytes), c.hex) << c.name;
    }
}

TEST(HexEncode, EveryByteValueReadsBackAsItself) {
    std::vector<unsigned char> all;
    for (int value = 0; value < 256; ++value) {
        all.push_back(static_cast<unsigned char>(value));
    }
    std::string hex = hex_encode(all);
    // The loop below reads two characters at offset 2 * value, so a wrong length must stop the
    // test before reading past the end.
    ASSERT_EQ(hex.size(), 512u);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    for (int value = 0; value < 256; ++value) {
        const char* pair = hex.data() + 2 * value;
        unsigned read = 0;
        // Byte 171 sits at offset 342 and must read back as 0xab, taking exactly two characters.
        auto parsed = std::from_chars(pair, pair + 2, read, 16);
        ASSERT_EQ(parsed.ptr, pair + 2) << value;
        EXPECT_EQ(read, static_cast<unsigned>(value));
    }
}

}  // namespace
}  // namespace orlaya
