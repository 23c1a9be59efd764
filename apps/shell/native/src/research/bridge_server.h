#pragma once

// The research bridge's HTTP side: a listener on 127.0.0.1, one short-lived thread per
// connection and one request per connection. Every request must present the bridge token; page
// loads go one at a time through the research gate.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <sys/socket.h>

#include "orlaya/result.h"
#include "orlaya/unique_fd.h"
#include "research/research_request.h"

namespace orlaya::research {

inline constexpr std::string_view kListenerThreadName = "orlaya-research-bridge";
inline constexpr std::string_view kConnectionThreadName = "orlaya-research-request";
inline constexpr std::string_view kHealthServiceName = "orlaya-native-research";

// 32 bytes from the system's secure random source as 64 lower-case hex digits.
[[nodiscard]] Result<std::string> generate_bridge_token();

// Compares every byte whatever the first difference, so timing does not reveal the token.
[[nodiscard]] bool token_matches(std::string_view presented, std::string_view token);

// IPv4 127.0.0.0/8 or IPv6 ::1; anything else, or an address of unknown shape, is not.
[[nodiscard]] bool is_loopback_peer(const sockaddr* address, socklen_t length);

// A TCP socket bound to 127.0.0.1 and listening, not yet served.
class LoopbackListener {
public:
    LoopbackListener(UniqueFd socket, uint16_t port) : socket_(std::move(socket)), port_(port) {}

    [[nodiscard]] uint16_t port() const { return port_; }
    [[nodiscard]] UniqueFd release() { return std::move(socket_); }

private:
    UniqueFd socket_;
    uint16_t port_;
};

// Port 0 lets the system choose.
[[nodiscard]] Result<LoopbackListener> bind_loopback_listener(uint16_t port);

struct ServerState;

// The running server. It serves until stopped or until the process ends; stopping (also on
// destruction) closes the door to new connections, while requests already accepted finish on
// their own threads, which share the state they need.
class BridgeServer {
public:
    explicit BridgeServer(std::shared_ptr<ServerState> state, uint16_t port)
        : state_(std::move(state)), port_(port) {}
    BridgeServer(BridgeServer&&) noexcept = default;
    BridgeServer& operator=(BridgeServer&&) = delete;
    ~BridgeServer() { stop(); }

    [[nodiscard]] uint16_t port() const { return port_; }
    void stop();

private:
    std::shared_ptr<ServerState> state_;
    uint16_t port_;
};

[[nodiscard]] Result<BridgeServer> serve_bridge(LoopbackListener listener, std::string token,
                                                PageLoader loader);

}  // namespace orlaya::research
