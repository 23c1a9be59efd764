// The parser's fast paths give what the plain steps give. Each input is parsed both ways; the
// tables pin the results on the inputs where a fast path decides something, and the sweeps put
// every byte value at every offset of an eight-byte word and into every component.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fast_and_plain.h"
#include "url/url.h"

namespace {

using url::testing::fast_and_plain_difference;

struct Case {
    const char* input;
    const char* href;  // nullptr: the input fails to parse
};

void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(fast_and_plain_difference(c.input, nullptr), "") << c.input;
        const auto url = url::parse(c.input);
        if (c.href == nullptr) {
            EXPECT_FALSE(url.has_value()) << c.input << " parsed as " << url->href();
        } else {
            ASSERT_TRUE(url.has_value()) << c.input << ": " << url.error();
            EXPECT_EQ(url->href(), std::string(c.href)) << c.input;
        }
    }
}

// Tab, LF and CR are removed wherever they are, also at word edges and at the very end; other
// control bytes below 0x0E only make the word scan look closer and are kept.
TEST(FastPaths, TabAndNewlineRemoval) {
    expect_cases({
        {"https://exampl\te.com/", "https://example.com/"},
        {"https://example.com/abc\nd", "https://example.com/abcd"},
        {"https://example.com/abcdefg\r", "https://example.com/abcdefg"},
        {"h\tt\nt\rp://a/", "http://a/"},
        {"https://a/\x0b\x0cz", "https://a/%0B%0Cz"},
        {"https://a/x\x0e\x0dy", "https://a/x%0Ey"},
        {"https://a/?q=\x01\tz", "https://a/?q=%01z"},
    });
}

// ASCII names are lower-cased in one pass; anything the pass does not handle takes the plain
// steps and must come out as before.
TEST(FastPaths, AsciiHosts) {
    expect_cases({
        {"https://WWW.Example.COM/", "https://www.example.com/"},
        {"https://a-b_c.0example.org./", "https://a-b_c.0example.org./"},
        {"https://EX%41MPLE.com/", "https://example.com/"},
        {"https://B\xC3\xBC"
         "cher.DE/",
         "https://xn--bcher-kva.de/"},
        {"https://exa mple.com/", nullptr},
        {"https://exa%20mple.com/", nullptr},
        {"https://exa<mple.com/", nullptr},
        {"https://xn--a.example/", "https://xn--a.example/"},
        {"https://0x7F.1/", "https://127.0.0.1/"},
        {"https://1.2.3.4./", "https://1.2.3.4/"},
        {"https://example.0x/", nullptr},
        {"https://example.09/", nullptr},
        {"https://example.com.09a/", "https://example.com.09a/"},
        {"https://[::1]:8080/", "https://[::1]:8080/"},
        {"foo://Ex%41mple/", "foo://Ex%41mple/"},
    });
}

// Every byte value at every offset of the first two words of the input and into each
// component, special and not, with and without a base: both ways agree.
TEST(FastPaths, EveryByteEverywhere) {
    const auto base = url::parse("https://user:pw@example.org:8080/a/b/c?q=1#f");
    ASSERT_TRUE(base.has_value());
    const std::vector<std::string> templates = {
        "https://user:pw@Example.COM:8080/p/a/t/h?q=1#frag",
        "foo://Example.COM/p\\q?q#f",
        "file://host/C:/dir/file",
        "/relative/path",
    };
    int checked = 0;
    for (const std::string& text : templates) {
        for (std::size_t at = 0; at <= text.size(); ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                std::string input = text;
                input.insert(at, 1, static_cast<char>(byte));
                for (const url::Url* against : {static_cast<const url::Url*>(nullptr), &*base}) {
                    const std::string difference = fast_and_plain_difference(input, against);
                    ASSERT_EQ(difference, "") << "byte " << byte << " at " << at << " of " << text;
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 50000);
}

}  // namespace
