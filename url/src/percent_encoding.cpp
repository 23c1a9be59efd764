/*
 * Builds one 256-entry table per encode set at compile time, then uses the tables to
 * percent-encode strings, and also decodes escapes. make_set marks every byte outside 0x20–0x7E
 * plus each set's extra bytes. percent_encode_append copies runs of unmarked bytes whole and
 * escapes each marked byte. percent_encode wraps it with a new string, and percent_decode reverses
 * escapes without consulting any set.
 */
#include "url/percent_encoding.h"

#include <array>
#include <cstddef>

#include "ascii.h"

namespace url {
namespace {

// One 256-entry table per set, built at compile time: the parser asks for every byte of every
// component, so a lookup must not branch on the set's definition.
using ByteSet = std::array<bool, 256>;

constexpr ByteSet make_set(EncodeSet set) {
    ByteSet table{};
    for (int b = 0; b < 256; ++b) {
        table[b] = b < 0x20 || b > 0x7E;
    }
    auto add = [&table](std::string_view chars) {
        for (char c : chars) {
            table[static_cast<unsigned char>(c)] = true;
        }
    };
    switch (set) {
        case EncodeSet::c0_control:
            break;
        case EncodeSet::fragment:
            add(" \"<>`");
            break;
        case EncodeSet::special_query:
            add(" \"#<>'");
            break;
        // The remaining sets nest: each adds to the one before it.
        case EncodeSet::form_urlencoded:
            add("!'()~");
            [[fallthrough]];
        case EncodeSet::component:
            add("$%&+,");
            [[fallthrough]];
        // Through the fallthrough, userinfo also gets path's "?{}" and query's space, quote, "#",
        // "<" and ">".
        case EncodeSet::userinfo:
            add("/:;=@[\\]^|");
            [[fallthrough]];
        case EncodeSet::path:
            add("?^`{}");
            [[fallthrough]];
        case EncodeSet::query:
            add(" \"#<>");
            break;
    }
    return table;
}

// Lookups index this array by the EncodeSet value cast to size_t, so its order must match the
// enum's values.
constexpr std::array<ByteSet, 8> kSets = {
    make_set(EncodeSet::c0_control), make_set(EncodeSet::fragment),
    make_set(EncodeSet::query),      make_set(EncodeSet::special_query),
    make_set(EncodeSet::path),       make_set(EncodeSet::userinfo),
    make_set(EncodeSet::component),  make_set(EncodeSet::form_urlencoded),
};

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
    return kSets[static_cast<std::size_t>(set)][byte];
}

void percent_encode_append(std::string& out, std::string_view input, EncodeSet set,
                           SpaceAsPlus space_as_plus) {
    const ByteSet& table = kSets[static_cast<std::size_t>(set)];
    const char* p = input.data();
    const char* const end = p + input.size();
    while (true) {
        // Most bytes need no encoding: find the end of their run, then copy the run at once.
        const char* const run = p;
        while (p != end && !table[static_cast<unsigned char>(*p)]) {
            ++p;
        }
        out.append(run, static_cast<std::size_t>(p - run));
        if (p == end) {
            return;
        }
        const auto b = static_cast<unsigned char>(*p++);
        // Only a space that the table marks can become "+"; in c0_control a space is unmarked and
        // is copied as-is.
        if (b == ' ' && space_as_plus == SpaceAsPlus::yes) {
            out += '+';
        } else {
            // The high nibble, then the low, as upper-case hex: byte 0xE9 becomes "%E9".
            const char escape[3] = {'%', kHex[b >> 4], kHex[b & 0xF]};
            out.append(escape, 3);
        }
    }
}

std::string percent_encode(std::string_view input, EncodeSet set, SpaceAsPlus space_as_plus) {
    std::string out;
    // Only enough for the unencoded case; each escape adds two bytes beyond this.
    out.reserve(input.size());
    percent_encode_append(out, input, set, space_as_plus);
    return out;
}

std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Both digits must exist, so a trailing "%4" or a "%zz" is copied literally. "%41" becomes
        // the byte 0x41 and skips its two digits.
        if (input[i] == '%' && i + 2 < input.size() && is_hex_digit(input[i + 1]) &&
            is_hex_digit(input[i + 2])) {
            out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
            i += 2;
        } else {
            out += input[i];
        }
    }
    return out;
}

}  // namespace url
