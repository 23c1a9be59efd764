/*
 * Writes a JSON string literal by scanning for runs of bytes that need no work and copying each
 * run at once. Single bytes that the table marks are escaped, and each byte above 0x7F is checked
 * as the start of a whole UTF-8 character. A failed check undoes everything appended.
 */
#include "orlaya/json_string.h"

#include <array>

#include "orlaya/utf8.h"

namespace orlaya {
namespace {

enum class Byte : unsigned char { plain, escape, multibyte };

constexpr std::array<Byte, 256> kBytes = [] {
    std::array<Byte, 256> bytes{};
    for (size_t b = 0; b < bytes.size(); ++b) {
        // Only the C0 controls, the quotation mark and the backslash are escaped. 0x7F stays
        // plain, and every byte from 0x80 up is checked as part of a multibyte character.
        bool escape = b < 0x20 || b == '"' || b == '\\';
        bytes[b] = escape ? Byte::escape : b >= 0x80 ? Byte::multibyte : Byte::plain;
    }
    return bytes;
}();

Byte kind(char c) {
    return kBytes[static_cast<unsigned char>(c)];
}

void append_escape(std::string& out, char c) {
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\r':
            out += "\\r";
            return;
        default:
            break;
    }
    constexpr std::string_view kHex = "0123456789abcdef";
    auto b = static_cast<unsigned char>(c);
    out += "\\u00";
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
}

}  // namespace

bool append_json_string(std::string& out, std::string_view text) {
    size_t start = out.size();
    out.reserve(start + text.size() + 2);
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        size_t run = i;
        while (run < text.size() && kind(text[run]) == Byte::plain) {
            ++run;
        }
        out.append(text.substr(i, run - i));
        i = run;
        if (i == text.size()) {
            break;
        }
        if (kind(text[i]) == Byte::escape) {
            append_escape(out, text[i]);
            ++i;
            continue;
        }
        size_t length = whole_utf8_character_length(text.substr(i));
        if (length == 0) {
            // Cuts the output back to its size on entry. This drops the opening quotation mark and
            // any copied text, leaving out as the caller passed it.
            out.resize(start);
            return false;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    out += '"';
    return true;
}

}  // namespace orlaya
