// Behaviour of parse() and Url that the conformance data does not pin down: the error texts,
// the typed components (host kind and value, ports, path segments) and derived values.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "url/url.h"

namespace {

struct ErrorCase {
    const char* input;
    const char* base;
    const char* message;
};

class ParseErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrors, FailWithTheFittingMessage) {
    const ErrorCase& c = GetParam();
    std::optional<url::Url> base;
    if (c.base != nullptr) {
        base = url::parse(c.base).value();
    }
    const auto result = url::parse(c.input, base ? &*base : nullptr);
    ASSERT_FALSE(result.has_value()) << c.input << " parsed as " << result->href();
    EXPECT_EQ(result.error(), c.message) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseErrors,
    testing::Values(ErrorCase{"http://", nullptr, "empty host"},
                    ErrorCase{"https://user:pass@/x", nullptr, "empty host"},
                    ErrorCase{"http://:80/", nullptr, "empty host"},
                    ErrorCase{"non-special://:80/", nullptr, "empty host"},
                    ErrorCase{"http://%C2%AD/", nullptr, "empty host"},
                    ErrorCase{"http://example.com:65536/", nullptr, "invalid port number"},
                    ErrorCase{"http://example.com:8a/", nullptr, "invalid port number"},
                    ErrorCase{"foo://example.com:-1/", nullptr, "invalid port number"},
                    ErrorCase{"http://1.2.3.256/", nullptr, "invalid IPv4 address"},
                    ErrorCase{"http://0x100000000/", nullptr, "invalid IPv4 address"},
                    ErrorCase{"http://1.2.3.4.5/", nullptr, "invalid IPv4 address"},
                    ErrorCase{"http://a.09/", nullptr, "invalid IPv4 address"},
                    ErrorCase{"http://[1::2::3]/", nullptr, "invalid IPv6 address"},
                    ErrorCase{"http://[::1/", nullptr, "invalid IPv6 address"},
                    ErrorCase{"http://[::1.2.3.]/", nullptr, "invalid IPv6 address"},
                    ErrorCase{"foo://[x]/", nullptr, "invalid IPv6 address"},
                    ErrorCase{"http://exa mple.com/", nullptr, "invalid domain character"},
                    ErrorCase{"http://a%25b/", nullptr, "invalid domain character"},
                    ErrorCase{"foo://ho|st/", nullptr, "invalid domain character"},
                    ErrorCase{"http://\xCD\xB8.net/", nullptr, "invalid international domain name"},
                    ErrorCase{"http://xn--a.\xC3\x9F/", nullptr,
                              "invalid international domain name"},
                    ErrorCase{"//example.com/", nullptr, "relative URL without a base"},
                    ErrorCase{"", nullptr, "relative URL without a base"},
                    ErrorCase{"page.html", "mailto:someone@example.com",
                              "relative URL with a cannot-be-a-base base"}));

TEST(ParseComponents, FullUrlExposesEveryComponent) {
    const auto url = url::parse("HTTPS://us%65r:p@ss@EXAMPLE.com:8443/a/./b/../c?q=1 2#frag ment");
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->href(), "https://us%65r:p%40ss@example.com:8443/a/c?q=1%202#frag%20ment");
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->scheme_kind(), url::SchemeKind::https);
    EXPECT_EQ(url->username(), "us%65r");
    EXPECT_EQ(url->password(), "p%40ss");
    EXPECT_EQ(url->host_kind(), url::HostKind::domain);
    EXPECT_EQ(url->hostname(), "example.com");
    EXPECT_EQ(url->host(), "example.com:8443");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/a/c");
    EXPECT_EQ(url->query(), "q=1%202");
    EXPECT_EQ(url->fragment(), "frag%20ment");
    EXPECT_EQ(url->origin(), "https://example.com:8443");
    EXPECT_EQ(url->without_fragment().href(), "https://us%65r:p%40ss@example.com:8443/a/c?q=1%202");
    EXPECT_FALSE(url->without_fragment().fragment().has_value());
}

TEST(ParseComponents, AbsentAndEmptyQueryAndFragmentDiffer) {
    const auto bare = url::parse("http://h/p").value();
    const auto empty = url::parse("http://h/p?#").value();
    EXPECT_FALSE(bare.query().has_value());
    EXPECT_FALSE(bare.fragment().has_value());
    EXPECT_EQ(empty.query(), "");
    EXPECT_EQ(empty.fragment(), "");
    EXPECT_EQ(empty.search(), "");
    EXPECT_EQ(empty.hash(), "");
    EXPECT_EQ(empty.href(), "http://h/p?#");
}

struct HostCase {
    const char* input;
    url::HostKind kind;
    const char* hostname;
};

class HostKinds : public testing::TestWithParam<HostCase> {};

TEST_P(HostKinds, AreClassifiedAndSerialised) {
    const HostCase& c = GetParam();
    const auto url = url::parse(c.input);
    ASSERT_TRUE(url.has_value()) << c.input << ": " << url.error();
    EXPECT_EQ(url->host_kind(), c.kind) << c.input;
    EXPECT_EQ(url->hostname(), c.hostname) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostKinds,
    testing::Values(HostCase{"http://B\xC3\xBC"
                             "cher.DE/",
                             url::HostKind::domain, "xn--bcher-kva.de"},
                    HostCase{"http://0x7f.1/", url::HostKind::ipv4, "127.0.0.1"},
                    HostCase{"http://[0:0::FFFF:1.2.3.4]/", url::HostKind::ipv6,
                             "[::ffff:102:304]"},
                    HostCase{"foo://Ho%5Ast/", url::HostKind::opaque, "Ho%5Ast"},
                    HostCase{"file:///etc/hosts", url::HostKind::empty, ""},
                    HostCase{"file://localhost/etc/hosts", url::HostKind::empty, ""},
                    HostCase{"foo:///x", url::HostKind::empty, ""},
                    HostCase{"mailto:a@b.c", url::HostKind::none, ""},
                    HostCase{"foo:/x", url::HostKind::none, ""}));

