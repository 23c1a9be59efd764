#pragma once

// Which web addresses a research page may reach: public http and https addresses only, judged by
// the name in the address and by every network address that name resolves to.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "orlaya/result.h"
#include "url/url.h"

namespace orlaya::research {

using Ipv4Address = std::uint32_t;                 // host order: 127.0.0.1 is 0x7F000001
using Ipv6Address = std::array<std::uint16_t, 8>;  // the eight pieces, most significant first
using IpAddress = std::variant<Ipv4Address, Ipv6Address>;

[[nodiscard]] bool is_public_ipv4(Ipv4Address address);
// An IPv4-mapped address (::ffff:a.b.c.d) is judged as the IPv4 address it carries.
[[nodiscard]] bool is_public_ipv6(const Ipv6Address& address);
[[nodiscard]] bool is_public_address(const IpAddress& address);

// An http or https address without credentials whose host is a public name or address. Names are
// judged by their form only; resolving them is the caller's second check.
[[nodiscard]] bool is_public_research_url(const url::Url& address);

// Name resolution of a URL's host (as the URL serialises it) and port: every address it gives,
// or the system's error text.
using Resolver =
    std::function<Result<std::vector<IpAddress>>(const std::string& host, std::uint16_t port)>;

// The system resolver.
[[nodiscard]] Result<std::vector<IpAddress>> resolve_with_system(const std::string& host,
                                                                 std::uint16_t port);

}  // namespace orlaya::research
