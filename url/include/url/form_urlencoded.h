#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace url {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded parsing: split at "&", each part at its first "=", "+" to
// space, percent-decode, and replace invalid UTF-8 with U+FFFD. Pairs keep their order and
// duplicates; empty parts are skipped.
[[nodiscard]] FormPairs parse_form_urlencoded(std::string_view input);

// The serializer: names and values percent-encoded with the form set, space as "+", joined with
// "=" and "&".
[[nodiscard]] std::string serialize_form_urlencoded(const FormPairs& pairs);

}  // namespace url
