#pragma once

// The research bridge's HTTP/1.1 request reader as a pure function over the bytes received so
// far: the connection reads, appends and asks again until the answer is a request or an error.
// Deliberately small: one request per connection, a fixed length body, no chunked transfer.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace orlaya::research {

inline constexpr size_t kMaxRequestBytes = 262144;  // head, blank line and body
inline constexpr size_t kMaxHeadBytes = 32768;

enum class HttpError {
    RequestTooLarge,
    HeadersTooLarge,
    InvalidHeaders,  // the head is not UTF-8
    UnsupportedRequestLine,
    InvalidHeader,
    TransferEncodingNotSupported,
    InvalidContentLength,
};

// The text a client receives in the error body.
[[nodiscard]] std::string_view error_code(HttpError error);

struct HttpRequest {
    std::string method;
    std::string target;  // the whole request target, query included
    // Names lower-cased (ASCII), names and values trimmed; a later header replaces an earlier.
    std::map<std::string, std::string> headers;
    std::string body;  // exactly content-length bytes; anything after them is ignored

    friend bool operator==(const HttpRequest&, const HttpRequest&) = default;
};

// More bytes are needed before anything can be decided.
struct NeedMoreBytes {};

using RequestParse = std::variant<NeedMoreBytes, HttpRequest, HttpError>;

[[nodiscard]] RequestParse parse_request(std::string_view received);

}  // namespace orlaya::research
