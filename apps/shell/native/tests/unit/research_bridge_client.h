#pragma once

// A raw loopback client for the research bridge's tests: exact bytes out, exact bytes back.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace orlaya::research::testing {

class BridgeClient {
public:
    explicit BridgeClient(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~BridgeClient() { ::close(fd_); }
    BridgeClient(const BridgeClient&) = delete;
    BridgeClient& operator=(const BridgeClient&) = delete;

    [[nodiscard]] bool connected() const { return connected_; }

    // Sends what it can; the server may stop reading and answer early.
    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                return;
            }
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
    }

    void finish_sending() { ::shutdown(fd_, SHUT_WR); }

    // Everything until the server closes.
    std::string receive_all() {
        std::string received;
        char chunk[8192];
        ssize_t got;
        while ((got = ::recv(fd_, chunk, sizeof(chunk), 0)) > 0) {
            received.append(chunk, static_cast<size_t>(got));
        }
        return received;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// One request on its own connection, and the whole answer.
inline std::string exchange(uint16_t port, std::string_view request) {
    BridgeClient client(port);
    client.send(request);
    return client.receive_all();
}

struct ParsedResponse {
    std::string status_line;
    std::string head;  // everything before the blank line
    std::string body;
};

inline ParsedResponse split_response(const std::string& raw) {
    ParsedResponse parsed;
    size_t head_end = raw.find("\r\n\r\n");
    if (head_end == std::string::npos) {
        parsed.head = raw;
        return parsed;
    }
    parsed.head = raw.substr(0, head_end);
    parsed.status_line = parsed.head.substr(0, parsed.head.find("\r\n"));
    parsed.body = raw.substr(head_end + 4);
    return parsed;
}

}  // namespace orlaya::research::testing
