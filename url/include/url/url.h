#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orlaya/result.h"

namespace url {

// What a URL's host is, after host parsing. `none` is a null host (for example "mailto:x"),
// `empty` the empty host of "file:///p" or "foo:///p".
enum class HostKind : std::uint8_t { none, domain, ipv4, ipv6, opaque, empty };

// The special schemes of the URL Standard change how a URL is parsed; `other` is any other.
enum class SchemeKind : std::uint8_t { http, https, ws, wss, ftp, file, other };

// A parsed URL. It keeps its serialisation (`href`) in one string and the components as
// ranges of it, so every getter is a view into `href` and copying a Url copies one string.
class Url {
public:
    [[nodiscard]] std::string_view href() const { return href_; }

    // Components, as the URL Standard defines them.
    [[nodiscard]] std::string_view scheme() const { return view(0, scheme_end_); }
    [[nodiscard]] SchemeKind scheme_kind() const { return scheme_kind_; }
    [[nodiscard]] bool is_special() const { return scheme_kind_ != SchemeKind::other; }
    [[nodiscard]] std::string_view username() const { return view(username_begin_, username_end_); }
    [[nodiscard]] std::string_view password() const { return view(password_begin_, password_end_); }
    [[nodiscard]] bool has_credentials() const {
        return username_begin_ != username_end_ || password_begin_ != password_end_;
    }
    [[nodiscard]] HostKind host_kind() const { return host_kind_; }
    [[nodiscard]] bool has_host() const { return host_kind_ != HostKind::none; }
    // The serialised host: lower-case ASCII domain, dotted IPv4, bracketed IPv6, opaque host.
    [[nodiscard]] std::string_view hostname() const { return view(host_begin_, host_end_); }
    // The IPv4 address as a number; 0 unless host_kind() is ipv4.
    [[nodiscard]] std::uint32_t ipv4() const { return ipv4_; }
    // The eight 16-bit pieces of an IPv6 address; all zero unless host_kind() is ipv6.
    [[nodiscard]] const std::array<std::uint16_t, 8>& ipv6() const { return ipv6_; }
    // The port written in the URL; absent when none was given or it is the scheme's default.
    [[nodiscard]] std::optional<std::uint16_t> port() const { return port_; }
    // The explicit port, else the scheme's default port (absent for schemes without one).
    [[nodiscard]] std::optional<std::uint16_t> port_or_default() const;
    [[nodiscard]] bool has_opaque_path() const { return opaque_path_; }
    // The serialised path: "/a/b" for a list of segments, the text itself for an opaque path.
    [[nodiscard]] std::string_view path() const { return view(path_begin_, path_end_); }
    // The path's segments (one item, the whole text, for an opaque path).
    [[nodiscard]] std::vector<std::string_view> path_segments() const;
    [[nodiscard]] std::optional<std::string_view> query() const;
    [[nodiscard]] std::optional<std::string_view> fragment() const;
    // The serialised origin: "scheme://host[:port]" for a tuple origin, "null" for an opaque one.
    [[nodiscard]] std::string origin() const;
    // The same URL with its fragment removed (serialising with "exclude fragment").
    [[nodiscard]] Url without_fragment() const;

    // The getters of the URL Standard's API (the `URL` class), as the conformance data uses them.
    [[nodiscard]] std::string_view protocol() const { return view(0, scheme_end_ + 1); }
    [[nodiscard]] std::string_view host() const { return view(host_begin_, port_end_); }
    [[nodiscard]] std::string_view port_text() const;
    [[nodiscard]] std::string_view pathname() const { return path(); }
    [[nodiscard]] std::string_view search() const;
    [[nodiscard]] std::string_view hash() const;

    friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

private:
    friend class Parser;
    static constexpr std::size_t npos = std::string::npos;

    [[nodiscard]] std::string_view view(std::size_t begin, std::size_t end) const {
        return std::string_view(href_).substr(begin, end - begin);
    }

    // href_ = scheme ":" ["//" [username [":" password] "@"] host [":" port]] ["/."] path
    //         ["?" query] ["#" fragment]; every offset below indexes into it.
    std::string href_;
    std::size_t scheme_end_ = 0;  // the ':' after the scheme
    std::size_t username_begin_ = 0;
    std::size_t username_end_ = 0;
    std::size_t password_begin_ = 0;
    std::size_t password_end_ = 0;
    std::size_t host_begin_ = 0;
    std::size_t host_end_ = 0;
    std::size_t port_end_ = 0;  // equals host_end_ without a port, else the end of its digits
    std::size_t path_begin_ = 0;
    std::size_t path_end_ = 0;
    std::size_t query_begin_ = npos;     // first character after '?'
    std::size_t fragment_begin_ = npos;  // first character after '#'
    std::uint32_t ipv4_ = 0;
    std::array<std::uint16_t, 8> ipv6_{};
    std::optional<std::uint16_t> port_;
    SchemeKind scheme_kind_ = SchemeKind::other;
    HostKind host_kind_ = HostKind::none;
    bool opaque_path_ = false;
};

// Parses `input` against an optional `base` with the URL Standard's basic URL parser. The error
// text is one of the fixed messages below.
[[nodiscard]] orlaya::Result<Url> parse(std::string_view input, const Url* base = nullptr);

// Domain to ASCII of the URL Standard (UTS #46 through ICU), including the rejection of
// forbidden domain code points. `domain` is UTF-8. Strict mode also applies CheckHyphens,
// UseSTD3ASCIIRules and VerifyDnsLength.
enum class Strictness : std::uint8_t { lenient, strict };
[[nodiscard]] orlaya::Result<std::string> domain_to_ascii(
    std::string_view domain, Strictness strictness = Strictness::lenient);
[[nodiscard]] inline orlaya::Result<std::string> domain_to_ascii(std::string_view domain,
                                                                 bool be_strict) {
    return domain_to_ascii(domain, be_strict ? Strictness::strict : Strictness::lenient);
}

// The default port of a scheme ("http" → 80); absent for schemes without one.
[[nodiscard]] std::optional<std::uint16_t> default_port(std::string_view scheme);

// The error texts of parse() and domain_to_ascii().
namespace errors {
inline constexpr const char* kEmptyHost = "empty host";
inline constexpr const char* kInvalidIdn = "invalid international domain name";
inline constexpr const char* kInvalidPort = "invalid port number";
inline constexpr const char* kInvalidIpv4 = "invalid IPv4 address";
inline constexpr const char* kInvalidIpv6 = "invalid IPv6 address";
inline constexpr const char* kInvalidDomainCharacter = "invalid domain character";
inline constexpr const char* kRelativeWithoutBase = "relative URL without a base";
inline constexpr const char* kRelativeWithOpaqueBase = "relative URL with a cannot-be-a-base base";
}  // namespace errors

}  // namespace url
