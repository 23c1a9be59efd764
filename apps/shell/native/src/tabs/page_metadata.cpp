#include "tabs/page_metadata.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace orlaya {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

struct Decoded {
    char32_t code_point = kReplacement;
    std::size_t length = 1;
};

// One character at `at`; a byte that does not start a well-formed sequence (overlong, surrogate,
// beyond U+10FFFF, cut short) is one U+FFFD.
Decoded decode(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::uint8_t lead = byte(at);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size()) {
        return {};
    }
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        std::uint8_t next = byte(at + i);
        if ((next & 0xC0) != 0x80) {
            return {};
        }
        value = (value << 6) | (next & 0x3F);
    }
    constexpr std::array<char32_t, 5> kSmallest{0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return {};
    }
    return {value, length};
}

void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Unicode's white space; the C0 ones (tab, line breaks) and NEL read as spaces, not as controls.
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Control characters, and the bidirectional embeddings, overrides and isolates, with which a
// title could turn the text around it in the tab strip.
bool is_dropped(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string clean_tab_title(std::string_view raw) {
    std::string out;
    std::size_t characters = 0;
    bool space_pending = false;
    for (std::size_t at = 0; at < raw.size() && characters < kTitleLimit;) {
        Decoded d = decode(raw, at);
        at += d.length;
        if (is_space(d.code_point)) {
            space_pending = characters > 0;
            continue;
        }
        if (is_dropped(d.code_point)) {
            continue;
        }
        if (space_pending) {
            // A space is kept only with a character after it, so a cut never ends in one.
            if (characters + 2 > kTitleLimit) {
                break;
            }
            out += ' ';
            ++characters;
            space_pending = false;
        }
        append(out, d.code_point);
        ++characters;
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
        std::size_t present = std::min<std::size_t>(3, bytes.size() - i);
        if (present > 1) {
            group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        }
        if (present > 2) {
            group |= static_cast<std::uint8_t>(bytes[i + 2]);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            out += k <= present ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
        }
    }
    return out;
}

std::optional<std::string> icon_data_address(const std::optional<std::string>& png) {
    if (!png || png->size() > kIconLimitBytes || !png->starts_with(kPngSignature)) {
        return std::nullopt;
    }
    return "data:image/png;base64," + base64_encode(*png);
}

}  // namespace orlaya
