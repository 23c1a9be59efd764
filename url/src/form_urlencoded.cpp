/*
 * Turns form-urlencoded text into ordered name/value pairs and back. The parser cuts the input at
 * each "&" and each part at its first "=", then decodes both halves through decode_form_component;
 * the serializer encodes each half with the form set, writing spaces as "+".
 */
#include "url/form_urlencoded.h"

#include "url/percent_encoding.h"

namespace url {
namespace {

// "+" is a space only in this format, so it is replaced before percent-decoding (an encoded
// "%2B" stays a plus sign).
std::string decode_form_component(std::string_view bytes) {
    std::string plus_as_space(bytes);
    for (char& ch : plus_as_space) {
        if (ch == '+') {
            ch = ' ';
        }
    }
    return utf8_decode_lossy(percent_decode(plus_as_space));
}

}  // namespace

FormPairs parse_form_urlencoded(std::string_view input) {
    FormPairs pairs;
    while (!input.empty()) {
        const std::size_t amp = input.find('&');
        const std::string_view part = input.substr(0, amp);
        // Without another "&" the rest of the input is the last part, and emptying `input` ends
        // the loop.
        input = amp == std::string_view::npos ? std::string_view() : input.substr(amp + 1);
        if (part.empty()) {
            continue;
        }
        const std::size_t eq = part.find('=');
        const std::string_view name = part.substr(0, eq);
        // A part without "=" is all name with an empty value: "a" gives ("a", "").
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
        pairs.emplace_back(decode_form_component(name), decode_form_component(value));
    }
    return pairs;
}

std::string serialize_form_urlencoded(const FormPairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) {
            out += '&';
        }
        percent_encode_append(out, name, EncodeSet::form_urlencoded, SpaceAsPlus::yes);
        out += '=';
        percent_encode_append(out, value, EncodeSet::form_urlencoded, SpaceAsPlus::yes);
    }
    return out;
}

}  // namespace url
