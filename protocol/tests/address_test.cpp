/*
 * Checks the address helpers through table-driven gtest suites: normalisation into the canonical
 * prefix, white-space trimming, parsing into host, path and query, failure display texts, and the
 * URI's JSON form. Each row carries a name that PrintTo prints and that the name generator turns
 * into the test name, so names must stay unique and use only letters and digits.
 */
#include "protocol/address.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace protocol {
namespace {

using Kind = ParseError::Kind;

struct NormalizeCase {
    const char* name;
    std::string input;
    std::string expected;  // empty: fails with NotEcosystemUri
};

// gtest calls this to print a row in failure output, so it shows just the row's name instead of
// raw bytes.
void PrintTo(const NormalizeCase& row, std::ostream* out) {
    *out << row.name;
}

class Normalize : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(Normalize, RewritesIntoTheCanonicalForm) {
    const NormalizeCase& row = GetParam();
    auto canonical = normalize_tamberlyx_uri(row.input);
    if (row.expected.empty()) {
        // The streamed message is evaluated only when the assertion fails, which is when a value
        // exists, so dereferencing it here is valid.
        ASSERT_FALSE(canonical.has_value()) << *canonical;
        EXPECT_EQ(canonical.error(), ParseError{Kind::NotEcosystemUri});
        return;
    }
    // Likewise, display_text reads the error only when no value came back.
    ASSERT_TRUE(canonical.has_value()) << display_text(canonical.error());
    EXPECT_EQ(*canonical, row.expected);
    // The canonical text is a fixed point.
    EXPECT_EQ(normalize_tamberlyx_uri(*canonical), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Normalize,
    ::testing::Values(
        NormalizeCase{"LongFormUnchanged", "tamberlyx://settings", "tamberlyx://settings"},
        NormalizeCase{"ShortAlias", "tbx://settings", "tamberlyx://settings"},
        NormalizeCase{"ThirdAlias", "zolt://maestrel", "tamberlyx://maestrel"},
        NormalizeCase{"ShortAliasWithoutSlashes", "tbx:settings", "tamberlyx://settings"},
        NormalizeCase{"ShortAliasOneSlash", "tbx:/settings", "tamberlyx://settings"},
        NormalizeCase{"LongFormOneSlash", "tamberlyx:/settings", "tamberlyx://settings"},
        // Two or more slashes always meet a "//" form first, which keeps them all.
        NormalizeCase{"ExtraSlashesKept", "zolt:////help", "tamberlyx:////help"},
        NormalizeCase{"CaseKept", "zolt:Maestrel/Plan", "tamberlyx://Maestrel/Plan"},
        NormalizeCase{"ThreeSlashesMatchDoubleSlashForm", "tbx:///settings",
                      "tamberlyx:///settings"},
        NormalizeCase{"FourSlashesKept", "tamberlyx:////settings", "tamberlyx:////settings"},
        NormalizeCase{"PrefixAlone", "zolt:", "tamberlyx://"},
        NormalizeCase{"OuterBlanksTrimmed", "  tbx://Settings/  ", "tamberlyx://Settings/"},
        NormalizeCase{"UnicodeWhiteSpaceTrimmed", "\u3000\u00A0\t tbx:help\u2028\u0085\r\n",
                      "tamberlyx://help"},
        NormalizeCase{"InnerWhiteSpaceKept", "tbx://meet/room one", "tamberlyx://meet/room one"},
        NormalizeCase{"QueryAndFragmentKept", "tbx:fablon?x=1#Top", "tamberlyx://fablon?x=1#Top"},
        NormalizeCase{"UpperCasePrefix", "TBX://settings", ""},
        NormalizeCase{"MixedCasePrefix", "Tamberlyx://settings", ""},
        NormalizeCase{"WebAddress", "https://example.org", ""}, NormalizeCase{"Empty", "", ""},
        NormalizeCase{"BlanksOnly", " \u2003 ", ""}, NormalizeCase{"SchemeWithoutColon", "tbx", ""},
        NormalizeCase{"PrefixNotAtStart", "xtbx://settings", ""},
        // U+200B is a format character, not white space.
        NormalizeCase{"ZeroWidthSpaceNotTrimmed", "\u200Btbx://settings", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct TrimCase {
    const char* name;
    std::string input;
    std::string expected;
};

void PrintTo(const TrimCase& row, std::ostream* out) {
    *out << row.name;
}

class Trim : public ::testing::TestWithParam<TrimCase> {};

// Both ends are trimmed one whole code point at a time, so a mixed run such as an ideographic
// space followed by a tab goes in one call.
TEST_P(Trim, RemovesWhiteSpaceCodePointsOnly) {
    EXPECT_EQ(trim_white_space(GetParam().input), GetParam().expected);
}

// Only the nineteen multi-byte encodings, space and the ASCII range from tab to carriage return
// count. The byte order mark, zero-width and other format characters stay, and so do lone or
// partial bytes, because only complete encodings match.
INSTANTIATE_TEST_SUITE_P(
    CodePoints, Trim,
    ::testing::Values(TrimCase{"AsciiControls", "\t\n\v\f\r x \r\f\v\n\t", "x"},
                      TrimCase{"NextLineAndNoBreakSpace", "\u0085\u00A0x\u00A0\u0085", "x"},
                      TrimCase{"OghamSpaceMark", "\u1680x\u1680", "x"},
                      TrimCase{"EnQuadToHairSpace",
                               "\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200Ax"
                               "\u200A\u2009\u2008\u2007\u2006\u2005\u2004\u2003\u2002\u2001\u2000",
                               "x"},
                      TrimCase{"LineAndParagraphSeparators", "\u2028\u2029x\u2029\u2028", "x"},
                      TrimCase{"NarrowAndMathematicalSpaces", "\u202F\u205Fx\u205F\u202F", "x"},
                      TrimCase{"IdeographicSpace", "\u3000x\u3000", "x"},
                      TrimCase{"InnerWhiteSpaceKept", " a \u3000 b ", "a \u3000 b"},
                      TrimCase{"ByteOrderMarkKept", "\uFEFFx\uFEFF", "\uFEFFx\uFEFF"},
                      TrimCase{"NearNeighboursKept", "\u200Bx\u180E\u2060", "\u200Bx\u180E\u2060"},
                      // A stray continuation byte is not U+0085 or U+00A0.
                      TrimCase{"LoneContinuationBytesKept", "\x85x\xA0", "\x85x\xA0"},
                      TrimCase{"TruncatedEncodingKept", "x\xE2\x80", "x\xE2\x80"},
                      TrimCase{"AllWhiteSpace", " \u3000\t", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// expected holds a TamberlyxUri built in aggregate order: host, path, query.
struct ParseCase {
    const char* name;
    std::string input;
    TamberlyxUri expected;
};

void PrintTo(const ParseCase& row, std::ostream* out) {
    *out << row.name;
}

class Parse : public ::testing::TestWithParam<ParseCase> {};

// Host, path and query are compared one by one, so a failure names the field that differs.
TEST_P(Parse, ExtractsHostPathAndQuery) {
    auto uri = parse_tamberlyx_uri(GetParam().input);
    ASSERT_TRUE(uri.has_value()) << display_text(uri.error());
    EXPECT_EQ(uri->host, GetParam().expected.host);
    EXPECT_EQ(uri->path, GetParam().expected.path);
    EXPECT_EQ(uri->query, GetParam().expected.query);
}

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Segments = std::vector<std::string>;

// The host is lower-cased, path segments keep their percent escapes and empty segments are
// dropped, while query values are form-decoded with '+' as space. Ports, credentials and fragments
// are never copied into the result. A non-ASCII host arrives percent-encoded, and the lower-casing
// also lowers its hex digits.
INSTANTIATE_TEST_SUITE_P(
    Addresses, Parse,
    ::testing::Values(
        ParseCase{"TrailingSlashAndBlanks", "  tbx://Settings/  ", {"settings", {}, {}}},
        ParseCase{"PathAndFormQuery",
                  "tbx://Fablon/preview/a?x=1&y=a+b",
                  {"fablon", Segments{"preview", "a"}, Pairs{{"x", "1"}, {"y", "a b"}}}},
        ParseCase{"SpaceInSegmentStaysEscaped",
                  "tbx://meet/room one",
                  {"meet", Segments{"room%20one"}, {}}},
        ParseCase{"EscapesInSegmentNotDecoded", "tbx://canvas/a%2Fb", {"canvas", {"a%2Fb"}, {}}},
        ParseCase{"DuplicateAndValuelessKeys",
                  "tbx://fablon/x?a=1&a=2&b",
                  {"fablon", Segments{"x"}, Pairs{{"a", "1"}, {"a", "2"}, {"b", ""}}}},
        ParseCase{"QueryEscapesDecodedInvalidUtf8Replaced",
                  "tbx://x?q=%C3%A9t%C3%A9&r=%FF&s=caf\u00e9",
                  {"x", {}, Pairs{{"q", "\u00e9t\u00e9"}, {"r", "\uFFFD"}, {"s", "caf\u00e9"}}}},
        ParseCase{"FragmentDropped", "tbx://HELP#top", {"help", {}, {}}},
        ParseCase{"EmptySegmentsDropped", "tbx://scrap/a//b/", {"scrap", Segments{"a", "b"}, {}}},
        ParseCase{"DotSegmentsResolved", "tbx://x/a/../b/./c", {"x", Segments{"b", "c"}, {}}},
        ParseCase{"PortIgnored", "tbx://kestrum:8080/acme", {"kestrum", Segments{"acme"}, {}}},
        ParseCase{"CredentialsIgnored", "tbx://me:pw@Settings", {"settings", {}, {}}},
        ParseCase{"SlashlessFormWithQuery",
                  "zolt:Maestrel/Plan?week=2",
                  {"maestrel", Segments{"Plan"}, Pairs{{"week", "2"}}}},
        ParseCase{"NonAsciiHostArrivesEscaped", "tbx://\u00c4b", {"%c3%84b", {}, {}}},
        ParseCase{"Ipv6Host", "tbx://[::1]/x", {"[::1]", Segments{"x"}, {}}}),
    [](const auto& info) { return std::string(info.param.name); });

// display is the exact text that display_text must return for the error.
struct FailureCase {
    const char* name;
    std::string input;
    std::string display;
};

void PrintTo(const FailureCase& row, std::ostream* out) {
    *out << row.name;
}

class ParseFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ParseFailure, ReportsTheDisplayText) {
    auto uri = parse_tamberlyx_uri(GetParam().input);
    // uri->host is streamed only when parsing wrongly succeeded, so the failure shows which host
    // came out.
    ASSERT_FALSE(uri.has_value()) << "host " << uri->host;
    EXPECT_EQ(display_text(uri.error()), GetParam().display);
}

constexpr const char* kNotOurs = "not a tamberlyx ecosystem URI (use tamberlyx:// or tbx://)";

// Zero, three or four slashes before the host all end as an empty host, which is reported as
// missing. Errors from the URL parser come back as InvalidUri, with the parser's message after
// "invalid URI: ".
INSTANTIATE_TEST_SUITE_P(
    Addresses, ParseFailure,
    ::testing::Values(
        FailureCase{"FourSlashesLeaveNoHost", "tamberlyx:////settings", "missing host"},
        FailureCase{"ThreeSlashesLeaveNoHost", "tbx:///settings", "missing host"},
        FailureCase{"AliasAlone", "tbx://", "missing host"},
        FailureCase{"SlashlessAliasAlone", "zolt:", "missing host"},
        FailureCase{"OnlyAQuery", "tbx://?x=1", "missing host"},
        FailureCase{"OnlyAFragment", "tamberlyx:#top", "missing host"},
        FailureCase{"UpperCasePrefix", "TBX://settings", kNotOurs},
        FailureCase{"WebAddress", "https://example.org/", kNotOurs},
        FailureCase{"Empty", "", kNotOurs},
        FailureCase{"PortOutOfRange", "tbx://kestrum:99999", "invalid URI: invalid port number"},
        FailureCase{"PortNotANumber", "tbx://kestrum:x", "invalid URI: invalid port number"},
        FailureCase{"UnclosedIpv6", "tbx://[::1/x", "invalid URI: invalid IPv6 address"},
        FailureCase{"SpaceInHost", "tbx://my host", "invalid URI: invalid domain character"}),
    [](const auto& info) { return std::string(info.param.name); });

// InvalidUri is the only kind whose text includes the parser message; the other two kinds ignore
// it.
TEST(ParseErrorText, EachCaseHasItsDisplayText) {
    EXPECT_EQ(display_text({Kind::NotEcosystemUri, ""}), kNotOurs);
    EXPECT_EQ(display_text({Kind::MissingHost, ""}), "missing host");
    EXPECT_EQ(display_text({Kind::InvalidUri, "empty host"}), "invalid URI: empty host");
}

// ordered_json keeps the insertion order host, path, query. Each query pair becomes a two-element
// array, and an empty path or query is written as an empty array, never as null.
TEST(TamberlyxUriJson, KeepsFieldOrderAndWritesPairsAsArrays) {
    auto uri = parse_tamberlyx_uri("tbx://Fablon/preview/a?x=1&y=a+b");
    ASSERT_TRUE(uri.has_value());
    EXPECT_EQ(to_json(*uri).dump(),
              R"({"host":"fablon","path":["preview","a"],"query":[["x","1"],["y","a b"]]})");
    EXPECT_EQ(to_json(TamberlyxUri{"help", {}, {}}).dump(),
              R"({"host":"help","path":[],"query":[]})");
}

}  // namespace
}  // namespace protocol
