/*
 * Serves a bearer-token HTTP API on a loopback socket. serve_bridge hands a shared ServerState to
 * a detached listener thread, which spawns one detached thread per accepted connection. Each
 * connection is checked for a loopback peer and read with a timeout. It is then authorized and
 * routed to either the health answer or a page load that the gate serializes. The answer goes out
 * as JSON with Connection: close before a short linger. The state lives as long as any thread
 * holds it, and BridgeServer::stop sets the flag and shuts the listening socket down to end
 * accept.
 */
#include "research/bridge_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <variant>

#include <openssl/crypto.h>

#include "orlaya/fd_io.h"
#include "orlaya/guarded.h"
#include "orlaya/hex.h"
#include "orlaya/os_error.h"
#include "research/http/http_request.h"

namespace orlaya::research {

// Shared through shared_ptr by BridgeServer, the listener thread and every connection thread.
struct ServerState {
    ServerState(UniqueFd listen_fd, std::string token, PageLoader loader)
        : listen_fd(std::move(listen_fd)), token(std::move(token)), loader(std::move(loader)) {}
    ServerState(const ServerState&) = delete;
    ServerState& operator=(const ServerState&) = delete;

    // Closed only with the state, when no thread can use it any more, so its number is never
    // reused under a thread that still waits on it.
    const UniqueFd listen_fd;
    // The expected bearer value, compared in constant time by token_matches.
    const std::string token;
    const PageLoader loader;
    // Admits one page load at a time; a load that throws leaves it poisoned.
    Guarded<std::monostate> gate;
    // Set once by stop; the listener checks it before each accept and after a failed accept.
    std::atomic<bool> stopped{false};
};

namespace {

constexpr size_t kReadChunk = 8192;
// Bounds the wait for each read, not the whole request.
constexpr time_t kReadTimeoutSeconds = 5;
// After answering, what the client still sends is read and dropped for a moment, so closing with
// unread bytes does not reset the connection before the client has read the answer.
constexpr time_t kLingerSeconds = 1;
// Caps the draining at one request's worth of bytes, however fast the client keeps sending.
constexpr size_t kLingerBytes = kMaxRequestBytes;
constexpr int kListenBacklog = 128;
// Linux keeps 15 bytes of a thread's name.
constexpr size_t kThreadNameBytes = 15;

struct Response {
    int status;
    std::string_view reason;
    BridgeJson body;
};

Response error_response(int status, std::string_view reason, std::string message) {
    return {status, reason, BridgeJson{{"error", std::move(message)}}};
}

Response bad_request(std::string message) {
    return error_response(400, "Bad Request", std::move(message));
}

// A dump that throws, as nlohmann does for invalid UTF-8 in a string, still yields a valid JSON
// error body.
std::string serialize(const BridgeJson& body) {
    try {
        return body.dump();
    } catch (const std::exception&) {
        return R"({"error":"serialization_failed"})";
    }
}

void set_read_timeout(int fd, time_t seconds) {
    timeval timeout{.tv_sec = seconds, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
}

// Content-Length counts the bytes of the serialized body, and the connection always closes after
// one answer.
void write_response(int fd, const Response& response) {
    std::string body = serialize(response.body);
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       std::string(response.reason) +
                       "\r\n"
                       "Content-Type: application/json; charset=utf-8\r\n"
                       "Content-Length: " +
                       std::to_string(body.size()) +
                       "\r\n"
                       "Cache-Control: no-store\r\n"
                       "X-Content-Type-Options: nosniff\r\n"
                       "Connection: close\r\n"
                       "\r\n";
    // A client that went away has nobody to be told.
    if (send_all(fd, head)) {
        (void)send_all(fd, body);
    }
}

// The write side is shut first so the client sees end of stream. Leftover input is then read until
// EOF, an error, the one-second timeout or kLingerBytes, and the descriptor closes when connection
// goes out of scope.
void close_gracefully(UniqueFd connection) {
    int fd = connection.get();
    ::shutdown(fd, SHUT_WR);
    set_read_timeout(fd, kLingerSeconds);
    char sink[kReadChunk];
    size_t dropped = 0;
    while (dropped < kLingerBytes) {
        auto got = read_some(fd, sink);
        if (!got || *got == 0) {
            break;
        }
        dropped += *got;
    }
}

// Reads until the bytes form a whole request or an answer is due.
std::variant<HttpRequest, Response> read_request(int fd) {
    // A read that hits the receive timeout comes back as an error and becomes a 400.
    std::string buffer;
    char chunk[kReadChunk];
    for (;;) {
        auto got = read_some(fd, chunk);
        if (!got) {
            return bad_request(got.error());
        }
        if (*got == 0) {
            return bad_request("unexpected_http_eof");
        }
        buffer.append(chunk, *got);
        // The whole buffer is parsed again after each chunk; an outcome that is neither a request
        // nor an error means more bytes are needed.
        auto parsed = parse_request(buffer);
        if (auto* request = std::get_if<HttpRequest>(&parsed)) {
            return std::move(*request);
        }
        if (auto* error = std::get_if<HttpError>(&parsed)) {
            return bad_request(std::string(error_code(*error)));
        }
    }
}

// The header must read "Bearer " followed by the token; the scheme is matched case-sensitively,
// with exactly one space.
bool authorized(const HttpRequest& request, std::string_view token) {
    auto header = request.headers.find("authorization");
    if (header == request.headers.end()) {
        return false;
    }
    std::string_view value = header->second;
    constexpr std::string_view kScheme = "Bearer ";
    if (!value.starts_with(kScheme)) {
        return false;
    }
    value.remove_prefix(kScheme.size());
    return token_matches(value, token);
}

// timeout_ms may be absent or null, and then the default applies. Negative or fractional values
// are rejected because they are not unsigned integers.
Result<ResearchRequest> parse_research_request(std::string_view body) {
    BridgeJson json;
    try {
        json = BridgeJson::parse(body);
    } catch (const BridgeJson::exception& error) {
        return fail(error.what());
    }
    if (!json.is_object()) {
        return fail("expected a JSON object with the member `url`");
    }
    ResearchRequest request;
    auto url = json.find("url");
    if (url == json.end()) {
        return fail("missing field `url`");
    }
    if (!url->is_string()) {
        return fail("invalid type for field `url`: expected a string");
    }
    request.url = url->get<std::string>();
    auto timeout = json.find("timeout_ms");
    if (timeout != json.end() && !timeout->is_null()) {
        if (!timeout->is_number_unsigned()) {
            return fail("invalid type for field `timeout_ms`: expected an unsigned integer");
        }
        request.timeout_ms = timeout->get<uint64_t>();
    }
    return request;
}

// Holding the gate across the loader call lets only one page load run at a time. Other requests
// block here until the current one returns.
Response load_page(ServerState& state, const ResearchRequest& request) {
    try {
        auto gate = state.gate.lock();
        if (!gate) {
            return error_response(503, "Unavailable", "research_gate_poisoned");
        }
        // A missing timeout_ms uses kDefaultResearchTimeoutMs.
        auto snapshot =
            state.loader(request, request.timeout_ms.value_or(kDefaultResearchTimeoutMs));
        if (!snapshot) {
            return error_response(502, "Bad Gateway", snapshot.error());
        }
        return {200, "OK", std::move(*snapshot)};
    } catch (const std::exception& error) {
        // The gate's guard saw the exception go by and poisoned the gate; this request learns
        // what went wrong, later ones that the gate is gone.
        return error_response(502, "Bad Gateway", error.what());
    } catch (...) {
        return error_response(502, "Bad Gateway", "research page load failed");
    }
}

// The token is checked before the path, so an unauthorized request to an unknown path gets 401,
// not 404.
Response route(ServerState& state, const HttpRequest& request) {
    if (!authorized(request, state.token)) {
        return error_response(401, "Unauthorized", "bridge_token_required");
    }
    if (request.method == "GET" && request.target == "/v1/health") {
        return {200, "OK",
                BridgeJson{{"bind", "loopback"},
                           {"engine", "native-webview"},
                           {"service", kHealthServiceName},
                           {"status", "ok"},
                           {"version", 1}}};
    }
    if (request.method == "POST" && request.target == "/v1/research/page") {
        auto research = parse_research_request(request.body);
        if (!research) {
            return error_response(422, "Unprocessable Entity",
                                  "invalid_research_payload: " + research.error());
        }
        return load_page(state, *research);
    }
    return error_response(404, "Not Found", "not_found");
}

// The peer is checked before any byte is read, so a non-loopback client is answered 403 without
// sending a request.
Response answer(ServerState& state, int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof(peer);
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        !is_loopback_peer(reinterpret_cast<const sockaddr*>(&peer), length)) {
        return error_response(403, "Forbidden", "loopback_only");
    }
    // Each read below waits at most kReadTimeoutSeconds.
    set_read_timeout(fd, kReadTimeoutSeconds);
    auto request = read_request(fd);
    if (auto* early = std::get_if<Response>(&request)) {
        return std::move(*early);
    }
    return route(state, std::get<HttpRequest>(request));
}

// Any exception from answering becomes a 500, so the client always receives a response before the
// connection closes.
void serve_connection(ServerState& state, UniqueFd connection) {
    Response response = [&] {
        try {
            return answer(state, connection.get());
        } catch (const std::exception& error) {
            return error_response(500, "Internal Server Error", error.what());
        }
    }();
    write_response(connection.get(), response);
    close_gracefully(std::move(connection));
}

// The name and work of one spawned thread, owned by that thread once it starts.
struct ThreadJob {
    std::string name;
    std::move_only_function<void()> body;
};

// Takes ownership of the job, so the job and everything its body captured are destroyed when the
// thread ends.
void* run_thread_job(void* raw) {
    std::unique_ptr<ThreadJob> job(static_cast<ThreadJob*>(raw));
    ::pthread_setname_np(::pthread_self(), job->name.substr(0, kThreadNameBytes).c_str());
    // The name was cut to kThreadNameBytes because pthread_setname_np rejects longer names on
    // Linux.
    try {
        job->body();
    } catch (...) {
        // Nothing may leave a thread; the connection simply ends.
    }
    return nullptr;
}

// A detached thread: it never keeps the process alive, and what it uses it owns.
Result<void> spawn_detached(std::string_view name, std::move_only_function<void()> body) {
    // If pthread_create fails, job still owns the body and destroys it on return.
    auto job = std::make_unique<ThreadJob>(ThreadJob{std::string(name), std::move(body)});
    pthread_t thread;
    int created = ::pthread_create(&thread, nullptr, run_thread_job, job.get());
    if (created != 0) {
        return fail(os_error_message(created));
    }
    // Ownership passes to run_thread_job only once the thread exists.
    job.release();
    ::pthread_detach(thread);
    return {};
}

// Each connection thread holds its own copy of the state pointer, so the state outlives the
// listener loop while any connection is served.
void accept_forever(const std::shared_ptr<ServerState>& state) {
    while (!state->stopped.load()) {
        UniqueFd connection(::accept4(state->listen_fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) {
            // EINTR and ECONNABORTED retry at once; after stop the loop condition ends the loop.
            if (!state->stopped.load() && errno != EINTR && errno != ECONNABORTED) {
                // Out of descriptors or memory: give the system a moment instead of spinning.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            continue;
        }
        // A thread that cannot start drops its job, and with it the connection.
        (void)spawn_detached(kConnectionThreadName,
                             [state, connection = std::move(connection)]() mutable {
                                 serve_connection(*state, std::move(connection));
                             });
    }
}

}  // namespace

// Fills 32 bytes from getrandom and returns them hex-encoded.
Result<std::string> generate_bridge_token() {
    unsigned char bytes[32];
    size_t filled = 0;
    // getrandom may return fewer bytes than asked, so the loop continues until all 32 are filled.
    while (filled < sizeof(bytes)) {
        ssize_t got = ::getrandom(bytes + filled, sizeof(bytes) - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail("research_bridge_random_failed: " + os_error_message(errno));
        }
        filled += static_cast<size_t>(got);
    }
    return hex_encode(bytes);
}

// A length mismatch returns early. Otherwise CRYPTO_memcmp compares the bytes in time that does
// not depend on where they differ.
bool token_matches(std::string_view presented, std::string_view token) {
    if (presented.size() != token.size()) {
        return false;
    }
    return CRYPTO_memcmp(presented.data(), token.data(), token.size()) == 0;
}

// Checks the length before the cast, so a short address is never read as a full sockaddr_in or
// sockaddr_in6.
bool is_loopback_peer(const sockaddr* address, socklen_t length) {
    if (address->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6))) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
    }
    return false;
}

