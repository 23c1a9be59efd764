/*
 * Checks that ascii_lower changes only 'A' to 'Z' across all 256 byte values, and that
 * equal_ignoring_ascii_case folds just those letters.
 */
#include "orlaya/text.h"

#include <gtest/gtest.h>

#include <string>

namespace orlaya {
namespace {

// Only the 26 capitals change: a locale's lower-casing would also touch bytes above 0x7F.
TEST(AsciiLower, ChangesTheCapitalLettersAndNoOtherByte) {
    std::string all;
    for (int value = 0; value < 256; ++value) {
        all.push_back(static_cast<char>(value));
    }
    std::string lower = ascii_lower(all);
    ASSERT_EQ(lower.size(), all.size());
    for (int value = 0; value < 256; ++value) {
        bool capital = value >= 'A' && value <= 'Z';
        // Bytes are compared as unsigned char because plain char may be signed above 127; 'A' (65)
        // must become 97 and 200 must stay 200.
        EXPECT_EQ(static_cast<unsigned char>(lower[value]), capital ? value + 32 : value) << value;
    }
}

TEST(EqualIgnoringAsciiCase, FoldsAsciiLettersOnly) {
    struct Case {
        const char* name;
        std::string a;
        std::string b;
        bool equal;
    };
    // '@' and '`' (64, 96) and '[' and '{' (91, 123) differ by 32 as letter pairs do but lie just
    // outside A..Z and a..z, so they must stay unequal.
    const Case cases[] = {
        {"both empty", "", "", true},
        {"hex digest in either case", "09afAF", "09AFaf", true},
        {"different letters", "abc", "abd", false},
        {"a prefix is not equal", "ab", "abc", false},
        {"non-ASCII letters are not folded", "\xC3\x9C", "\xC3\xBC", false},
        {"@ and ` sit beside the letters", "@", "`", false},
        {"[ and { sit beside the letters", "[", "{", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(equal_ignoring_ascii_case(c.a, c.b), c.equal) << c.name;
    }
}

}  // namespace
}  // namespace orlaya
