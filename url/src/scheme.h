#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ascii.h"
#include "url/url.h"

// Scheme facts and the path-segment rules the parser applies.
namespace url::detail {

[[nodiscard]] SchemeKind classify_scheme(std::string_view scheme);
[[nodiscard]] std::optional<std::uint16_t> default_port_of(SchemeKind kind);

// "." and its percent-encoded spelling.
inline bool is_single_dot_segment(std::string_view s) {
    return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}

// "..", ".%2e", "%2e." and "%2e%2e", any case.
inline bool is_double_dot_segment(std::string_view s) {
    switch (s.size()) {
        case 2:
            return s == "..";
        case 4:
            return (s[0] == '.' && is_single_dot_segment(s.substr(1))) ||
                   (is_single_dot_segment(s.substr(0, 3)) && s[3] == '.');
        case 6:
            return is_single_dot_segment(s.substr(0, 3)) && is_single_dot_segment(s.substr(3));
        default:
            return false;
    }
}

// A Windows drive letter is an ASCII letter followed by ":" or "|"; normalised, by ":" only.
inline bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

inline bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

}  // namespace url::detail
