/*
 * Checks append_json_string against the JSON library's literal for the same text. Fixed cases
 * cover each kind of escape. Ill-formed UTF-8 must be refused without touching the output. In
 * random mixtures, acceptance must match is_valid_utf8 and the written bytes must match the
 * library.
 */
#include "orlaya/json_string.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "orlaya/utf8.h"

namespace orlaya {
namespace {

using namespace std::string_literals;

// What the bridge's JSON library writes for the same text: the fast path must not change a byte.
std::string library_literal(const std::string& text) {
    // Compact, with ensure_ascii off so non-ASCII bytes are written raw rather than escaped, and
    // strict so the library throws on ill-formed UTF-8; the function under test must match these
    // choices byte for byte.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

TEST(JsonString, WritesWhatTheJsonLibraryWritesForEveryKindOfCharacter) {
    // The s suffix keeps the embedded NUL, where a plain literal would end.
    const std::string cases[] = {
        "",
        "plain text, no escapes",
        "quote \" backslash \\ slash /",
        "\b\t\n\f\r",
        "nul\0 unit\x1f esc\x1b[32m del\x7f"s,
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD",
        "\xE2\x80\xA8 line and paragraph separators \xE2\x80\xA9",
        "ends in an escape\n",
    };
    for (const auto& text : cases) {
        // A non-empty output checks that the function appends rather than replaces.
        std::string out = "prefix:";
        ASSERT_TRUE(append_json_string(out, text)) << text;
        EXPECT_EQ(out, "prefix:" + library_literal(text)) << text;
    }
}

TEST(JsonString, RefusesIllFormedTextAndLeavesTheOutputAsItWas) {
    // The last case is ill-formed only after valid leading text, so nothing written for that text
    // may remain.
    const std::string cases[] = {"\x80", "abc\xC3", "\xC0\xAF", "\xED\xA0\x80",
                                 "ok \xF4\x90\x80\x80 then"};
    for (const auto& text : cases) {
        std::string out = "kept";
        EXPECT_FALSE(append_json_string(out, text)) << text;
        EXPECT_EQ(out, "kept");
    }
}

// Random mixtures of the pieces that matter, against the library and the validator.
TEST(JsonString, AgreesWithTheLibraryOnRandomText) {
    const std::string pieces[] = {"a",    "xyz ",     "\"",           "\\",
                                  "\n",   "\r\n",     "\x1b",         "\x01",
                                  "\x7f", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                  "\xC3", "\x80",     "\xE2\x82"};
    // A fixed seed, so a failing text recurs on every run.
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        for (int n = length(random); n > 0; --n) {
            text += pieces[pick(random)];
        }
        std::string out;
        bool written = append_json_string(out, text);
        // A truncated piece such as "\xC3" followed by "\x80" forms a well-formed sequence, so
        // validity comes from the validator, not from which pieces were drawn.
        ASSERT_EQ(written, is_valid_utf8(text)) << text;
        if (written) {
            ASSERT_EQ(out, library_literal(text)) << text;
        }
    }
}

}  // namespace
}  // namespace orlaya
