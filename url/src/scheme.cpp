#include "scheme.h"

namespace url {
namespace detail {

SchemeKind classify_scheme(std::string_view scheme) {
    if (scheme == "http") {
        return SchemeKind::http;
    }
    if (scheme == "https") {
        return SchemeKind::https;
    }
    if (scheme == "ws") {
        return SchemeKind::ws;
    }
    if (scheme == "wss") {
        return SchemeKind::wss;
    }
    if (scheme == "ftp") {
        return SchemeKind::ftp;
    }
    if (scheme == "file") {
        return SchemeKind::file;
    }
    return SchemeKind::other;
}

std::optional<std::uint16_t> default_port_of(SchemeKind kind) {
    switch (kind) {
        case SchemeKind::http:
        case SchemeKind::ws:
            return 80;
        case SchemeKind::https:
        case SchemeKind::wss:
            return 443;
        case SchemeKind::ftp:
            return 21;
        case SchemeKind::file:
        case SchemeKind::other:
            break;
    }
    return std::nullopt;
}

}  // namespace detail

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    return detail::default_port_of(detail::classify_scheme(scheme));
}

}  // namespace url
