#pragma once

// Bringing the research bridge up at start-up: its port, token and descriptor file, which tells
// local agents where the bridge listens and which token to present, and taking the file away
// again at exit.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "orlaya/result.h"
#include "research/bridge_server.h"
#include "research/research_request.h"

namespace orlaya::research {

inline constexpr const char* kBridgePortVariable = "ORLAYA_RESEARCH_BRIDGE_PORT";
inline constexpr const char* kBridgeFileVariable = "ORLAYA_RESEARCH_BRIDGE_FILE";
inline constexpr const char* kDescriptorFileName = "tamberlyx-orlaya-research.json";

// What the environment asks of the bridge, read once.
struct ResearchBridgeSettings {
    std::optional<std::string> port;  // unset, or not valid UTF-8: a port the system chooses
    std::optional<std::filesystem::path> descriptor_file;  // unset: the per-user default
};

[[nodiscard]] ResearchBridgeSettings bridge_settings_from_environment();

// Decimal 0-65535, a leading "+" allowed; absent means 0.
[[nodiscard]] Result<uint16_t> parse_bridge_port(const std::optional<std::string>& text);

[[nodiscard]] std::string bridge_endpoint(uint16_t port);

// The descriptor's members in the order agents read them.
[[nodiscard]] nlohmann::ordered_json bridge_descriptor(uint16_t port, const std::string& token,
                                                       int64_t pid, int64_t started_at_unix_ms);

// Whether a link at the descriptor's place may be followed: never at the default place, which
// lies in a folder other users may share.
enum class LinkPolicy { Follow, Refuse };

// Created or truncated owner-only, parents created, flushed to disk before it returns.
[[nodiscard]] Result<void> write_descriptor_file(const std::filesystem::path& path,
                                                 const nlohmann::ordered_json& descriptor,
                                                 LinkPolicy links);

// The bridge for the life of the application. Dropping it stops taking connections and removes
// the descriptor, but only while it still names our token: another instance may have written
// its own since.
class ResearchBridgeRegistration {
public:
    ResearchBridgeRegistration(std::filesystem::path descriptor_file, LinkPolicy links,
                               std::string token, BridgeServer server)
        : descriptor_file_(std::move(descriptor_file)),
          links_(links),
          token_(std::move(token)),
          server_(std::move(server)) {}
    ResearchBridgeRegistration(ResearchBridgeRegistration&& other) noexcept
        : descriptor_file_(std::move(other.descriptor_file_)),
          links_(other.links_),
          token_(std::exchange(other.token_, {})),
          server_(std::move(other.server_)) {}
    ResearchBridgeRegistration& operator=(ResearchBridgeRegistration&&) = delete;
    ~ResearchBridgeRegistration();

    [[nodiscard]] const std::filesystem::path& descriptor_file() const { return descriptor_file_; }
    [[nodiscard]] const std::string& token() const { return token_; }
    [[nodiscard]] uint16_t port() const { return server_.port(); }

private:
    std::filesystem::path descriptor_file_;
    LinkPolicy links_;
    std::string token_;
    BridgeServer server_;
};

// Binds, draws the token, writes the descriptor and starts serving; the log line goes to
// standard error. Any failure is a start-up failure of the application.
[[nodiscard]] Result<ResearchBridgeRegistration> start_research_bridge(
    const ResearchBridgeSettings& settings, PageLoader loader);

}  // namespace orlaya::research
