/*
 * Checks the UTF-8 helpers against fixed byte sequences. The validator is tested on range and
 * overlong boundaries. Other tests cover the length of a character or of its maximal ill-formed
 * part, splitting, lossy decoding, the incremental Utf8Stream across reads cut at every offset,
 * single-character decoding, and append_utf8 round-tripping through the decoder. The ill-formed
 * parts counted by utf8_character_length are the units that the lossy decoder, the stream and
 * decode_utf8_character each replace with one U+FFFD.
 */
#include "orlaya/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orlaya {
namespace {

// The three-byte encoding of U+FFFD, which the lossy decoders put in place of each ill-formed
// part.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(Utf8Validation, AcceptsOnlyWellFormedUtf8) {
    // The length-taking constructor keeps the embedded NUL, which must count as valid.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain", true},
        {std::string("nul\0inside", 10), true},
        {"Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC \xF0\x9F\x98\x80",
         true},
        {"\xC2\x80", true},           // U+0080, the smallest two-byte character
        {"\xE0\xA0\x80", true},       // U+0800, the smallest three-byte character
        {"\xED\x9F\xBF", true},       // U+D7FF, just below the surrogates
        {"\xEE\x80\x80", true},       // U+E000, just above them
        {"\xEF\xBF\xBF", true},       // U+FFFF
        {"\xF0\x90\x80\x80", true},   // U+10000, the smallest four-byte character
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\xC0\xAF", false},          // overlong "/"
        {"\xC1\xBF", false},          // overlong, the largest two-byte one
        {"\xE0\x80\xAF", false},      // overlong, three bytes
        {"\xE0\x9F\xBF", false},      // overlong, the largest three-byte one
        {"\xF0\x8F\xBF\xBF", false},  // overlong, four bytes
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xED\xBF\xBF", false},      // the last surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF5\x80\x80\x80", false},  // a lead that could only start a value above it
        {"\x80", false},              // a lone continuation byte
        {"\xC3\xBC\xBC", false},      // a continuation byte too many
        {"\xC3", false},              // cut short
        {"\xE2\x82", false},          // cut short
        {"a\xF0\x9F\x98", false},     // cut short at the end of valid text
        {"\xE2\x82x", false},         // cut short inside text
        {"\xFF", false},
        {"\xFE", false},
    };
    for (const auto& [bytes, valid] : cases) {
        EXPECT_EQ(is_valid_utf8(bytes), valid) << bytes;
    }
}

// A truncated prefix counts only while every byte so far could still lead to a valid character.
// Two of three bytes give 2, but a surrogate or an above-range start is cut after its lead,
// because its second byte is already out of range.
TEST(Utf8CharacterLength, WholeCharacterOrItsMaximalIllFormedPart) {
    struct Case {
        const char* name;
        std::string bytes;
        size_t length;
    };
    const Case cases[] = {
        {"nothing", "", 0},
        {"ASCII", "ab", 1},
        {"two bytes", "\xC3\xBCx", 2},
        {"three bytes", "\xE2\x82\xAC", 3},
        {"four bytes", "\xF0\x9F\x98\x80", 4},
        {"lead cut short", "\xC3", 1},
        {"two of three", "\xE2\x82", 2},
        {"three of four, then ASCII", "\xF0\x9F\x98x", 3},
        {"invalid lead", "\xFF\x80", 1},
        {"lone continuation", "\x80\x80", 1},
        {"overlong lead", "\xC0\xAF", 1},
        {"surrogate: the lead alone", "\xED\xA0\x80", 1},
        {"above U+10FFFF: the lead alone", "\xF4\x90\x80\x80", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_character_length(c.bytes), c.length) << c.name;
    }
}

// Ill-formed bytes come back raw as their own elements, one per maximal part, not replaced.
TEST(Utf8Characters, SplitsByCharacterNotByte) {
    EXPECT_EQ(utf8_characters("a\u00fc\u2026\U0001F600"),
              (std::vector<std::string>{"a", "\u00fc", "\u2026", "\U0001F600"}));
    EXPECT_EQ(utf8_characters("\xC3"), (std::vector<std::string>{"\xC3"}));
    EXPECT_EQ(utf8_characters("\x80x"), (std::vector<std::string>{"\x80", "x"}));
}

// The surrogate case gives three replacements: the lead alone is one part, and each of the two
// continuation bytes after it is another. A sequence cut short gives one replacement for all its
// bytes.
TEST(Utf8DecodeLossy, OneReplacementPerIllFormedPartAndValidTextUnchanged) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"valid text", "a\u00fc\u20ac\U0001F600z", "a\u00fc\u20ac\U0001F600z"},
        {"between ASCII runs",
         "ab\xFF"
         "cd",
         "ab" + kFffd + "cd"},
        {"lone continuation bytes", "\x80\xBF", kFffd + kFffd},
        {"cut short, then a new character", "\xE2\x82\xC3\xBC", kFffd + "\u00fc"},
        {"cut short at the end", "a\xF0\x9F\x98", "a" + kFffd},
        {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_decode_lossy(c.bytes), c.text) << c.name;
    }
}

