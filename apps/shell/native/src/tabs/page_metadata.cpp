#include "tabs/page_metadata.h"

#include "orlaya/base64.h"
#include "orlaya/utf8.h"

namespace orlaya {
namespace {

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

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
        Utf8Character d = decode_utf8_character(raw.substr(at));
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
        append_utf8(out, d.code_point);
        ++characters;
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
