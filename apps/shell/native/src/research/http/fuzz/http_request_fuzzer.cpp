// Reading a request never crashes and agrees with itself: a request that was read is read again
// the same way from its own re-serialisation, from the same bytes with more following them, and
// no shorter prefix of its bytes is already a request.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "research/http/http_request.h"

namespace {

using namespace orlaya::research;

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

std::string serialize(const HttpRequest& request) {
    std::string bytes = request.method + " " + request.target + " HTTP/1.1\r\n";
    for (const auto& [name, value] : request.headers) {
        bytes += name + ": " + value + "\r\n";
    }
    return bytes + "\r\n" + request.body;
}

// Where the head ends in bytes that were read as a request.
size_t body_start(std::string_view input) {
    return input.find("\r\n\r\n") + 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto parsed = parse_request(input);
    const auto* request = std::get_if<HttpRequest>(&parsed);
    if (request == nullptr) {
        return 0;
    }
    require(!request->method.empty() && !request->target.empty(), "empty method or target");
    require(!request->headers.contains("transfer-encoding"), "transfer-encoding accepted");
    for (const auto& [name, value] : request->headers) {
        for (char c : name) {
            require(c < 'A' || c > 'Z', "header name not lower-cased");
        }
    }
    const size_t whole = body_start(input) + request->body.size();
    require(whole <= kMaxRequestBytes, "request over the limit accepted");

    // The canonical form can be longer than the input ("a:b" becomes "a: b"), so it is read
    // back only while it stays within the limits.
    const std::string canonical = serialize(*request);
    if (body_start(canonical) - 4 <= kMaxHeadBytes && canonical.size() <= kMaxRequestBytes) {
        const auto again = parse_request(canonical);
        const auto* reread = std::get_if<HttpRequest>(&again);
        require(reread != nullptr && *reread == *request,
                "re-serialised request reads differently");
    }

    if (whole < kMaxRequestBytes) {
        std::string longer(input.substr(0, whole));
        longer += "GET / HTTP/1.1\r\n\r\n";
        const auto extended = parse_request(longer.substr(0, kMaxRequestBytes));
        const auto* same = std::get_if<HttpRequest>(&extended);
        require(same != nullptr && *same == *request, "trailing bytes changed the request");
    }
    const auto shorter = parse_request(input.substr(0, whole - 1));
    require(!std::holds_alternative<HttpRequest>(shorter), "a prefix was already a request");
    return 0;
}
