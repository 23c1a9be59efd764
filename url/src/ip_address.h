#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The URL Standard's IPv4 and IPv6 parsers and serializers.
namespace url::detail {

using Ipv6Pieces = std::array<std::uint16_t, 8>;

// Whether a (lower-cased, ASCII) domain must be parsed as IPv4: its last label, ignoring one
// trailing dot, is all digits or a valid IPv4 number such as "0x1f".
[[nodiscard]] bool ends_in_a_number(std::string_view domain);

[[nodiscard]] std::optional<std::uint32_t> parse_ipv4(std::string_view input);
[[nodiscard]] std::optional<Ipv6Pieces> parse_ipv6(std::string_view input);

void serialize_ipv4(std::uint32_t address, std::string& out);
// Without the brackets; the host serializer adds them.
void serialize_ipv6(const Ipv6Pieces& address, std::string& out);

}  // namespace url::detail
