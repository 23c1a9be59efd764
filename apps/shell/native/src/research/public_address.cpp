/*
 * Decides whether an address is public. IPv4 values are checked against the multicast boundary and
 * a table of non-public ranges. IPv6 values are judged by their leading bits once IPv4-mapped ones
 * are unwrapped. Names are judged by their shape alone. resolve_with_system supplies the resolved
 * addresses, which a caller then judges one by one with is_public_address.
 */
#include "research/public_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "orlaya/os_error.h"
#include "orlaya/text.h"

namespace orlaya::research {
namespace {

struct Ipv4Range {
    Ipv4Address base;
    int prefix;
};

// Packs the four octets most significant first into the host-order value used by every table
// entry.
constexpr Ipv4Address ipv4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// This network, private, shared, loopback, link-local, protocol assignments, documentation and
// benchmarking ranges; multicast and everything above it is refused separately.
constexpr std::array kNonPublicIpv4 = {
    Ipv4Range{ipv4(0, 0, 0, 0), 8},       Ipv4Range{ipv4(10, 0, 0, 0), 8},
    Ipv4Range{ipv4(100, 64, 0, 0), 10},   Ipv4Range{ipv4(127, 0, 0, 0), 8},
    Ipv4Range{ipv4(169, 254, 0, 0), 16},  Ipv4Range{ipv4(172, 16, 0, 0), 12},
    Ipv4Range{ipv4(192, 0, 0, 0), 24},    Ipv4Range{ipv4(192, 0, 2, 0), 24},
    Ipv4Range{ipv4(192, 168, 0, 0), 16},  Ipv4Range{ipv4(198, 18, 0, 0), 15},
    Ipv4Range{ipv4(198, 51, 100, 0), 24}, Ipv4Range{ipv4(203, 0, 113, 0), 24},
};

constexpr Ipv4Address kMulticastStart = ipv4(224, 0, 0, 0);

bool in_range(Ipv4Address address, Ipv4Range range) {
    Ipv4Address mask = ~Ipv4Address{0} << (32 - range.prefix);
    return (address & mask) == range.base;
}

bool is_ipv4_mapped(const Ipv6Address& a) {
    // Pieces 0 to 4 must be zero and piece 5 all ones; pieces 6 and 7 then hold the IPv4 address.
    return a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0 && a[4] == 0 && a[5] == 0xFFFF;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool is_public_domain(std::string_view domain) {
    std::string name = ascii_lower(domain);
    // Case is ignored and trailing dots are dropped, so "Example.COM." is judged as "example.com".
    while (!name.empty() && name.back() == '.') {
        name.pop_back();
    }
    // A name without any dot, such as localhost, is never public.
    if (name.empty() || name.find('.') == std::string::npos) {
        return false;
    }
    // Each suffix starts with a dot, so "a.lan" is refused but "a.plan" is not.
    for (std::string_view local : {".localhost", ".local", ".internal", ".lan"}) {
        if (ends_with(name, local)) {
            return false;
        }
    }
    return true;
}

IpAddress from_socket_address(const sockaddr* address) {
    // The caller passes only AF_INET or AF_INET6 entries, so every other family is read as IPv6.
    // Copying into a local struct avoids reading through a pointer of the other type.
    if (address->sa_family == AF_INET) {
        sockaddr_in v4;
        std::memcpy(&v4, address, sizeof v4);
        // ntohl turns the network-order field into the host-order value the range table uses.
        return Ipv4Address{ntohl(v4.sin_addr.s_addr)};
    }
    sockaddr_in6 v6;
    std::memcpy(&v6, address, sizeof v6);
    Ipv6Address pieces{};
    for (size_t i = 0; i < pieces.size(); ++i) {
        pieces[i] = static_cast<std::uint16_t>((v6.sin6_addr.s6_addr[2 * i] << 8) |
                                               v6.sin6_addr.s6_addr[2 * i + 1]);
    }
    return pieces;
}

}  // namespace

bool is_public_ipv4(Ipv4Address address) {
    if (address >= kMulticastStart) {
        return false;
    }
    for (const auto& range : kNonPublicIpv4) {
        if (in_range(address, range)) {
            return false;
        }
    }
    return true;
}

bool is_public_ipv6(const Ipv6Address& a) {
    if (is_ipv4_mapped(a)) {
        return is_public_ipv4((Ipv4Address{a[6]} << 16) | a[7]);
    }
    bool leading_zeros =
        a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0 && a[4] == 0 && a[5] == 0 && a[6] == 0;
    if (leading_zeros && (a[7] == 0 || a[7] == 1)) {
        return false;  // the unspecified address and loopback
    }
    // Each test masks the first piece: the top 8 bits for multicast, the top 10 for link-local and
    // the top 7 for unique-local.
    bool multicast = (a[0] & 0xFF00) == 0xFF00;
    bool link_local = (a[0] & 0xFFC0) == 0xFE80;
    bool unique_local = (a[0] & 0xFE00) == 0xFC00;
    return !multicast && !link_local && !unique_local;
}

bool is_public_address(const IpAddress& address) {
    if (const auto* v4 = std::get_if<Ipv4Address>(&address)) {
        return is_public_ipv4(*v4);
    }
    return is_public_ipv6(std::get<Ipv6Address>(address));
}

bool is_public_research_url(const url::Url& address) {
    auto scheme = address.scheme_kind();
    if ((scheme != url::SchemeKind::http && scheme != url::SchemeKind::https) ||
        address.has_credentials()) {
        return false;
    }
    switch (address.host_kind()) {
        case url::HostKind::domain:
            return is_public_domain(address.hostname());
        case url::HostKind::ipv4:
            return is_public_ipv4(address.ipv4());
        case url::HostKind::ipv6:
            return is_public_ipv6(address.ipv6());
        default:
            return false;
    }
}

Result<std::vector<IpAddress>> resolve_with_system(const std::string& host, std::uint16_t port) {
    // An IPv6 host is serialised in brackets, which the resolver does not take.
    std::string name = host.size() >= 2 && host.front() == '[' && host.back() == ']'
                           ? host.substr(1, host.size() - 2)
                           : host;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port string is always numeric, so no service lookup is done.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
        // EAI_SYSTEM means the reason is in errno; the other codes have their own text.
        return fail(rc == EAI_SYSTEM ? os_error_message(errno) : gai_strerror(rc));
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, freeaddrinfo);
    std::vector<IpAddress> addresses;
    for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
        // Other families are skipped, so the list can be empty; admit_resolved refuses an empty
        // list.
        if (at->ai_family == AF_INET || at->ai_family == AF_INET6) {
            addresses.push_back(from_socket_address(at->ai_addr));
        }
    }
    return addresses;
}

}  // namespace orlaya::research
