#include "orlaya/utf8.h"

namespace orlaya {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// How many bytes a character starting with this byte has, and the range its second byte must
// fall in (which rules out overlong forms, surrogates and values beyond U+10FFFF); length 0 for
// a byte that cannot start one.
struct Lead {
    size_t length;
    unsigned char low;
    unsigned char high;
};

constexpr Lead lead_of(unsigned char byte) {
    if (byte < 0x80) {
        return {1, 0, 0};
    }
    if (byte >= 0xC2 && byte <= 0xDF) {
        return {2, 0x80, 0xBF};
    }
    if (byte == 0xE0) {
        return {3, 0xA0, 0xBF};
    }
    if (byte == 0xED) {
        return {3, 0x80, 0x9F};
    }
    if (byte >= 0xE1 && byte <= 0xEF) {
        return {3, 0x80, 0xBF};
    }
    if (byte == 0xF0) {
        return {4, 0x90, 0xBF};
    }
    if (byte >= 0xF1 && byte <= 0xF3) {
        return {4, 0x80, 0xBF};
    }
    if (byte == 0xF4) {
        return {4, 0x80, 0x8F};
    }
    return {0, 0, 0};
}

enum class Shape {
    whole,      // a well-formed character
    cut_short,  // could still become one, but the bytes end first
    broken,     // can never become one
};

struct Sequence {
    size_t length;  // the character, or its maximal ill-formed part: at least 1
    Shape shape;
};

// The first character of non-empty `bytes`.
Sequence first_sequence(std::string_view bytes) {
    Lead lead = lead_of(static_cast<unsigned char>(bytes[0]));
    if (lead.length == 0) {
        return {1, Shape::broken};
    }
    size_t valid = 1;
    while (valid < lead.length && valid < bytes.size()) {
        auto next = static_cast<unsigned char>(bytes[valid]);
        bool fits = valid == 1 ? next >= lead.low && next <= lead.high : (next & 0xC0) == 0x80;
        if (!fits) {
            return {valid, Shape::broken};
        }
        ++valid;
    }
    return {valid, valid == lead.length ? Shape::whole : Shape::cut_short};
}

size_t ascii_run(std::string_view bytes, size_t from) {
    size_t end = from;
    while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80) {
        ++end;
    }
    return end - from;
}

enum class Tail { replace, hold };

// Appends the decoded `bytes` to `out`; answers how many bytes were used, which is all of them
// unless a character cut short at the very end is held.
size_t decode_append(std::string& out, std::string_view bytes, Tail tail) {
    size_t i = 0;
    while (i < bytes.size()) {
        size_t plain = ascii_run(bytes, i);
        out.append(bytes.substr(i, plain));
        i += plain;
        if (i == bytes.size()) {
            break;
        }
        Sequence sequence = first_sequence(bytes.substr(i));
        if (sequence.shape == Shape::whole) {
            out.append(bytes.substr(i, sequence.length));
        } else if (sequence.shape == Shape::cut_short && tail == Tail::hold) {
            return i;
        } else {
            out.append(kReplacement);
        }
        i += sequence.length;
    }
    return bytes.size();
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        i += ascii_run(bytes, i);
        if (i == bytes.size()) {
            break;
        }
        Sequence sequence = first_sequence(bytes.substr(i));
        if (sequence.shape != Shape::whole) {
            return false;
        }
        i += sequence.length;
    }
    return true;
}

size_t utf8_character_length(std::string_view bytes) {
    return bytes.empty() ? 0 : first_sequence(bytes).length;
}

size_t whole_utf8_character_length(std::string_view bytes) {
    if (bytes.empty()) {
        return 0;
    }
    Sequence sequence = first_sequence(bytes);
    return sequence.shape == Shape::whole ? sequence.length : 0;
}

Utf8Character decode_utf8_character(std::string_view bytes) {
    Sequence sequence = first_sequence(bytes);
    if (sequence.shape != Shape::whole) {
        return {0xFFFD, sequence.length};
    }
    auto byte = [&bytes](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (sequence.length == 1) {
        return {byte(0), 1};
    }
    // The lead keeps 7 - length bits; each continuation byte adds six.
    char32_t value = byte(0) & (0x7F >> sequence.length);
    for (size_t i = 1; i < sequence.length; ++i) {
        value = (value << 6) | (byte(i) & 0x3F);
    }
    return {value, sequence.length};
}

void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

std::vector<std::string> utf8_characters(std::string_view bytes) {
    std::vector<std::string> characters;
    while (!bytes.empty()) {
        size_t length = utf8_character_length(bytes);
        characters.emplace_back(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return characters;
}

std::string utf8_decode_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    decode_append(text, bytes, Tail::replace);
    return text;
}

std::string Utf8Stream::feed(std::string_view bytes) {
    std::string joined = std::move(pending_);
    joined.append(bytes);
    std::string text;
    size_t used = decode_append(text, joined, Tail::hold);
    pending_.assign(joined, used);
    return text;
}

std::string Utf8Stream::finish() {
    std::string text;
    decode_append(text, pending_, Tail::replace);
    pending_.clear();
    return text;
}

}  // namespace orlaya
