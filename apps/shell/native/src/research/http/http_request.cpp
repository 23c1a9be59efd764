/*
 * Turns the bytes received so far into a request, a demand for more bytes or an error.
 * parse_request finds the blank line that ends the head. parse_head checks the head's size and
 * UTF-8, splits the request line and the header lines, and settles the body length. parse_request
 * then waits until that many body bytes are present. No state is kept between calls, so the caller
 * passes the whole buffer every time.
 */
#include "research/http/http_request.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "orlaya/text.h"
#include "orlaya/utf8.h"

namespace orlaya::research {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kLineEnd = "\r\n";

// Splits on runs of ASCII space, so leading, trailing and repeated spaces give no empty words:
// "GET  /  HTTP/1.1" gives three words.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> found;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_ascii_space(line[i])) {
            ++i;
        }
        size_t start = i;
        while (i < line.size() && !is_ascii_space(line[i])) {
            ++i;
        }
        if (i > start) {
            found.push_back(line.substr(start, i - start));
        }
    }
    return found;
}

// Digits only, at least one, fitting 64 bits.
std::optional<uint64_t> parse_length(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        auto digit = static_cast<uint64_t>(c - '0');
        // Refuses before multiplying: value * 10 + digit would exceed the maximum exactly when
        // value is above (max - digit) / 10, so the value never wraps.
        if (value > (UINT64_MAX - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

struct Head {
    HttpRequest request;
    uint64_t content_length = 0;
};

std::variant<Head, HttpError> parse_head(std::string_view head) {
    if (head.size() > kMaxHeadBytes) {
        return HttpError::HeadersTooLarge;
    }
    if (!is_valid_utf8(head)) {
        return HttpError::InvalidHeaders;
    }
    Head parsed;
    size_t line_end = head.find(kLineEnd);
    auto request_line = words(head.substr(0, line_end));
    // The version must be written exactly as HTTP/1.1. The head holds no blank line, so an empty
    // first line fails here with zero words.
    if (request_line.size() != 3 || request_line[2] != "HTTP/1.1") {
        return HttpError::UnsupportedRequestLine;
    }
    parsed.request.method = request_line[0];
    parsed.request.target = request_line[1];
    while (line_end != std::string_view::npos) {
        size_t start = line_end + kLineEnd.size();
        // On the last line find gives npos, which ends the loop after this pass and makes the
        // substr run to the end of the head.
        line_end = head.find(kLineEnd, start);
        std::string_view line = head.substr(start, line_end - start);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            return HttpError::InvalidHeader;
        }
        parsed.request.headers[ascii_lower(trim(line.substr(0, colon)))] =
            trim(line.substr(colon + 1));
    }
    const auto& headers = parsed.request.headers;
    // Checked only after every header line is read, so the refusal holds wherever the header
    // stands.
    if (headers.contains("transfer-encoding")) {
        return HttpError::TransferEncodingNotSupported;
    }
    if (auto length = headers.find("content-length"); length != headers.end()) {
        auto value = parse_length(length->second);
        if (!value) {
            return HttpError::InvalidContentLength;
        }
        // Without a content-length header the length stays 0. In the check below, a 100-byte head
        // allows at most 262144 - 100 - 4 = 262040 body bytes. The first check keeps head.size()
        // small, so the subtraction cannot go below zero.
        parsed.content_length = *value;
    }
    // Compared without adding, so a huge declared length cannot wrap around.
    if (parsed.content_length > kMaxRequestBytes - head.size() - kHeadEnd.size()) {
        return HttpError::RequestTooLarge;
    }
    return parsed;
}

}  // namespace

std::string_view error_code(HttpError error) {
    switch (error) {
        case HttpError::RequestTooLarge:
            return "http_request_too_large";
        case HttpError::HeadersTooLarge:
            return "http_headers_too_large";
        case HttpError::InvalidHeaders:
            return "invalid_http_headers";
        case HttpError::UnsupportedRequestLine:
            return "unsupported_http_request_line";
        case HttpError::InvalidHeader:
            return "invalid_http_header";
        case HttpError::TransferEncodingNotSupported:
            return "http_transfer_encoding_not_supported";
        case HttpError::InvalidContentLength:
            return "invalid_content_length";
    }
    return "invalid_http_header";
}

RequestParse parse_request(std::string_view received) {
    if (received.size() > kMaxRequestBytes) {
        return HttpError::RequestTooLarge;
    }
    if (received.size() < kHeadEnd.size()) {
        return NeedMoreBytes{};
    }
    size_t head_end = received.find(kHeadEnd);
    if (head_end == std::string_view::npos) {
        // A head may grow to kMaxHeadBytes before its terminator arrives; past that, no acceptable
        // head can follow, so waiting stops.
        if (received.size() > kMaxHeadBytes) {
            return HttpError::HeadersTooLarge;
        }
        return NeedMoreBytes{};
    }
    auto head = parse_head(received.substr(0, head_end));
    if (auto* error = std::get_if<HttpError>(&head)) {
        return *error;
    }
    auto& parsed = std::get<Head>(head);
    size_t body_start = head_end + kHeadEnd.size();
    // Once the terminator is found, body_start never exceeds received.size(), so this difference
    // cannot wrap.
    if (received.size() - body_start < parsed.content_length) {
        return NeedMoreBytes{};
    }
    parsed.request.body = received.substr(body_start, parsed.content_length);
    return std::move(parsed.request);
}

}  // namespace orlaya::research
