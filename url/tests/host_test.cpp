// Host parsing details: the numeric IPv4 forms, IPv6 compression, and strict domain to ASCII.
#include <gtest/gtest.h>

#include <string>

#include "url/url.h"

namespace {

struct HostCase {
    const char* host;
    const char* serialised;  // nullptr: the host is rejected
};

// Each host goes through a full parse, so the "ends in a number" rule decides IPv4 parsing.
void expect_hosts(std::initializer_list<HostCase> cases) {
    for (const HostCase& c : cases) {
        const auto url = url::parse(std::string("http://") + c.host + "/");
        if (c.serialised == nullptr) {
            EXPECT_FALSE(url.has_value()) << c.host << " -> " << url->hostname();
        } else {
            ASSERT_TRUE(url.has_value()) << c.host << ": " << url.error();
            EXPECT_EQ(url->hostname(), c.serialised) << c.host;
        }
    }
}

TEST(Ipv4, NumericFormsAndTheirLimits) {
    expect_hosts({
        {"127.0.0.1", "127.0.0.1"},
        {"127.1", "127.0.0.1"},
        {"0x7F.0.0.1", "127.0.0.1"},
        {"0177.0.0.01", "127.0.0.1"},
        {"2130706433", "127.0.0.1"},
        {"0x", "0.0.0.0"},
        {"1.2.3.4.", "1.2.3.4"},
        {"4294967295", "255.255.255.255"},
        {"4294967296", nullptr},
        {"1.16777216", nullptr},
        {"1.16777215", "1.255.255.255"},
        {"256.1.1.1", nullptr},
        {"1.2.3.09", nullptr},
        {"0x1g.1", nullptr},   // the last label is a number, so all must be
        {"1.0x1g", "1.0x1g"},  // the last label is no number: a domain
        {"1.2.3.4.5", nullptr},
        {"99999999999999999999999", nullptr},
        {"1..2", nullptr},
        {"foo.0x", nullptr},
        {"foo.1.", nullptr},
        {"1.foo", "1.foo"},
    });
}

TEST(Ipv6, CompressionAndEmbeddedIpv4) {
    expect_hosts({
        {"[0:0:0:0:0:0:0:1]", "[::1]"},
        {"[1:0:0:2:0:0:0:3]", "[1:0:0:2::3]"},
        {"[1:0:0:2:0:0:3:4]", "[1::2:0:0:3:4]"},     // the first of two equal runs
        {"[1:0:2:3:4:5:6:7]", "[1:0:2:3:4:5:6:7]"},  // a single zero is not compressed
        {"[::]", "[::]"},
        {"[1::]", "[1::]"},
        {"[ABCD::0012]", "[abcd::12]"},
        {"[::127.0.0.1]", "[::7f00:1]"},
        {"[1:2:3:4:5:6:1.2.3.4]", "[1:2:3:4:5:6:102:304]"},
        {"[1:2:3:4:5:6:7:1.2.3.4]", nullptr},
        {"[::1.2.3.04]", nullptr},
        {"[::1.2.3]", nullptr},
        {"[1:2:3:4:5:6:7:8:9]", nullptr},
        {"[1:2:3:4:5:6:7]", nullptr},
        {"[:1]", nullptr},
        {"[1:]", nullptr},
        {"[12345::]", nullptr},
        {"[::1]x", nullptr},
    });
}

TEST(DomainToAscii, LenientAndStrictModesDiffer) {
    struct Case {
        const char* domain;
        const char* lenient;  // nullptr: rejected
        const char* strict;
    };
    const std::string long_label(64, 'a');
    for (const Case& c : {
             Case{"Example.COM", "example.com", "example.com"},
             Case{"b\xC3\xBC"
                  "cher.de",
                  "xn--bcher-kva.de", "xn--bcher-kva.de"},
             Case{"-x.com", "-x.com", nullptr},               // CheckHyphens
             Case{"ab--c.com", "ab--c.com", nullptr},         // hyphens in 3rd and 4th place
             Case{"a_b.com", "a_b.com", nullptr},             // UseSTD3ASCIIRules
             Case{"a..b", "a..b", nullptr},                   // VerifyDnsLength: empty label
             Case{"a b", nullptr, nullptr},                   // forbidden domain code point
             Case{"\xE2\x80\x8D.example", nullptr, nullptr},  // CheckJoiners
             Case{"", nullptr, nullptr},
         }) {
        const auto lenient = url::domain_to_ascii(c.domain);
        const auto strict = url::domain_to_ascii(c.domain, true);
        if (c.lenient == nullptr) {
            EXPECT_FALSE(lenient.has_value()) << c.domain;
        } else {
            EXPECT_EQ(lenient.value_or("<failed>"), c.lenient) << c.domain;
        }
        if (c.strict == nullptr) {
            EXPECT_FALSE(strict.has_value()) << c.domain;
        } else {
            EXPECT_EQ(strict.value_or("<failed>"), c.strict) << c.domain;
        }
    }
    EXPECT_TRUE(url::domain_to_ascii(long_label + ".com").has_value());
    EXPECT_FALSE(url::domain_to_ascii(long_label + ".com", true).has_value());
}

TEST(DomainToAscii, InvalidUtf8IsRejectedNotPassedThrough) {
    EXPECT_EQ(url::domain_to_ascii("ex\xFF"
                                   "ample")
                  .error(),
              "invalid international domain name");
    EXPECT_EQ(url::parse("http://ex%FFample/").error(), "invalid international domain name");
}

}  // namespace
