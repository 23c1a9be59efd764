/*
 * Tests the url percent-encoding helpers: which bytes each EncodeSet marks for escaping, how
 * percent_encode writes escapes and optionally turns spaces into plus, how percent_decode handles
 * malformed escapes, and how utf8_decode_lossy replaces ill-formed UTF-8. Each test is independent
 * and shares no state.
 */
#include <gtest/gtest.h>

#include <string>

#include "url/percent_encoding.h"

namespace {

using url::EncodeSet;

TEST(PercentEncode, EachSetEncodesExactlyItsOwnCharacters) {
    // The printable ASCII characters each set adds; all sets encode C0 controls, DEL and
    // non-ASCII bytes.
    struct Case {
        EncodeSet set;
        const char* printable_encoded;
    };
    for (const Case& c : {
             Case{EncodeSet::c0_control, ""},
             Case{EncodeSet::fragment, " \"<>`"},
             Case{EncodeSet::query, " \"#<>"},
             Case{EncodeSet::special_query, " \"#'<>"},
             Case{EncodeSet::path, " \"#<>?^`{}"},
             Case{EncodeSet::userinfo, " \"#/:;<=>?@[\\]^`{|}"},
             Case{EncodeSet::component, " \"#$%&+,/:;<=>?@[\\]^`{|}"},
             Case{EncodeSet::form_urlencoded, " !\"#$%&'()+,/:;<=>?@[\\]^`{|}~"},
         }) {
        std::string encoded;
        // Bytes are appended in ascending order, so each expected string must list its characters
        // in ASCII order to compare equal.
        for (int b = 0x20; b < 0x7F; ++b) {
            if (url::in_encode_set(static_cast<unsigned char>(b), c.set)) {
                encoded += static_cast<char>(b);
            }
        }
        // Printing the set's integer value shows which case failed, since every case runs through
        // this one loop body.
        EXPECT_EQ(encoded, c.printable_encoded) << static_cast<int>(c.set);
        // These check the ends of the C0 range, DEL, and both ends of the non-ASCII range, none of
        // which the printable loop covers.
        EXPECT_TRUE(url::in_encode_set(0x00, c.set));
        EXPECT_TRUE(url::in_encode_set(0x1F, c.set));
        EXPECT_TRUE(url::in_encode_set(0x7F, c.set));
        EXPECT_TRUE(url::in_encode_set(0x80, c.set));
        EXPECT_TRUE(url::in_encode_set(0xFF, c.set));
    }
}

TEST(PercentEncode, EncodesUtf8BytesInUpperCaseHex) {
    EXPECT_EQ(url::percent_encode("a b\xE2\x80\xA0/", EncodeSet::path), "a%20b%E2%80%A0/");
    // The space becomes '+' while the literal '+' is escaped as %2B, so a decoder can still tell
    // the two apart.
    EXPECT_EQ(url::percent_encode("a b+c", EncodeSet::form_urlencoded, url::SpaceAsPlus::yes),
              "a+b%2Bc");
    // The explicit length keeps the embedded NUL; a plain literal would end the string before it.
    EXPECT_EQ(url::percent_encode(std::string("\0x", 2), EncodeSet::c0_control), "%00x");
}

TEST(PercentDecode, DecodesOnlyWellFormedEscapes) {
    struct Case {
        const char* input;
        std::string output;
    };
    // "%2f" and "%2F" both decode, so hex digits match in either case; in "%%41" the first '%' is
    // not followed by hex, so it stays literal and the next '%' starts a valid escape.
    for (const Case& c : {
             Case{"%41%2f%2F", "A//"},
             Case{"%", "%"},
             Case{"%4", "%4"},
             Case{"%4g%zz", "%4g%zz"},
             Case{"100%", "100%"},
             Case{"%%41", "%A"},
             Case{"%00", std::string(1, '\0')},
             Case{"%FF", "\xFF"},
         }) {
        EXPECT_EQ(url::percent_decode(c.input), c.output) << c.input;
    }
}

TEST(Utf8DecodeLossy, ReplacesEachMaximalIllFormedPrefix) {
    struct Case {
        std::string input;
        std::string output;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    for (const Case& c : {
             Case{"a\xC3\xA9z", "a\xC3\xA9z"}, Case{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
             Case{"\xFF", fffd}, Case{"\xC0\xAF", fffd + fffd},  // overlong
             Case{"\xED\xA0\x80", fffd + fffd + fffd},           // surrogate
             Case{"\xE2\x82", fffd},                             // truncated: one replacement
             Case{"\xE2\x82x", fffd + "x"},
             Case{"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
         }) {
        // A prefix that is valid so far but truncated yields one replacement, and the following
        // 'x' is kept; in the other ill-formed cases here each byte gets its own replacement.
        EXPECT_EQ(url::utf8_decode_lossy(c.input), c.output);
    }
}

}  // namespace
