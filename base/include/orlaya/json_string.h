#pragma once

// JSON string literals written fast, for large texts bound for a page (terminal output, relayed
// bodies): runs that need no escape are copied whole instead of character by character.

#include <string>
#include <string_view>

namespace orlaya {

// Appends `text` as a quoted JSON string: quotation mark, backslash and the C0 controls escaped
// (the short forms \b \t \n \f \r where JSON has them, \u00XX otherwise), everything else as it
// is. Answers false, having appended nothing, when `text` is not valid UTF-8, so that the caller
// can decide what to replace.
[[nodiscard]] bool append_json_string(std::string& out, std::string_view text);

}  // namespace orlaya
