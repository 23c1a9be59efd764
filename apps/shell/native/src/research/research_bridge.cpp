/*
 * Starts the research bridge and advertises it. start_research_bridge reads the port, binds the
 * loopback listener, makes a token, and writes a descriptor file naming the endpoint, token and
 * process. Only after that does it start serving. The returned registration owns the server and
 * the descriptor's place. Its destructor stops the server and removes the file only if the file
 * still carries this bridge's token.
 */
#include "research/research_bridge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "orlaya/fd_io.h"
#include "orlaya/os_error.h"
#include "orlaya/unique_fd.h"
#include "orlaya/utf8.h"
#include "platform.h"

namespace orlaya::research {
namespace {

constexpr mode_t kOwnerOnly = 0600;

int open_flags(LinkPolicy links) {
    // O_CLOEXEC keeps the descriptor out of spawned programs. With Refuse, O_NOFOLLOW makes open
    // fail when the last path component is a symbolic link.
    return O_CLOEXEC | (links == LinkPolicy::Refuse ? O_NOFOLLOW : 0);
}

std::optional<std::string> read_small_file(const std::filesystem::path& path, LinkPolicy links) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | open_flags(links)));
    // Any open or read failure gives nullopt, which the destructor treats as nothing to clean up.
    if (!file) {
        return std::nullopt;
    }
    auto text = read_all(file.get());
    if (!text) {
        return std::nullopt;
    }
    return std::move(*text);
}

int64_t unix_millis_now() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    // A system clock set before the epoch gives 0 rather than a negative time.
    return millis < 0 ? 0 : static_cast<int64_t>(millis);
}

struct DescriptorPlace {
    std::filesystem::path path;
    LinkPolicy links;
};

Result<DescriptorPlace> descriptor_place(const ResearchBridgeSettings& settings) {
    // A file named in the settings is used as given, with links followed. The default place in the
    // temporary folder refuses a link in its last component.
    if (settings.descriptor_file) {
        return DescriptorPlace{*settings.descriptor_file, LinkPolicy::Follow};
    }
    auto folder = platform::temp_dir();
    if (!folder) {
        return fail(folder.error());
    }
    return DescriptorPlace{*folder / kDescriptorFileName, LinkPolicy::Refuse};
}

}  // namespace

ResearchBridgeSettings bridge_settings_from_environment() {
    ResearchBridgeSettings settings;
    if (const char* port = std::getenv(kBridgePortVariable); port != nullptr) {
        // A port that is not valid UTF-8 is dropped, leaving it unset, so the system chooses one.
        if (is_valid_utf8(port)) {
            settings.port = port;
        }
    }
    if (const char* file = std::getenv(kBridgeFileVariable); file != nullptr) {
        settings.descriptor_file = std::filesystem::path(file);
    }
    return settings;
}

Result<uint16_t> parse_bridge_port(const std::optional<std::string>& text) {
    if (!text) {
        return 0;
    }
    std::string_view digits = *text;
    // One leading plus sign is allowed, so "+8080" gives 8080, while "+" alone fails below.
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return fail("invalid_research_bridge_port");
    }
    uint32_t port = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return fail("invalid_research_bridge_port");
        }
        port = port * 10 + static_cast<uint32_t>(c - '0');
        // Checked after each digit, so the value stays small and the next multiplication cannot
        // overflow; "65536" fails on its last digit.
        if (port > UINT16_MAX) {
            return fail("invalid_research_bridge_port");
        }
    }
    return static_cast<uint16_t>(port);
}

std::string bridge_endpoint(uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port);
}

nlohmann::ordered_json bridge_descriptor(uint16_t port, const std::string& token, int64_t pid,
                                         int64_t started_at_unix_ms) {
    // ordered_json keeps these keys in this order when dumped.
    return nlohmann::ordered_json{
        {"version", 1}, {"endpoint", bridge_endpoint(port)},     {"token", token},
        {"pid", pid},   {"startedAtUnixMs", started_at_unix_ms}, {"engine", "native-webview"}};
}

Result<void> write_descriptor_file(const std::filesystem::path& path,
                                   const nlohmann::ordered_json& descriptor, LinkPolicy links) {
    // Missing parent folders are created first; a bare file name is opened in the working
    // directory.
    if (path.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) {
            return fail(os_error_message(error));
        }
    }
    UniqueFd file(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | open_flags(links), kOwnerOnly));
    if (!file) {
        return fail(os_error_message(errno));
    }
    // The mode given to open only applies to a new file; an existing one keeps its own.
    if (::fchmod(file.get(), kOwnerOnly) != 0) {
        return fail(os_error_message(errno));
    }
    if (auto written = write_all(file.get(), descriptor.dump(2) + "\n"); !written) {
        return written;
    }
    // Flushes the text to storage before close, whose own failure is returned as the result.
    if (::fsync(file.get()) != 0) {
        return fail(os_error_message(errno));
    }
    return file.close();
}

ResearchBridgeRegistration::~ResearchBridgeRegistration() {
    if (token_.empty()) {
        return;  // moved from
    }
    // Stopping first means no new connection is accepted once the descriptor is gone.
    server_.stop();
    auto text = read_small_file(descriptor_file_, links_);
    if (!text) {
        return;
    }
    // Parsed without exceptions: malformed text is discarded, and the file is left alone.
    auto descriptor = nlohmann::json::parse(*text, nullptr, false);
    if (descriptor.is_discarded() || !descriptor.is_object()) {
        return;
    }
    auto token = descriptor.find("token");
    // The file is removed only when its token is this bridge's, so a descriptor since rewritten by
    // another bridge at this path survives.
    if (token != descriptor.end() && token->is_string() && token->get<std::string>() == token_) {
        ::unlink(descriptor_file_.c_str());
    }
}

Result<ResearchBridgeRegistration> start_research_bridge(const ResearchBridgeSettings& settings,
                                                         PageLoader loader) {
    auto port = parse_bridge_port(settings.port);
    if (!port) {
        return fail(port.error());
    }
    auto listener = bind_loopback_listener(*port);
    if (!listener) {
        return fail(listener.error());
    }
    auto token = generate_bridge_token();
    if (!token) {
        return fail(token.error());
    }
    auto place = descriptor_place(settings);
    if (!place) {
        return fail(place.error());
    }
    // The bound port, which differs from the requested one when port 0 let the system choose.
    uint16_t bound = listener->port();
    auto descriptor = bridge_descriptor(bound, *token, ::getpid(), unix_millis_now());
    // The descriptor is written before serving starts, so a failure here returns before any
    // connection is accepted.
    if (auto written = write_descriptor_file(place->path, descriptor, place->links); !written) {
        return fail(written.error());
    }
    auto server = serve_bridge(std::move(*listener), *token, std::move(loader));
    if (!server) {
        // Nobody will answer at the address it names.
        ::unlink(place->path.c_str());
        return fail(server.error());
    }
    // Only the endpoint is logged, never the token.
    std::fprintf(stderr, "Orlaya native research bridge listening on %s\n",
                 bridge_endpoint(bound).c_str());
    return ResearchBridgeRegistration(std::move(place->path), place->links, std::move(*token),
                                      std::move(*server));
}

}  // namespace orlaya::research
