#include "scheme.h"

namespace url {
namespace detail {

SchemeKind classify_scheme(std::string_view scheme) {
    // The length alone leaves at most two candidates.
    switch (scheme.size()) {
        case 2:
            return scheme == "ws" ? SchemeKind::ws : SchemeKind::other;
        case 3:
            if (scheme == "wss") {
                return SchemeKind::wss;
            }
            return scheme == "ftp" ? SchemeKind::ftp : SchemeKind::other;
        case 4:
            if (scheme == "http") {
                return SchemeKind::http;
            }
            return scheme == "file" ? SchemeKind::file : SchemeKind::other;
        case 5:
            return scheme == "https" ? SchemeKind::https : SchemeKind::other;
        default:
            return SchemeKind::other;
    }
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