TEST(ParseComponents, IpAddressesCarryTheirValues) {
    const auto v4 = url::parse("http://192.168.0.257/").error();
    EXPECT_EQ(v4, "invalid IPv4 address");
    const auto ipv4 = url::parse("http://3232235777/").value();
    EXPECT_EQ(ipv4.ipv4(), 0xC0A80101u);
    EXPECT_EQ(ipv4.hostname(), "192.168.1.1");
    const auto ipv6 = url::parse("http://[2001:db8::1:0:0:1]/").value();
    const std::array<std::uint16_t, 8> pieces = {0x2001, 0xdb8, 0, 0, 1, 0, 0, 1};
    EXPECT_EQ(ipv6.ipv6(), pieces);
    EXPECT_EQ(ipv6.hostname(), "[2001:db8::1:0:0:1]");
}

TEST(ParseComponents, DefaultPortIsOmittedButStillKnown) {
    const auto explicit_default = url::parse("http://h:0080/").value();
    EXPECT_EQ(explicit_default.href(), "http://h/");
    EXPECT_EQ(explicit_default.port(), std::nullopt);
    EXPECT_EQ(explicit_default.port_or_default(), 80);
    const auto other = url::parse("wss://h:80/").value();
    EXPECT_EQ(other.port(), 80);
    EXPECT_EQ(other.port_text(), "80");
    EXPECT_EQ(url::parse("foo://h/").value().port_or_default(), std::nullopt);
    EXPECT_EQ(url::default_port("ftp"), 21);
    EXPECT_EQ(url::default_port("file"), std::nullopt);
}

TEST(ParseComponents, PathSegmentsKeepEmptySegmentsAndEscapes) {
    using Segments = std::vector<std::string_view>;
    EXPECT_EQ(url::parse("http://h/a//b%2Fc/").value().path_segments(),
              (Segments{"a", "", "b%2Fc", ""}));
    EXPECT_EQ(url::parse("http://h").value().path_segments(), (Segments{""}));
    EXPECT_EQ(url::parse("foo://h").value().path_segments(), Segments{});
    EXPECT_EQ(url::parse("tbx://meet/room one").value().path_segments(), (Segments{"room%20one"}));
    const auto opaque = url::parse("mailto:a@b?subject=x").value();
    EXPECT_TRUE(opaque.has_opaque_path());
    EXPECT_EQ(opaque.path_segments(), (Segments{"a@b"}));
}

TEST(ParseComponents, PathWithoutHostThatStartsWithTwoSlashesStaysAPath) {
    const auto url = url::parse("web+demo:/..//not-a-host/").value();
    EXPECT_EQ(url.href(), "web+demo:/.//not-a-host/");
    EXPECT_EQ(url.path(), "//not-a-host/");
    EXPECT_FALSE(url.has_host());
    const auto again = url::parse(url.href()).value();
    EXPECT_EQ(again.href(), url.href());
    EXPECT_EQ(again.path(), url.path());
}

TEST(ParseComponents, RelativeResolutionCopiesTheBasesComponents) {
    const auto base = url::parse("https://u:p@example.org:8080/a/b/c?q#f").value();
    struct Case {
        const char* input;
        const char* href;
    };
    for (const Case& c :
         {Case{"", "https://u:p@example.org:8080/a/b/c?q"},
          Case{"#g", "https://u:p@example.org:8080/a/b/c?q#g"},
          Case{"?x", "https://u:p@example.org:8080/a/b/c?x"},
          Case{"d", "https://u:p@example.org:8080/a/b/d"},
          Case{"../../../d", "https://u:p@example.org:8080/d"},
          Case{"/d", "https://u:p@example.org:8080/d"}, Case{"\\\\other/d", "https://other/d"},
          Case{"https:d", "https://u:p@example.org:8080/a/b/d"}}) {
        const auto url = url::parse(c.input, &base);
        ASSERT_TRUE(url.has_value()) << c.input;
        EXPECT_EQ(url->href(), c.href) << c.input;
        EXPECT_EQ(url::parse(url->href()).value().href(), c.href) << c.input;
    }
    EXPECT_EQ(url::parse("d", &base).value().port(), 8080);
}

TEST(ParseComponents, OriginOfEachSchemeKind) {
    struct Case {
        const char* input;
        const char* origin;
    };
    for (const Case& c : {Case{"http://h:80/x", "http://h"}, Case{"ftp://h:2121/", "ftp://h:2121"},
                          Case{"blob:https://h:1/uuid", "https://h:1"},
                          Case{"blob:ftp://h/uuid", "null"}, Case{"blob:uuid", "null"},
                          Case{"file:///x", "null"}, Case{"data:text/plain,x", "null"}}) {
        EXPECT_EQ(url::parse(c.input).value().origin(), c.origin) << c.input;
    }
}

TEST(ParseComponents, InputIsTrimmedAndTabsAndNewlinesRemoved) {
    EXPECT_EQ(url::parse("\x01 htt\tp://exa\nmple.com/p\r ath \x1f").value().href(),
              "http://example.com/p%20ath");
}

}  // namespace
