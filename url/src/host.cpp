#include "host.h"

#include <array>
#include <cstddef>

#include "ascii.h"
#include "url/percent_encoding.h"

namespace url::detail {
namespace {

const char* parse_opaque_host(std::string_view input, std::string& out, HostInfo& info) {
    for (char c : input) {
        if (is_forbidden_host_byte(c)) {
            return errors::kInvalidDomainCharacter;
        }
    }
    percent_encode_append(out, input, EncodeSet::c0_control);
    info.kind = input.empty() ? HostKind::empty : HostKind::opaque;
    return nullptr;
}

// Per byte: its lower case when domain to ASCII does nothing else to it, else 0 (non-ASCII,
// "%" and the forbidden domain code points, none of which is a letter).
constexpr std::array<char, 256> kPlainDomainBytes = [] {
    std::array<char, 256> table{};
    for (int b = 0; b < 0x80; ++b) {
        if (!is_forbidden_domain_byte(static_cast<unsigned char>(b))) {
            table[b] = to_ascii_lower(static_cast<char>(b));
        }
    }
    return table;
}();

// Appends `input` lower-cased when all of it is made of those bytes; otherwise returns false and
// leaves `out` as it was. Lower-casing into room made once avoids an append per byte.
bool append_plain_domain(std::string_view input, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + input.size());
    char* to = out.data() + start;
    for (char c : input) {
        const char lower = kPlainDomainBytes[static_cast<unsigned char>(c)];
        if (lower == 0) {
            out.resize(start);
            return false;
        }
        *to++ = lower;
    }
    return true;
}

// The plain steps: percent-decode and UTF-8 decode when there is anything to decode, then
// domain to ASCII.
const char* append_ascii_domain(std::string_view input, std::string& out) {
    bool needs_decoding = false;
    for (char c : input) {
        needs_decoding = needs_decoding || c == '%' || static_cast<unsigned char>(c) >= 0x80;
    }
    if (needs_decoding) {
        return domain_to_ascii_append(utf8_decode_lossy(percent_decode(input)), Strictness::lenient,
                                      out);
    }
    return domain_to_ascii_append(input, Strictness::lenient, out);
}

const char* parse_domain(std::string_view input, std::string& out, HostInfo& info, Paths paths) {
    const std::size_t start = out.size();
    // Fast path for the common name of ASCII letters, digits, "-" and ".": the plain steps
    // neither percent-decode it nor map it beyond lower case, and find nothing forbidden in it,
    // so one checked lower-casing pass gives the same result.
    const bool done = paths == Paths::fast && !input.empty() && append_plain_domain(input, out);
    if (!done) {
        if (const char* error = append_ascii_domain(input, out)) {
            return error;
        }
    }
    const std::string_view ascii = std::string_view(out).substr(start);
    if (ends_in_a_number(ascii)) {
        const auto address = parse_ipv4(ascii);
        out.resize(start);
        if (!address) {
            return errors::kInvalidIpv4;
        }
        serialize_ipv4(*address, out);
        info.kind = HostKind::ipv4;
        info.ipv4 = *address;
        return nullptr;
    }
    info.kind = HostKind::domain;
    return nullptr;
}

}  // namespace

const char* parse_host(std::string_view input, bool is_opaque, std::string& out, HostInfo& info,
                       Paths paths) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') {
            return errors::kInvalidIpv6;
        }
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) {
            return errors::kInvalidIpv6;
        }
        out += '[';
        serialize_ipv6(*address, out);
        out += ']';
        info.kind = HostKind::ipv6;
        info.ipv6 = *address;
        return nullptr;
    }
    if (is_opaque) {
        return parse_opaque_host(input, out, info);
    }
    return parse_domain(input, out, info, paths);
}

}  // namespace url::detail
