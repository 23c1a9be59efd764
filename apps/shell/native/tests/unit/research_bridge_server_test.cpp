/*
 * Runs a real BridgeServer on an ephemeral loopback port and talks to it over raw sockets. Tests
 * compare status lines, JSON bodies and, for health, every byte. The fixture's start generates a
 * token, binds a listener, starts serving and stores the server in an optional. Calling start
 * again destroys the previous server and serves a new one with the test's own loader. By default
 * the loader echoes the url and timeout it receives, so tests see exactly what the server passed
 * on. Coverage runs from token checks and routing through parse errors, size limits, payload
 * validation and loader failures to the gate that runs page loads one at a time and stays shut
 * after a loader throws. It also covers stopping, the read timeout, the loopback-peer test and
 * token generation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "research/bridge_server.h"
#include "research/http/http_request.h"
#include "research_bridge_client.h"

namespace orlaya::research {
namespace {

using namespace std::chrono_literals;
using testing::exchange;
using testing::split_response;

// A server on an ephemeral port with its own token and a page loader the test chooses.
class BridgeServerTest : public ::testing::Test {
protected:
    // ASSERT_* inside this void helper returns only from the helper, not from the test. Callers
    // that go on after a failed start will find server_ empty.
    void start(PageLoader loader) {
        auto token = generate_bridge_token();
        ASSERT_TRUE(token.has_value()) << token.error();
        token_ = *token;
        auto listener = bind_loopback_listener(0);
        ASSERT_TRUE(listener.has_value()) << listener.error();
        auto server = serve_bridge(std::move(*listener), token_, std::move(loader));
        ASSERT_TRUE(server.has_value()) << server.error();
        // emplace first destroys any running server, so the port changes and earlier clients lose
        // their server.
        server_.emplace(std::move(*server));
    }
    void SetUp() override {
        // The echoed members are emitted in sorted order, which is why expected bodies list
        // "timeout" before "url".
        start([](const ResearchRequest& request, uint64_t timeout_ms) -> Result<BridgeJson> {
            return BridgeJson{{"timeout", timeout_ms}, {"url", request.url}};
        });
    }

    uint16_t port() const { return server_->port(); }
    // Ends with CRLF so it can be spliced between other header lines.
    std::string bearer() const { return "Authorization: Bearer " + token_ + "\r\n"; }
    std::string health() const { return "GET /v1/health HTTP/1.1\r\n" + bearer() + "\r\n"; }
    // The Content-Length is always the body's true size, so payload tests never trip the parser.
    std::string research(const std::string& body) const {
        return "POST /v1/research/page HTTP/1.1\r\n" + bearer() +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    // "<status line> <body>" of the answer to one request.
    std::string ask(const std::string& request) const {
        // The headers are discarded; only tests that compare exact bytes look at them.
        auto response = split_response(exchange(port(), request));
        return response.status_line + " " + response.body;
    }

    std::string token_;
    std::optional<BridgeServer> server_;
};

// This body is 106 bytes long, which is the Content-Length the next test expects.
constexpr const char* kHealthBody =
    R"({"bind":"loopback","engine":"native-webview","service":"orlaya-native-research","status":"ok","version":1})";

TEST_F(BridgeServerTest, HealthAnswerIsExactToTheByte) {
    std::string expected = std::string(
                               "HTTP/1.1 200 OK\r\n"
                               "Content-Type: application/json; charset=utf-8\r\n"
                               "Content-Length: 106\r\n"
                               "Cache-Control: no-store\r\n"
                               "X-Content-Type-Options: nosniff\r\n"
                               "Connection: close\r\n"
                               "\r\n") +
                           kHealthBody;
    // Compares the whole response, so header order, casing and values are all part of the
    // contract.
    EXPECT_EQ(exchange(port(), health()), expected);
}

// An unauthorised reply for an unknown path, and for a research request, shows the token is
// checked before any route is chosen. The header name is case-insensitive, but the "Bearer" scheme
// and the token are compared exactly. Any length change is refused. A later Authorization header
// replaces an earlier valid one, just as the parser keeps the last duplicate.
TEST_F(BridgeServerTest, TokenIsCheckedBeforeRoutingAndCaseSensitively) {
    const std::string unauthorized =
        R"(HTTP/1.1 401 Unauthorized {"error":"bridge_token_required"})";
    std::string upper_token = token_;
    // Upper-casing the hex token changes only its letters, so this is the same token differing
    // only in case.
    for (char& c : upper_token) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const struct {
        const char* name;
        std::string request;
        std::string expected;
    } cases[] = {
        {"no authorization", "GET /v1/health HTTP/1.1\r\n\r\n", unauthorized},
        {"no authorization, unknown path", "GET /nowhere HTTP/1.1\r\n\r\n", unauthorized},
        {"no authorization, research",
         "POST /v1/research/page HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", unauthorized},
        {"header name in capitals",
         "GET /v1/health HTTP/1.1\r\nAUTHORIZATION: Bearer " + token_ + "\r\n\r\n",
         std::string("HTTP/1.1 200 OK ") + kHealthBody},
        {"scheme in lower case",
         "GET /v1/health HTTP/1.1\r\nAuthorization: bearer " + token_ + "\r\n\r\n", unauthorized},
        {"no scheme", "GET /v1/health HTTP/1.1\r\nAuthorization: " + token_ + "\r\n\r\n",
         unauthorized},
        {"token in capitals",
         "GET /v1/health HTTP/1.1\r\nAuthorization: Bearer " + upper_token + "\r\n\r\n",
         unauthorized},
        {"another token of the same length",
         "GET /v1/health HTTP/1.1\r\nAuthorization: Bearer " + std::string(64, '0') + "\r\n\r\n",
         unauthorized},
        {"token with one more character",
         "GET /v1/health HTTP/1.1\r\nAuthorization: Bearer " + token_ + "0\r\n\r\n", unauthorized},
        {"token cut short",
         "GET /v1/health HTTP/1.1\r\nAuthorization: Bearer " + token_.substr(1) + "\r\n\r\n",
         unauthorized},
        {"a later header replaces the right one",
         "GET /v1/health HTTP/1.1\r\n" + bearer() + "Authorization: Bearer x\r\n\r\n",
         unauthorized},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ask(c.request), c.expected) << c.name;
    }
}

// Only the exact method and exact whole target match. A query string, a trailing slash, different
// case or another method all give 404.
TEST_F(BridgeServerTest, RoutesByExactMethodAndWholeTarget) {
    const std::string not_found = R"(HTTP/1.1 404 Not Found {"error":"not_found"})";
    const struct {
        std::string request_line;
        std::string expected;
    } cases[] = {
        {"GET /v1/health HTTP/1.1", std::string("HTTP/1.1 200 OK ") + kHealthBody},
        {"GET /v1/health?x=1 HTTP/1.1", not_found},
        {"GET /v1/health/ HTTP/1.1", not_found},
        {"GET /V1/HEALTH HTTP/1.1", not_found},
        {"get /v1/health HTTP/1.1", not_found},
        {"POST /v1/health HTTP/1.1", not_found},
        {"GET /v1/research/page HTTP/1.1", not_found},
        {"GET / HTTP/1.1", not_found},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ask(c.request_line + "\r\n" + bearer() + "\r\n"), c.expected) << c.request_line;
    }
}

// Parser errors reach the client as 400 with the parser's own code. 40000 padding bytes exceed the
// 32 KiB head limit whether or not the head is ever ended.
TEST_F(BridgeServerTest, MalformedRequestsGetTheirOwnError) {
    auto bad = [](const char* error) {
        return std::string("HTTP/1.1 400 Bad Request {\"error\":\"") + error + "\"}";
    };
    std::string big_head = "GET /v1/health HTTP/1.1\r\nX-Pad: " + std::string(40000, 'a');
    const struct {
        const char* name;
        std::string request;
        std::string expected;
    } cases[] = {
        {"HTTP/1.0", "GET /v1/health HTTP/1.0\r\n" + bearer() + "\r\n",
         bad("unsupported_http_request_line")},
        {"chunked with a length",
         "POST /v1/research/page HTTP/1.1\r\n" + bearer() +
             "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n{}",
         bad("http_transfer_encoding_not_supported")},
        {"length not a number",
         "POST /v1/research/page HTTP/1.1\r\n" + bearer() + "Content-Length: two\r\n\r\n{}",
         bad("invalid_content_length")},
        {"header without colon", "GET /v1/health HTTP/1.1\r\n" + bearer() + "Oops\r\n\r\n",
         bad("invalid_http_header")},
        {"head not UTF-8", "GET /v1/health HTTP/1.1\r\n" + bearer() + "X: \xFF\r\n\r\n",
         bad("invalid_http_headers")},
        {"head without end past 32 KiB", big_head, bad("http_headers_too_large")},
        {"head past 32 KiB", big_head + "\r\n\r\n", bad("http_headers_too_large")},
        {"declared body past 256 KiB",
         "POST /v1/research/page HTTP/1.1\r\n" + bearer() + "Content-Length: 262144\r\n\r\n{}",
         bad("http_request_too_large")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ask(c.request), c.expected) << c.name;
    }
}

TEST_F(BridgeServerTest, RequestOfExactlyTheLimitIsServedAndOneByteMoreIsNot) {
    // A research body padded so that head, blank line and body come to `size` bytes.
    auto request_of = [&](size_t size) {
        std::string prefix = R"({"url":"https://example.org/","pad":")";
        std::string head_start =
            "POST /v1/research/page HTTP/1.1\r\n" + bearer() + "Content-Length: ";
        size_t body = size - head_start.size() - std::to_string(size).size() - 4;
        std::string json = prefix + std::string(body - prefix.size() - 2, 'a') + "\"}";
        return head_start + std::to_string(json.size()) + "\r\n\r\n" + json;
    };
    auto exact = request_of(kMaxRequestBytes);
    ASSERT_EQ(exact.size(), kMaxRequestBytes);
    // At exactly the limit the request is served with the default 30000 ms timeout; the extra
    // "pad" member is ignored by payload checks.
    EXPECT_EQ(ask(exact), R"(HTTP/1.1 200 OK {"timeout":30000,"url":"https://example.org/"})");
    auto over = request_of(kMaxRequestBytes + 1);
    ASSERT_EQ(over.size(), kMaxRequestBytes + 1);
    EXPECT_EQ(ask(over), R"(HTTP/1.1 400 Bad Request {"error":"http_request_too_large"})");
}

TEST_F(BridgeServerTest, ClientThatHangsUpEarlyGetsUnexpectedEof) {
    testing::BridgeClient client(port());
    // Declares 10 body bytes but sends only 1.
    client.send("POST /v1/research/page HTTP/1.1\r\n" + bearer() + "Content-Length: 10\r\n\r\n{");
    // Shuts only the write side, so the server sees end of input mid-body while the client can
    // still read its answer.
    client.finish_sending();
    auto response = split_response(client.receive_all());
    EXPECT_EQ(response.status_line + " " + response.body,
              R"(HTTP/1.1 400 Bad Request {"error":"unexpected_http_eof"})");
}

// Each body fails validation with 422. The error text starts with the common prefix and names the
// offending member, or reports a JSON parse error. An empty body and a JSON array are refused too.
TEST_F(BridgeServerTest, ResearchBodiesAreCheckedBeforeAnyLoad) {
    const struct {
        const char* body;
        std::string expected_start;
        const char* must_mention;
    } cases[] = {
        {R"({"timeout_ms":5000})", "HTTP/1.1 422 Unprocessable Entity", "`url`"},
        {R"({"url":7})", "HTTP/1.1 422 Unprocessable Entity", "`url`"},
        {R"({"url":"https://example.org/","timeout_ms":-1})", "HTTP/1.1 422 Unprocessable Entity",
         "`timeout_ms`"},
        {R"({"url":"https://example.org/","timeout_ms":1.5})", "HTTP/1.1 422 Unprocessable Entity",
         "`timeout_ms`"},
        {R"(["https://example.org/"])", "HTTP/1.1 422 Unprocessable Entity", "`url`"},
        {"{", "HTTP/1.1 422 Unprocessable Entity", "parse error"},
        {"", "HTTP/1.1 422 Unprocessable Entity", "parse error"},
    };
    for (const auto& c : cases) {
        auto response = split_response(exchange(port(), research(c.body)));
        EXPECT_EQ(response.status_line, c.expected_start) << c.body;
        auto error = nlohmann::json::parse(response.body)["error"].get<std::string>();
        EXPECT_TRUE(error.starts_with("invalid_research_payload: ")) << error;
        EXPECT_NE(error.find(c.must_mention), std::string::npos) << error;
    }
}

// A missing or null timeout_ms becomes 30000; unknown members and member order don't matter.
TEST_F(BridgeServerTest, LoaderGetsTheRequestAndItsTimeout) {
    const struct {
        const char* body;
        const char* expected;
    } cases[] = {
        {R"({"url":"https://example.org/"})",
         R"(HTTP/1.1 200 OK {"timeout":30000,"url":"https://example.org/"})"},
        {R"({"url":"https://example.org/","timeout_ms":null})",
         R"(HTTP/1.1 200 OK {"timeout":30000,"url":"https://example.org/"})"},
        {R"({"timeout_ms":5000,"url":"https://example.org/","other":true})",
         R"(HTTP/1.1 200 OK {"timeout":5000,"url":"https://example.org/"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ask(research(c.body)), c.expected) << c.body;
    }
}

TEST_F(BridgeServerTest, LoaderFailuresAndUnserialisableResults) {
    // Replaces the echo loader. Every url except "bad-text" fails.
    start([](const ResearchRequest& request, uint64_t) -> Result<BridgeJson> {
        if (request.url == "bad-text") {
            return BridgeJson{{"text", "\xFF\xFE"}};
        }
        return fail("navigation failed: " + request.url);
    });
    // A failed load becomes 502, with the loader's message as the error.
    EXPECT_EQ(
        ask(research(R"({"url":"https://unreachable.invalid/"})")),
        R"(HTTP/1.1 502 Bad Gateway {"error":"navigation failed: https://unreachable.invalid/"})");
    auto raw = exchange(port(), research(R"({"url":"bad-text"})"));
    // A result with a string that is not valid UTF-8 can't be serialised. The reply is 200 with a
    // fixed error body, and 32 is that body's exact length.
    EXPECT_NE(raw.find("Content-Length: 32\r\n"), std::string::npos) << raw;
    EXPECT_EQ(split_response(raw).status_line + " " + split_response(raw).body,
              R"(HTTP/1.1 200 OK {"error":"serialization_failed"})");
}

// Loads that stay in the loader until the test lets each go, so the test knows what is running.
// The server's threads keep it alive through their copy of the loader.
struct HeldLoads : std::enable_shared_from_this<HeldLoads> {
    // running counts loads inside hold and started numbers them in arrival order. Load k returns
    // once released exceeds k. overlapped records whether any load ever began while another was
    // still inside.
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int started = 0;
    int released = 0;
    bool overlapped = false;

    // The lambda holds a shared_ptr, so the object must be owned by a shared_ptr (make_shared) or
    // shared_from_this fails.
    PageLoader loader() {
        return
            [self = shared_from_this()](const ResearchRequest&, uint64_t) { return self->hold(); };
    }
    Result<BridgeJson> hold() {
        std::unique_lock<std::mutex> lock(mutex);
        // Checked before the increment, so a load counts as overlapping only when another is
        // already running.
        overlapped = overlapped || running > 0;
        ++running;
        const int load = started++;
        changed.notify_all();
        // Numbering loads from 0 lets release(n) free exactly the first n loads.
        changed.wait(lock, [&] { return released > load; });
        --running;
        return BridgeJson{{"load", load}};
    }
    // A deadline only for the failure: a load the gate admits starts at once.
    bool wait_started(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        // Returns false after 10 s instead of hanging the test.
        return changed.wait_for(lock, 10s, [&] { return started >= n; });
    }
    void release(int n) {
        std::lock_guard<std::mutex> lock(mutex);
        // max keeps release from ever taking back a permission already given.
        released = std::max(released, n);
        changed.notify_all();
    }
};

// Whatever the test ends with, no load is left waiting.
struct ReleaseAll {
    // 1000 exceeds any load number these tests reach, so on any exit, including an early ASSERT
    // return, every waiting load returns and the server's threads can finish.
    std::shared_ptr<HeldLoads> loads;
    ~ReleaseAll() { loads->release(1000); }
};

TEST_F(BridgeServerTest, PageLoadsRunOneAfterAnother) {
    auto held = std::make_shared<HeldLoads>();
    ReleaseAll release_all{held};
    HeldLoads& loads = *held;
    start(loads.loader());
    std::vector<std::unique_ptr<testing::BridgeClient>> clients;
    for (int i = 0; i < 2; ++i) {
        clients.push_back(std::make_unique<testing::BridgeClient>(port()));
        ASSERT_TRUE(clients.back()->connected());
        clients.back()->send(research(R"({"url":"https://example.org/"})"));
        if (i == 0) {
            // Waiting here makes the first client's request load 0 before the second client
            // connects.
            ASSERT_TRUE(loads.wait_started(1)) << "the first load never started";
        }
    }
    // Health is answered while a load holds the gate and another request waits behind it.
    EXPECT_EQ(ask(health()), std::string("HTTP/1.1 200 OK ") + kHealthBody);
    // Load 1 can start only after load 0 leaves the gate; the wait below proves it did.
    loads.release(1);
    ASSERT_TRUE(loads.wait_started(2)) << "the second load never started";
    loads.release(2);
    std::vector<std::string> answers;
    for (auto& client : clients) {
        auto response = split_response(client->receive_all());
        answers.push_back(response.status_line + " " + response.body);
    }
    {
        std::lock_guard<std::mutex> lock(loads.mutex);
        // Read under the mutex because the server's threads wrote it.
        EXPECT_FALSE(loads.overlapped);
    }
    EXPECT_EQ(answers, (std::vector<std::string>{R"(HTTP/1.1 200 OK {"load":0})",
                                                 R"(HTTP/1.1 200 OK {"load":1})"}));
}

// A throwing loader gives 502 with the exception's message. Later research requests get 503
// without reaching the loader, while health stays available. Payload checks still run first, so a
// bad body gets 422, and the 33 compared characters are exactly that status line.
TEST_F(BridgeServerTest, LoaderThatThrowsPoisonsTheGateButNotHealth) {
    start([](const ResearchRequest&, uint64_t) -> Result<BridgeJson> {
        throw std::runtime_error("engine crashed");
    });
    EXPECT_EQ(ask(research(R"({"url":"https://example.org/"})")),
              R"(HTTP/1.1 502 Bad Gateway {"error":"engine crashed"})");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ask(research(R"({"url":"https://example.org/"})")),
                  R"(HTTP/1.1 503 Unavailable {"error":"research_gate_poisoned"})");
    }
    EXPECT_EQ(ask(health()), std::string("HTTP/1.1 200 OK ") + kHealthBody);
    // Malformed bodies are still judged without the gate.
    EXPECT_EQ(ask(research("{\"timeout_ms\":1}")).substr(0, 33),
              "HTTP/1.1 422 Unprocessable Entity");
}

// Either outcome is accepted: the connect is refused, or the connection is accepted by the OS and
// closed with no bytes sent.
TEST_F(BridgeServerTest, StoppedServerTakesNoMoreConnections) {
    server_->stop();
    // The listener is shut, so connecting fails or the connection is closed unanswered.
    testing::BridgeClient client(port());
    if (client.connected()) {
        client.send(health());
        EXPECT_EQ(client.receive_all(), "");
    }
}

// The head is never finished, so the server gives up after about 5 s and answers 400 with the text
// for OS error 11. The 4500 ms lower bound allows for timer slack.
TEST_F(BridgeServerTest, HalfARequestTimesOutAfterFiveSeconds) {
    testing::BridgeClient client(port());
    client.send("GET /v1/health HTTP/1.1\r\n");
    auto started = std::chrono::steady_clock::now();
    auto response = split_response(client.receive_all());
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(response.status_line + " " + response.body,
              "HTTP/1.1 400 Bad Request "
              "{\"error\":\"Resource temporarily unavailable (os error 11)\"}");
    EXPECT_GE(waited, std::chrono::milliseconds(4500));
}

TEST(ResearchBridgePeer, OnlyLoopbackAddressesAreLoopback) {
    auto v4 = [](const char* text) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, text, &address.sin_addr);
        return is_loopback_peer(reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    };
    auto v6 = [](const char* text) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        inet_pton(AF_INET6, text, &address.sin6_addr);
        return is_loopback_peer(reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    };
    EXPECT_TRUE(v4("127.0.0.1"));
    EXPECT_TRUE(v4("127.255.3.9"));
    EXPECT_FALSE(v4("128.0.0.1"));
    EXPECT_FALSE(v4("10.0.0.1"));
    EXPECT_FALSE(v4("0.0.0.0"));
    EXPECT_TRUE(v6("::1"));
    EXPECT_FALSE(v6("::"));
    EXPECT_FALSE(v6("::ffff:127.0.0.1"));
    EXPECT_FALSE(v6("fe80::1"));
    sockaddr_in truncated{};
    truncated.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &truncated.sin_addr);
    EXPECT_FALSE(is_loopback_peer(reinterpret_cast<const sockaddr*>(&truncated), 4));
    sockaddr unix_peer{};
    unix_peer.sa_family = AF_UNIX;
    EXPECT_FALSE(is_loopback_peer(&unix_peer, sizeof(unix_peer)));
}

// Checks the format, that two calls differ, and that token_matches accepts only the identical
// token. An empty token or a 63-character prefix is refused.
TEST(ResearchBridgeToken, IsSixtyFourLowerCaseHexDigitsAndNeverRepeats) {
    auto first = generate_bridge_token();
    auto second = generate_bridge_token();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 64u);
    EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos) << *first;
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(token_matches(*first, *first));
    EXPECT_FALSE(token_matches(*first, *second));
    EXPECT_FALSE(token_matches("", *first));
    EXPECT_FALSE(token_matches(first->substr(0, 63), *first));
}

}  // namespace
}  // namespace orlaya::research
