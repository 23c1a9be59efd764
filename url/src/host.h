#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ip_address.h"
#include "paths.h"
#include "url/url.h"

namespace url::detail {

struct HostInfo {
    HostKind kind = HostKind::none;
    std::uint32_t ipv4 = 0;
    Ipv6Pieces ipv6{};
};

// The host parser: appends the serialisation of `input` to `out` and describes it in `info`.
// Returns nullptr on success, else one of the messages of url::errors (and `out` is unchanged).
// An opaque host is the host of a non-special URL.
[[nodiscard]] const char* parse_host(std::string_view input, bool is_opaque, std::string& out,
                                     HostInfo& info, Paths paths);

// Domain to ASCII, appending to `out`; same return convention as parse_host.
[[nodiscard]] const char* domain_to_ascii_append(std::string_view domain, Strictness strictness,
                                                 std::string& out);

}  // namespace url::detail