// Output is the concatenation of every feed plus finish. Finish turns bytes still held at the end
// into one replacement, and empty reads must not drop held bytes.
TEST(Utf8Stream, CharactersCutByReadsArriveWhole) {
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        std::string text;
    };
    const Case cases[] = {
        {"two-byte split",
         {"a\xC3",
          "\xBC"
          "b"},
         "a\u00fc"
         "b"},
        {"four-byte split thrice", {"\xF0", "\x9F", "\x98", "\x80"}, "\U0001F600"},
        {"invalid byte",
         {"a\xFF"
          "b"},
         "a\uFFFD"
         "b"},
        {"broken sequence", {"\xE2\x82", "x"}, "\uFFFDx"},
        {"overlong form", {"\xC0\xAF"}, "\uFFFD\uFFFD"},
        {"cut at the end of output", {"a\xE2\x82"}, "a\uFFFD"},
        {"held lead whose next byte is out of its range", {"\xF0", "\x8F"}, "\uFFFD\uFFFD"},
        {"nothing fed", {}, ""},
        {"empty reads between the parts", {"\xE2", "", "\x82", "", "\xAC"}, "\u20ac"},
    };
    for (const auto& c : cases) {
        Utf8Stream stream;
        std::string text;
        for (const auto& bytes : c.reads) {
            text += stream.feed(bytes);
        }
        text += stream.finish();
        EXPECT_EQ(text, c.text) << c.name;
    }
}

// `character` between "a" and "b", cut at `cuts` (offsets inside the character, ascending).
std::vector<std::string> cut_reads(const std::string& character, const std::vector<size_t>& cuts) {
    std::vector<std::string> reads;
    size_t from = 0;
    for (size_t cut : cuts) {
        reads.push_back(character.substr(from, cut - from));
        from = cut;
    }
    // The last piece runs from the final cut to the end; with no cuts it is the whole character,
    // so the one read is "a" + character + "b".
    reads.push_back(character.substr(from));
    reads.front().insert(0, "a");
    reads.back() += "b";
    return reads;
}

// Every way of cutting a character of two, three and four bytes into one, two and three reads:
// nothing of it comes out before its last byte has arrived, and then all of it at once.
TEST(Utf8Stream, ACharacterCutAnywhereComesOutOnceWithItsLastByte) {
    // Ways per character: 2 for two bytes ({} and {1}), 4 for three, and 7 for four, so 13 in all,
    // each an ascending list of offsets inside the character.
    for (const std::string character : {"\u00fc", "\u20ac", "\U0001F600"}) {
        const size_t n = character.size();
        std::vector<std::vector<size_t>> ways{{}};
        for (size_t first = 1; first < n; ++first) {
            ways.push_back({first});
            for (size_t second = first + 1; second < n; ++second) {
                ways.push_back({first, second});
            }
        }
        for (const auto& cuts : ways) {
            std::vector<std::string> reads = cut_reads(character, cuts);
            // The first read gives only "a", middle reads give nothing, and the last gives the
            // whole character plus "b". With one read, front and back coincide, so it expects "a"
            // + character + "b". Three bytes cut after 1 gives reads "a"+byte 0 and bytes
            // 1..2+"b", so the expected outputs are "a" and character+"b".
            std::vector<std::string> expected(reads.size(), "");
            expected.front() = "a";
            expected.back() += character + "b";
            Utf8Stream stream;
            std::vector<std::string> out;
            for (const auto& bytes : reads) {
                out.push_back(stream.feed(bytes));
            }
            std::string name = std::to_string(n) + " bytes, cut after";
            for (size_t cut : cuts) {
                name += " " + std::to_string(cut);
            }
            EXPECT_EQ(out, expected) << name;
            // Nothing may still be held once the character's last byte has arrived.
            EXPECT_EQ(stream.finish(), "") << name;
        }
    }
}

// A replacement's length matches utf8_character_length: a sequence cut short is replaced as a
// whole, while a lead followed by an out-of-range byte is replaced alone.
TEST(Utf8DecodeCharacter, CodePointAndLengthOrOneReplacementPerIllFormedPart) {
    struct Case {
        const char* name;
        std::string bytes;
        char32_t code_point;
        size_t length;
    };
    const Case cases[] = {
        {"ascii", "az", U'a', 1},
        {"two bytes", "\xC3\xBCx", 0xFC, 2},
        {"three bytes", "\xE6\x97\xA5", 0x65E5, 3},
        {"four bytes", "\xF0\x9F\x99\x82", 0x1F642, 4},
        {"highest", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"cut short", "\xE6\x97", 0xFFFD, 2},
        {"broken after its lead", "\xE6z", 0xFFFD, 1},
        {"overlong", "\xC0\xAF", 0xFFFD, 1},
        {"surrogate", "\xED\xA0\x80", 0xFFFD, 1},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0xFFFD, 1},
        {"lone continuation", "\x80", 0xFFFD, 1},
    };
    for (const auto& c : cases) {
        Utf8Character got = decode_utf8_character(c.bytes);
        EXPECT_EQ(got.code_point, c.code_point) << c.name;
        EXPECT_EQ(got.length, c.length) << c.name;
    }
}

TEST(Utf8Append, EveryLengthRoundTripsThroughTheDecoder) {
    // The cases sit where the encoded length grows: 0x7F and 0x80, 0x7FF and 0x800, then 0x10000
    // at four bytes, and 0x10FFFF as the highest.
    const std::pair<char32_t, std::string> cases[] = {
        {U'a', "a"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [code_point, bytes] : cases) {
        // Starting with "<" checks that append_utf8 adds to the string rather than replacing it.
        std::string out = "<";
        append_utf8(out, code_point);
        EXPECT_EQ(out, "<" + bytes) << std::hex << static_cast<uint32_t>(code_point);
        Utf8Character back = decode_utf8_character(bytes);
        EXPECT_EQ(back.code_point, code_point);
        EXPECT_EQ(back.length, bytes.size());
    }
}

}  // namespace
}  // namespace orlaya
