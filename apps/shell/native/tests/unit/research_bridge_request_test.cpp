/*
 * Feeds raw byte strings to parse_request and checks whether each yields a complete request, a
 * request for more bytes, or a named error code. describe collapses the three-way RequestParse
 * result into one string, so each table case is a single EXPECT_EQ. The head and whole-request
 * limits are probed at exactly the limit and one byte past it, with and without the blank line
 * that ends the head. The last two tests check what gets extracted from a complete request:
 * method, target, normalised headers and a body cut to Content-Length.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "research/http/http_request.h"

namespace orlaya::research {
namespace {

// Any HttpRequest becomes "request"; its fields are checked in the tests below.
std::string describe(const RequestParse& parsed) {
    if (std::holds_alternative<NeedMoreBytes>(parsed)) {
        return "need more";
    }
    if (const auto* error = std::get_if<HttpError>(&parsed)) {
        return std::string(error_code(*error));
    }
    return "request";
}

struct Case {
    const char* name;
    std::string bytes;
    std::string expected;  // "request", "need more" or the error code
};

// Builds a head of exactly head_bytes bytes with no terminating blank line. The fixed prefix is 23
// bytes, so head_bytes must be at least that or the subtraction wraps around.
std::string padded_head(size_t head_bytes) {
    std::string head = "GET / HTTP/1.1\r\nX-Pad: ";
    head.append(head_bytes - head.size(), 'a');
    return head;
}

TEST(ResearchBridgeRequest, DecidesEachInputAsTheConnectionWould) {
    // A head declaring a body that makes the request `over` bytes longer than the limit.
    auto declared_body = [](size_t over) {
        // The head is start, the digits of the length and the 4-byte blank line. This assumes the
        // length has as many digits as kMaxRequestBytes. With over 0, head plus body is exactly
        // the limit: since no body bytes are sent, the parser waits for more. With over 1, it
        // rejects from the header alone.
        const std::string start = "POST / HTTP/1.1\r\nContent-Length: ";
        const size_t head = start.size() + std::to_string(kMaxRequestBytes).size();
        return start + std::to_string(kMaxRequestBytes - head - 4 + over) + "\r\n\r\n";
    };
    const Case cases[] = {
        {"fewer than four bytes", "GET", "need more"},
        {"head not finished", "GET / HTTP/1.1\r\nHost: x\r\n", "need more"},
        {"body not finished", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc", "need more"},
        {"no headers", "GET / HTTP/1.1\r\n\r\n", "request"},
        {"tabs and runs of spaces", "GET \t /  \tHTTP/1.1\r\n\r\n", "request"},
        {"HTTP/1.0", "GET /v1/health HTTP/1.0\r\n\r\n", "unsupported_http_request_line"},
        {"lower-case version", "GET / http/1.1\r\n\r\n", "unsupported_http_request_line"},
        {"two words", "GET HTTP/1.1\r\n\r\n", "unsupported_http_request_line"},
        {"four words", "GET / HTTP/1.1 extra\r\n\r\n", "unsupported_http_request_line"},
        {"empty head", "\r\n\r\n", "unsupported_http_request_line"},
        {"header without colon", "GET / HTTP/1.1\r\nHost x\r\n\r\n", "invalid_http_header"},
        {"transfer-encoding alone", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
         "http_transfer_encoding_not_supported"},
        {"transfer-encoding with a length",
         "POST / HTTP/1.1\r\nContent-Length: 3\r\ntransfer-encoding: identity\r\n\r\nabc",
         "http_transfer_encoding_not_supported"},
        {"empty transfer-encoding", "POST / HTTP/1.1\r\nTransfer-Encoding:\r\n\r\n",
         "http_transfer_encoding_not_supported"},
        {"signed length", "POST / HTTP/1.1\r\nContent-Length: +3\r\n\r\nabc",
         "invalid_content_length"},
        {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
         "invalid_content_length"},
        {"empty length", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", "invalid_content_length"},
        {"two lengths in one", "POST / HTTP/1.1\r\nContent-Length: 3, 3\r\n\r\nabc",
         "invalid_content_length"},
        {"length beyond 64 bits", "POST / HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\n",
         "invalid_content_length"},
        {"largest 64-bit length", "POST / HTTP/1.1\r\nContent-Length: 18446744073709551615\r\n\r\n",
         "http_request_too_large"},
        {"head not UTF-8", "GET / HTTP/1.1\r\nX: \xC3\x28\r\n\r\n", "invalid_http_headers"},
        {"body need not be UTF-8", "POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\n\xFF\xFE",
         "request"},
        {"head at the limit", padded_head(kMaxHeadBytes) + "\r\n\r\n", "request"},
        {"head one byte over", padded_head(kMaxHeadBytes + 1) + "\r\n\r\n",
         "http_headers_too_large"},
        {"no end of head within the limit", padded_head(kMaxHeadBytes + 1),
         "http_headers_too_large"},
        {"no end of head yet", padded_head(kMaxHeadBytes), "need more"},
        {"declared body fits exactly", declared_body(0), "need more"},
        {"declared body one byte too long", declared_body(1), "http_request_too_large"},
        {"more bytes than any request", std::string(kMaxRequestBytes + 1, 'a'),
         "http_request_too_large"},
    };
    // The name labels a failing case, since table rows otherwise share one line of output.
    for (const auto& c : cases) {
        EXPECT_EQ(describe(parse_request(c.bytes)), c.expected) << c.name;
    }
}

// The bytes after the 4-byte body form a second request, which must be ignored. Header names
// become lower case, and names are trimmed before the colon. Values lose surrounding spaces and
// tabs but keep inner runs ("Bearer  abc"). Only the first colon splits, and a later duplicate
// header replaces the earlier one.
TEST(ResearchBridgeRequest, ReadsMethodTargetHeadersAndExactlyTheDeclaredBody) {
    auto parsed = parse_request(
        "POST  /v1/research/page?x=1 HTTP/1.1\r\n"
        "Content-Type : text/plain\r\n"
        "X-Twice: first\r\n"
        "AUTHORIZATION:\t Bearer  abc \r\n"
        "x-twice: second\r\n"
        "X-Colon: a:b\r\n"
        "Content-Length: 4\r\n"
        "\r\n"
        "bodyGET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(std::holds_alternative<HttpRequest>(parsed)) << describe(parsed);
    const auto& request = std::get<HttpRequest>(parsed);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/research/page?x=1");
    EXPECT_EQ(request.body, "body");
    const std::map<std::string, std::string> headers{
        {"authorization", "Bearer  abc"},
        {"content-length", "4"},
        {"content-type", "text/plain"},
        {"x-colon", "a:b"},
        {"x-twice", "second"},
    };
    EXPECT_EQ(request.headers, headers);
}

// With two Content-Length headers the later one (3) wins, so the body is "abc" and the remaining
// bytes are dropped.
TEST(ResearchBridgeRequest, UsesTheLastContentLength) {
    auto parsed =
        parse_request("POST / HTTP/1.1\r\nContent-Length: 2\r\ncontent-length: 3\r\n\r\nabcdef");
    ASSERT_TRUE(std::holds_alternative<HttpRequest>(parsed)) << describe(parsed);
    EXPECT_EQ(std::get<HttpRequest>(parsed).body, "abc");
}

}  // namespace
}  // namespace orlaya::research