// Port 0 lets the kernel pick a free port; getsockname then reads back the port that was actually
// bound.
Result<LoopbackListener> bind_loopback_listener(uint16_t port) {
    auto failed = [](int code) {
        return fail("research_bridge_bind_failed: " + os_error_message(code));
    };
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) {
        return failed(errno);
    }
    int fd = listener.get();
    // SO_REUSEADDR lets a fixed port be bound again while old connections are still in TIME_WAIT.
    int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd, kListenBacklog) != 0) {
        return failed(errno);
    }
    socklen_t length = sizeof(address);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return failed(errno);
    }
    return LoopbackListener(std::move(listener), ntohs(address.sin_port));
}

// The port is read before release, because after release the listener no longer holds the socket.
Result<BridgeServer> serve_bridge(LoopbackListener listener, std::string token, PageLoader loader) {
    uint16_t port = listener.port();
    auto state =
        std::make_shared<ServerState>(listener.release(), std::move(token), std::move(loader));
    // If the thread cannot start, the state is dropped here and the listening socket closes with
    // it.
    auto started = spawn_detached(kListenerThreadName, [state] { accept_forever(state); });
    if (!started) {
        return fail("research_bridge_thread_failed: " + started.error());
    }
    return BridgeServer(std::move(state), port);
}

void BridgeServer::stop() {
    // exchange ensures that only the first stop shuts the socket down; a moved-from server with no
    // state does nothing.
    if (state_ && !state_->stopped.exchange(true)) {
        // Wakes the listener thread from accept; it sees the flag and ends.
        ::shutdown(state_->listen_fd.get(), SHUT_RDWR);
    }
}

}  // namespace orlaya::research
