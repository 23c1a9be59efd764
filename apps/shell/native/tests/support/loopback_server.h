#pragma once

// A test's HTTP server on a loopback address, served from a thread of its own.

#include <httplib.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace orlaya::testing {

class LoopbackServer {
public:
    // Binds any free port at once, so the address is known while the routes are added.
    explicit LoopbackServer(std::string host = "127.0.0.1") : host_(std::move(host)) {
        port_ = server_.bind_to_any_port(host_);
        if (port_ < 0) {
            throw std::runtime_error("the test server could not bind " + host_);
        }
    }
    ~LoopbackServer() { stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Where routes are added, before `start`.
    httplib::Server& routes() { return server_; }

    // Serves from now on. Returns once the loop runs: a stop that came before it would be lost,
    // and stopping would then wait for ever.
    void start() {
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) {
            std::this_thread::yield();
        }
    }

    // Waits for the handlers still running; a fixture whose handlers block releases them first.
    void stop() {
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }

    int port() const { return port_; }
    std::string origin() const { return "http://" + host_ + ":" + std::to_string(port_); }

private:
    std::string host_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;
};

}  // namespace orlaya::testing
