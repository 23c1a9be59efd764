#pragma once

#include <string>
#include <string_view>

#include "paths.h"
#include "url/url.h"

// Shared by the tests and the fuzzer: parses one input both ways through the parser.
namespace url::testing {

// What differs between the fast and the plain parse of `input` against `base` (outcome, error
// text, or the first differing component); empty when they agree entirely.
inline std::string fast_and_plain_difference(std::string_view input, const Url* base) {
    const auto fast = parse(input, base);
    const auto plain = detail::parse(input, base, detail::Paths::plain);
    if (fast.has_value() != plain.has_value()) {
        return fast ? "only the plain path fails: " + plain.error()
                    : "only the fast path fails: " + fast.error();
    }
    if (!fast) {
        return fast.error() == plain.error() ? "" : fast.error() + " / " + plain.error();
    }
    const Url& a = *fast;
    const Url& b = *plain;
    if (a.href() != b.href()) {
        return "href " + std::string(a.href()) + " / " + std::string(b.href());
    }
    const bool same = a.scheme() == b.scheme() && a.scheme_kind() == b.scheme_kind() &&
                      a.username() == b.username() && a.password() == b.password() &&
                      a.host_kind() == b.host_kind() && a.hostname() == b.hostname() &&
                      a.ipv4() == b.ipv4() && a.ipv6() == b.ipv6() && a.port() == b.port() &&
                      a.has_opaque_path() == b.has_opaque_path() && a.path() == b.path() &&
                      a.query() == b.query() && a.fragment() == b.fragment();
    return same ? "" : "components of " + std::string(a.href());
}

}  // namespace url::testing
