#include "host.h"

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

const char* parse_domain(std::string_view input, std::string& out, HostInfo& info) {
    const std::size_t start = out.size();
    bool needs_decoding = false;
    for (char c : input) {
        needs_decoding = needs_decoding || c == '%' || static_cast<unsigned char>(c) >= 0x80;
    }
    const char* error = nullptr;
    if (needs_decoding) {
        error = domain_to_ascii_append(utf8_decode_lossy(percent_decode(input)),
                                       Strictness::lenient, out);
    } else {
        error = domain_to_ascii_append(input, Strictness::lenient, out);
    }
    if (error != nullptr) {
        return error;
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

const char* parse_host(std::string_view input, bool is_opaque, std::string& out, HostInfo& info) {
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
    return parse_domain(input, out, info);
}

}  // namespace url::detail
