#include "protocol/address.h"

#include <algorithm>
#include <array>

#include "orlaya/text.h"
#include "url/form_urlencoded.h"
#include "url/url.h"

namespace protocol {
namespace {

// UTF-8 encodings of the Unicode White_Space code points beyond ASCII.
constexpr std::array<std::string_view, 19> kWideWhiteSpace = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

bool is_ascii_white_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

template <class Match>
std::size_t wide_white_space_length(Match matches) {
    for (std::string_view encoding : kWideWhiteSpace) {
        if (matches(encoding)) {
            return encoding.size();
        }
    }
    return 0;
}

// Length of the white-space code point that `text` starts with, 0 if none.
std::size_t leading_white_space(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    if (is_ascii_white_space(text.front())) {
        return 1;
    }
    return wide_white_space_length([&](std::string_view w) { return text.starts_with(w); });
}

// Length of the white-space code point that `text` ends with, 0 if none. In valid UTF-8 a
// matching byte suffix is always a whole code point: lead bytes never occur as continuations.
std::size_t trailing_white_space(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    if (is_ascii_white_space(text.back())) {
        return 1;
    }
    return wide_white_space_length([&](std::string_view w) { return text.ends_with(w); });
}

struct CustomPrefix {
    std::string_view text;
    bool strip_slashes;
};

// Tried in this order: the "//" forms first, so "tbx:///x" keeps its third slash.
constexpr std::array<CustomPrefix, 6> kCustomPrefixes = {{
    {"tamberlyx://", false},
    {"tbx://", false},
    {"zolt://", false},
    {"tamberlyx:", true},
    {"tbx:", true},
    {"zolt:", true},
}};

std::unexpected<ParseError> error(ParseError::Kind kind, std::string message = {}) {
    return std::unexpected(ParseError{kind, std::move(message)});
}

std::vector<std::string> non_empty_segments(const url::Url& parsed) {
    std::vector<std::string> segments;
    if (parsed.has_opaque_path()) {
        return segments;
    }
    for (std::string_view segment : parsed.path_segments()) {
        if (!segment.empty()) {
            segments.emplace_back(segment);
        }
    }
    return segments;
}

}  // namespace

std::string display_text(const ParseError& error) {
    switch (error.kind) {
        case ParseError::Kind::NotEcosystemUri:
            return "not a tamberlyx ecosystem URI (use tamberlyx:// or tbx://)";
        case ParseError::Kind::MissingHost:
            return "missing host";
        case ParseError::Kind::InvalidUri:
            return "invalid URI: " + error.parser_message;
    }
    return "invalid URI: " + error.parser_message;
}

nlohmann::ordered_json to_json(const TamberlyxUri& uri) {
    auto query = nlohmann::ordered_json::array();
    for (const auto& [key, value] : uri.query) {
        query.push_back({key, value});
    }
    return {{"host", uri.host}, {"path", uri.path}, {"query", std::move(query)}};
}

std::string_view trim_white_space(std::string_view text) {
    while (std::size_t length = leading_white_space(text)) {
        text.remove_prefix(length);
    }
    while (std::size_t length = trailing_white_space(text)) {
        text.remove_suffix(length);
    }
    return text;
}

std::optional<std::string_view> strip_custom_prefix(std::string_view trimmed) {
    for (const CustomPrefix& prefix : kCustomPrefixes) {
        if (!trimmed.starts_with(prefix.text)) {
            continue;
        }
        std::string_view rest = trimmed.substr(prefix.text.size());
        if (prefix.strip_slashes) {
            rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));
        }
        return rest;
    }
    return std::nullopt;
}

ParseResult<std::string> normalize_tamberlyx_uri(std::string_view text) {
    auto rest = strip_custom_prefix(trim_white_space(text));
    if (!rest) {
        return error(ParseError::Kind::NotEcosystemUri);
    }
    std::string canonical;
    canonical.reserve(kCanonicalPrefix.size() + rest->size());
    canonical.append(kCanonicalPrefix).append(*rest);
    return canonical;
}

ParseResult<TamberlyxUri> parse_tamberlyx_uri(std::string_view text) {
    auto canonical = normalize_tamberlyx_uri(text);
    if (!canonical) {
        return std::unexpected(std::move(canonical.error()));
    }
    auto parsed = url::parse(*canonical);
    if (!parsed) {
        return error(ParseError::Kind::InvalidUri, std::move(parsed.error()));
    }
    if (parsed->scheme() != "tamberlyx") {
        return error(ParseError::Kind::NotEcosystemUri);
    }
    // A non-special URL with an empty authority ("tamberlyx:///x") has an empty host.
    if (!parsed->has_host() || parsed->hostname().empty()) {
        return error(ParseError::Kind::MissingHost);
    }
    TamberlyxUri uri;
    // The serialised host of a non-special URL is an opaque host (every non-ASCII code point
    // percent-encoded) or a bracketed IPv6 address, so it is ASCII and ASCII lower-casing is the
    // full Unicode lower-casing.
    uri.host = orlaya::ascii_lower(parsed->hostname());
    uri.path = non_empty_segments(*parsed);
    if (auto query = parsed->query()) {
        uri.query = url::parse_form_urlencoded(*query);
    }
    return uri;
}

}  // namespace protocol
