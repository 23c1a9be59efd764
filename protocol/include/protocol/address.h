#pragma once

// The grammar of the browser's own addresses ("tamberlyx://settings", "tbx://fablon/preview/a",
// "zolt:maestrel"): every accepted form is rewritten into one canonical text and parsed into a
// small record. Pure functions: no state, no I/O, safe on any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace protocol {

struct ParseError {
    enum class Kind : std::uint8_t { NotEcosystemUri, MissingHost, InvalidUri };
    Kind kind = Kind::NotEcosystemUri;
    // The URL parser's message; only InvalidUri carries one.
    std::string parser_message;

    friend bool operator==(const ParseError&, const ParseError&) = default;
};

// The text the front end shows for a failure.
[[nodiscard]] std::string display_text(const ParseError& error);

template <class T>
using ParseResult = std::expected<T, ParseError>;

// A parsed custom address. Owns its strings.
struct TamberlyxUri {
    // Lower-cased; never empty.
    std::string host;
    // Non-empty segments, still percent-encoded exactly as the URL parser serialised them.
    std::vector<std::string> path;
    // Form-decoded pairs in order of appearance, duplicates kept.
    std::vector<std::pair<std::string, std::string>> query;

    friend bool operator==(const TamberlyxUri&, const TamberlyxUri&) = default;
};

// {"host": ..., "path": [...], "query": [[key, value], ...]}
[[nodiscard]] nlohmann::ordered_json to_json(const TamberlyxUri& uri);

inline constexpr std::string_view kCanonicalPrefix = "tamberlyx://";

// Removes Unicode White_Space from both ends. Works on bytes: only complete UTF-8 encodings of
// white-space code points are removed, so anything else (including invalid UTF-8) stays.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// The text after the first matching custom prefix of an already trimmed text, with the leading
// slashes of the slash-less forms removed; nothing when no prefix matches.
[[nodiscard]] std::optional<std::string_view> strip_custom_prefix(std::string_view trimmed);

// "tamberlyx://" + the rest of any accepted form. Case, inner white space, query and fragment stay
// as typed. Fails only with NotEcosystemUri.
[[nodiscard]] ParseResult<std::string> normalize_tamberlyx_uri(std::string_view text);

// Normalises, parses the canonical text as a URL and extracts host, path and query.
[[nodiscard]] ParseResult<TamberlyxUri> parse_tamberlyx_uri(std::string_view text);

}  // namespace protocol
