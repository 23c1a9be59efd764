// Which addresses a research page may reach: by the address's own form, and by the addresses a
// name resolves to.

#include <gtest/gtest.h>

#include "research/public_address.h"

namespace orlaya::research {
namespace {

// One table row: a label printed on failure, the text handed to url::parse, and whether
// is_public_research_url must accept it.
struct AddressCase {
    const char* name;
    const char* address;
    bool allowed;
};

TEST(ResearchAddresses, OnlyPublicHttpAndHttpsAddressesWithoutCredentialsAreAllowed) {
    // A bare number is the whole 32-bit address, 127 × 16777216 + 1 = 2130706433, and 0x7f.1 puts
    // 0x7f in the first byte and 1 in the low 24 bits, so both must be refused like 127.0.0.1. The
    // table also expects trailing dots to be ignored when a name is judged, so com. is a single
    // label and localhost. is still localhost.
    const AddressCase cases[] = {
        {"public name", "https://example.com/page?q=1", true},
        {"public name over http with a port", "http://news.example.org:8080/", true},
        {"trailing dots of a public name", "https://example.com../", true},
        {"localhost", "http://localhost/", false},
        {"localhost on a port", "http://localhost:9222/json", false},
        {"localhost with a trailing dot", "http://localhost./", false},
        {"single label", "http://intranet/", false},
        {"single label made by trailing dots", "http://com./", false},
        {"below localhost", "http://app.localhost/", false},
        {"local", "http://printer.local/", false},
        {"local in capitals and a trailing dot", "http://Printer.LOCAL./", false},
        {"internal", "https://wiki.corp.internal/", false},
        {"lan", "http://nas.lan/", false},
        {"a name that only contains local", "https://local.example.com/", true},
        {"user name", "https://user@example.com/", false},
        {"password", "https://:secret@example.com/", false},
        {"ftp", "ftp://example.com/file", false},
        {"file", "file:///etc/passwd", false},
        {"websocket", "wss://example.com/", false},
        {"data", "data:text/html,hi", false},
        {"public IPv4", "http://8.8.8.8/", true},
        {"loopback IPv4", "http://127.0.0.1:8080/", false},
        {"loopback IPv4 written as one number", "http://2130706433/", false},
        {"loopback IPv4 in hexadecimal parts", "http://0x7f.1/", false},
        {"this network", "http://0.1.2.3/", false},
        {"10/8", "http://10.20.30.40/", false},
        {"just below 100.64/10", "http://100.63.255.255/", true},
        {"100.64/10", "http://100.64.0.1/", false},
        {"top of 100.64/10", "http://100.127.255.255/", false},
        {"just above 100.64/10", "http://100.128.0.0/", true},
        {"169.254/16", "http://169.254.169.254/latest/meta-data", false},
        {"just below 172.16/12", "http://172.15.255.255/", true},
        {"172.16/12", "http://172.16.0.1/", false},
        {"top of 172.16/12", "http://172.31.255.255/", false},
        {"just above 172.16/12", "http://172.32.0.0/", true},
        {"192.0.0/24", "http://192.0.0.8/", false},
        {"192.0.2/24", "http://192.0.2.1/", false},
        {"192.168/16", "http://192.168.1.1/", false},
        {"198.18/15", "http://198.18.0.1/", false},
        {"top of 198.18/15", "http://198.19.255.255/", false},
        {"just above 198.18/15", "http://198.20.0.0/", true},
        {"198.51.100/24", "http://198.51.100.7/", false},
        {"203.0.113/24", "http://203.0.113.9/", false},
        {"last unicast address", "http://223.255.255.255/", true},
        {"multicast", "http://224.0.0.1/", false},
        {"broadcast", "http://255.255.255.255/", false},
        {"public IPv6", "http://[2001:4860:4860::8888]/", true},
        {"unspecified IPv6", "http://[::]/", false},
        {"IPv6 loopback", "http://[::1]:3000/", false},
        {"link-local IPv6", "http://[fe80::1]/", false},
        {"top of fe80::/10", "http://[febf::1]/", false},
        {"just above fe80::/10", "http://[fec0::1]/", true},
        {"unique local fc00::/7", "http://[fc00::1]/", false},
        {"unique local fd00::", "http://[fd12:3456::1]/", false},
        {"just above fc00::/7", "http://[fe00::1]/", true},
        {"multicast IPv6", "http://[ff02::1]/", false},
        {"IPv4-mapped loopback", "http://[::ffff:127.0.0.1]/", false},
        {"IPv4-mapped private", "http://[::ffff:192.168.0.1]/", false},
        {"IPv4-mapped public", "http://[::ffff:8.8.8.8]/", true},
    };
    // ASSERT rather than EXPECT: a row that does not parse stops the test, because its expectation
    // cannot be checked. The parser's error is printed with the row's label.
    for (const auto& c : cases) {
        auto parsed = url::parse(c.address);
        ASSERT_TRUE(parsed) << c.name << ": " << parsed.error();
        EXPECT_EQ(is_public_research_url(*parsed), c.allowed) << c.name;
    }
}

// The same rules for addresses a name resolved to, given as IpAddress values so that no parsing is
// involved.
struct ResolvedCase {
    const char* name;
    IpAddress address;
    bool allowed;
};

// Ipv6Address takes its eight 16-bit groups in order. An IPv4-mapped address has 0xFFFF in the
// sixth group and the IPv4 address in the last two, and the mapped rows expect it to be judged by
// that embedded address.
TEST(ResearchAddresses, ResolvedAddressesFollowTheSameRules) {
    const ResolvedCase cases[] = {
        {"public IPv4", Ipv4Address{0x08080808}, true},
        {"loopback IPv4", Ipv4Address{0x7F000001}, false},
        {"private IPv4", Ipv4Address{0xC0A80001}, false},
        {"public IPv6", Ipv6Address{0x2001, 0x4860, 0, 0, 0, 0, 0, 0x8888}, true},
        {"IPv6 loopback", Ipv6Address{0, 0, 0, 0, 0, 0, 0, 1}, false},
        {"IPv4-mapped loopback", Ipv6Address{0, 0, 0, 0, 0, 0xFFFF, 0x7F00, 0x0001}, false},
        {"IPv4-mapped public", Ipv6Address{0, 0, 0, 0, 0, 0xFFFF, 0x0808, 0x0808}, true},
        {"unique local", Ipv6Address{0xFD00, 0, 0, 0, 0, 0, 0, 1}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_public_address(c.address), c.allowed) << c.name;
    }
}

// The real system resolver is given only literals, so no network is needed. The IPv6 host keeps
// its brackets, as it is written in an address, and must still resolve.
TEST(ResearchAddresses, TheSystemResolverTakesLiteralsAndBracketedIpv6Hosts) {
    auto v4 = resolve_with_system("127.0.0.1", 80);
    ASSERT_TRUE(v4) << v4.error();
    ASSERT_FALSE(v4->empty());
    // IpAddress is a variant, so std::get throws and fails the test if the first result is not
    // IPv4.
    EXPECT_EQ(std::get<Ipv4Address>(v4->front()), 0x7F000001u);

    auto v6 = resolve_with_system("[::1]", 443);
    ASSERT_TRUE(v6) << v6.error();
    ASSERT_FALSE(v6->empty());
    EXPECT_EQ(std::get<Ipv6Address>(v6->front()), (Ipv6Address{0, 0, 0, 0, 0, 0, 0, 1}));
}

}  // namespace
}  // namespace orlaya::research
