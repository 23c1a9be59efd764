// Titles and icons as pages hand them over, made fit for the tab strip.

#include "tabs/page_metadata.h"

#include <gtest/gtest.h>

#include <string>

namespace orlaya {
namespace {

using namespace std::string_literals;

// One title-cleaning case: `raw` is what the page gives, `clean` is what clean_tab_title must
// return, and `name` labels a failure.
struct TitleCase {
    const char* name;
    std::string raw;
    std::string clean;
};

TEST(PageMetadata, TitlesLoseControlsAndExtraSpaceAndKeepEveryOtherCharacter) {
    // Cases that hold a NUL are built with the `s` suffix, because a plain literal such as "a\0b"
    // would end the std::string at the NUL and the case would test only "a". In the C1 case,
    // U+0085 becomes a space and U+009B is removed, which is why the expected text is "a bc".
    const TitleCase cases[] = {
        {"plain", "Example Domain", "Example Domain"},
        {"empty", "", ""},
        {"only space", " \t\n\r ", ""},
        {"trimmed both ends", "  padded title \n", "padded title"},
        {"runs collapse", "a \t\n  b", "a b"},
        {"line breaks read as spaces", "first\nsecond\r\nthird", "first second third"},
        {"controls removed, not spaced", "be\x01\x02l\x7fl"s, "bell"},
        {"nul removed", "a\0b"s, "ab"},
        {"C1 control removed", "a\u0085b\u009bc", "a bc"},
        {"unicode spaces collapse", "a\u00a0\u2003\u3000b", "a b"},
        {"bidi override removed", "abc\u202egpj.exe", "abcgpj.exe"},
        {"isolates removed", "\u2066x\u2069", "x"},
        {"non-ASCII kept", "Ünïcödé — 日本語 🙂", "Ünïcödé — 日本語 🙂"},
        {"invalid byte replaced", "a\xffz", "a\ufffdz"},
        // A cut character is one replacement, as the terminal and the page decoders have it.
        {"truncated sequence replaced", "a\xe6\x97", "a\ufffd"},
        {"truncated sequence before text", "a\xe6\x97z", "a\ufffdz"},
        {"overlong replaced", "\xc0\xaf", "\ufffd\ufffd"},
        {"surrogate replaced", "\xed\xa0\x80", "\ufffd\ufffd\ufffd"},
    };
    for (const auto& c : cases) {
        // The case name is streamed in, so a failing case says which row broke instead of only
        // showing two strings.
        EXPECT_EQ(clean_tab_title(c.raw), c.clean) << c.name;
    }
}

// Counts UTF-8 characters by counting every byte that is not a continuation byte (10xxxxxx). For
// example, a character encoded in three bytes adds 1, because its last two bytes are continuation
// bytes.
std::size_t characters(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) {
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

// One length case. `clean` is the full expected result, not just a length, so the test also checks
// where the cut falls.
struct CutCase {
    const char* name;
    std::string raw;
    std::string clean;
};

TEST(PageMetadata, LongTitlesAreCutAtWholeCharactersAndNeverEndInASpace) {
    // These cases assume kTitleLimit is 300. With that limit, 299 a's plus " b" is 301 characters,
    // and cutting at 300 would leave a trailing space.
    const std::string a299(299, 'a');
    const std::string a300(300, 'a');
    std::string snowmen;
    for (int i = 0; i < 400; ++i) {
        snowmen += "\u2603";
    }
    std::string cut_snowmen;
    // The snowman strings have 400 three-byte characters and are cut to kTitleLimit characters.
    // This shows the limit counts characters, not bytes.
    for (std::size_t i = 0; i < kTitleLimit; ++i) {
        cut_snowmen += "\u2603";
    }
    const CutCase cases[] = {
        {"exactly the limit", a300, a300},
        {"one over", a300 + "b", a300},
        {"multi-byte characters counted as one", snowmen, cut_snowmen},
        {"space at the cut is dropped", a299 + " b", a299},
        {"controls do not count", "\x01\x02"s + a300, a300},
        {"megabytes of padding", std::string(4 << 20, ' ') + "x" + std::string(4 << 20, '\n'), "x"},
    };
    // Besides the exact result, each cleaned title must have no more than kTitleLimit characters
    // as counted by characters(). The 8 MiB of spaces and newlines around "x" must reduce to "x"
    // alone.
    for (const auto& c : cases) {
        std::string clean = clean_tab_title(c.raw);
        EXPECT_EQ(clean, c.clean) << c.name;
        EXPECT_LE(characters(clean), kTitleLimit) << c.name;
    }
}

// The 8-byte PNG signature. at_limit subtracts these 8 bytes so the whole icon is exactly
// kIconLimitBytes long.
const std::string kPngSignature = "\x89PNG\r\n\x1a\n"s;

struct IconCase {
    const char* name;
    // std::nullopt for `png` means the page gave no icon at all, which is different from an empty
    // string. For `address`, std::nullopt means no data address is produced.
    std::optional<std::string> png;
    std::optional<std::string> address;
};

TEST(PageMetadata, IconsBecomeDataAddressesOnlyWhenTheyAreSmallPngImages) {
    const std::string at_limit = kPngSignature + std::string(kIconLimitBytes - 8, 'x');
    const IconCase cases[] = {
        {"no icon", std::nullopt, std::nullopt},
        {"empty", "", std::nullopt},
        {"not a PNG", "GIF89a....", std::nullopt},
        {"one byte over the limit", at_limit + "x", std::nullopt},
        {"signature only", kPngSignature, "data:image/png;base64,iVBORw0KGgo="},
    };
    // Small inputs get their whole expected address. The largest accepted icon is checked below by
    // its prefix and length instead.
    for (const auto& c : cases) {
        EXPECT_EQ(icon_data_address(c.png), c.address) << c.name;
    }
    auto largest = icon_data_address(at_limit);
    ASSERT_TRUE(largest.has_value());
    EXPECT_TRUE(largest->starts_with("data:image/png;base64,iVBORw0KGg"));
    // Base64 turns every 3 bytes, rounded up, into 4 characters, so the expected length is the
    // prefix plus (n + 2) / 3 * 4. For the 8-byte signature alone this is 12 characters, matching
    // the "signature only" case.
    EXPECT_EQ(largest->size(),
              std::string("data:image/png;base64,").size() + (kIconLimitBytes + 2) / 3 * 4);
}

}  // namespace
}  // namespace orlaya
