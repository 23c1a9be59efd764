#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "orlaya/utf8.h"

namespace url {

// The named percent-encode sets of the URL Standard, each a superset of the one before it
// except `special_query` (query plus ') and `fragment` (C0 control plus space " < > `).
enum class EncodeSet : std::uint8_t {
    c0_control,
    fragment,
    query,
    special_query,
    path,
    userinfo,
    component,
    form_urlencoded,
};

enum class SpaceAsPlus : std::uint8_t { no, yes };

// Whether `byte` must be percent-encoded in `set`. Bytes of 0x80 and above always are, which is
// exactly percent-encoding the UTF-8 encoding of every non-ASCII code point.
[[nodiscard]] bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `input` (UTF-8) to `out`, percent-encoding the bytes in `set` as %XX (upper-case hex).
// With SpaceAsPlus::yes a space becomes "+" (application/x-www-form-urlencoded).
void percent_encode_append(std::string& out, std::string_view input, EncodeSet set,
                           SpaceAsPlus space_as_plus = SpaceAsPlus::no);
[[nodiscard]] std::string percent_encode(std::string_view input, EncodeSet set,
                                         SpaceAsPlus space_as_plus = SpaceAsPlus::no);

// Percent-decodes bytes: "%" and two hex digits become that byte; anything else is kept as is.
// The result is bytes, not necessarily valid UTF-8.
[[nodiscard]] std::string percent_decode(std::string_view input);

// Replaces every ill-formed UTF-8 sequence with U+FFFD ("UTF-8 decode without BOM").
using orlaya::utf8_decode_lossy;

}  // namespace url
