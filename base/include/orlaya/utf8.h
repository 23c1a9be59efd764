#pragma once

// Strict UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing above U+10FFFF.
// Where bytes are ill-formed, each maximal part that could have begun a character counts as one
// (and becomes one U+FFFD when decoded), as the Encoding Standard's decoder does.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orlaya {

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// How many bytes the first character of `bytes` has: the whole character when it is well
// formed, otherwise its maximal ill-formed part, which is at least one byte. 0 for no bytes.
[[nodiscard]] size_t utf8_character_length(std::string_view bytes);

// How many bytes the first character of `bytes` has when it is well formed; 0 when it is not
// (or there are no bytes).
[[nodiscard]] size_t whole_utf8_character_length(std::string_view bytes);

struct Utf8Character {
    char32_t code_point;  // U+FFFD for an ill-formed part
    size_t length;        // as utf8_character_length
};

// The first character of `bytes`, which must not be empty.
[[nodiscard]] Utf8Character decode_utf8_character(std::string_view bytes);

// Appends `code_point`, a Unicode scalar value, in UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// The characters of `bytes` in order; an ill-formed part stands alone, unchanged.
[[nodiscard]] std::vector<std::string> utf8_characters(std::string_view bytes);

// `bytes` with every ill-formed part replaced by U+FFFD.
[[nodiscard]] std::string utf8_decode_lossy(std::string_view bytes);

// utf8_decode_lossy over input that arrives in pieces (terminal output, a stream): a character
// cut by a piece boundary is held back until its remaining bytes arrive.
class Utf8Stream {
public:
    [[nodiscard]] std::string feed(std::string_view bytes);
    // The end of the input: a character still incomplete becomes U+FFFD.
    [[nodiscard]] std::string finish();

private:
    std::string pending_;
};

}  // namespace orlaya
