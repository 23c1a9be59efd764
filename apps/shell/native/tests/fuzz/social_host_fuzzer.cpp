// The social host's action dispatcher with arbitrary JSON as the call's data: every input must be
// answered with a result or an error text, never a crash or an exception. The input is
// {"action": ..., "data": ...}; any other JSON is used as the data of an action picked by the
// first byte.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "fake_platform.h"
#include "social/social_host.h"

namespace {

namespace fs = std::filesystem;
using orlaya::Json;

constexpr std::string_view kActions[] = {
    "info",        "storage_get",   "storage_set",     "storage_remove",
    "tabs_create", "tabs_get",      "tabs_update",     "tabs_list",
    "window_get",  "window_update", "debugger_attach", "cdp",
    "events",      "download",      "download_search", "download_remove",
    "http",        "unknown_action"};

// A private folder for the run's state and uploads, removed when the program ends.
struct Scratch {
    fs::path path =
        fs::temp_directory_path() / ("orlaya-social-fuzz-" + std::to_string(::getpid()));
    Scratch() { fs::create_directories(path); }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

fs::path scratch() {
    static const Scratch folder;
    return folder.path;
}

orlaya::social::SocialHostConfig fuzz_config() {
    return {.product = "Orlaya Browser",
            .version = "0.1.23",
            // The discard port on loopback: a request that passes every check is refused at once.
            .planning_origin = "http://127.0.0.1:9",
            .device_state = {.data_dir = []() -> orlaya::Result<fs::path> { return scratch(); },
                             .before_step = {}},
            .cache_dir = []() -> orlaya::Result<fs::path> { return scratch() / "cache"; },
            .relay_timeout_ms = 1000};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static orlaya::social::NativeSocialState social;
    static const orlaya::social::SocialHostConfig config = fuzz_config();
    std::string_view text(reinterpret_cast<const char*>(bytes), size);
    Json input = Json::parse(text, nullptr, false);
    if (input.is_discarded()) {
        return 0;
    }
    std::string action(kActions[size == 0 ? 0 : bytes[0] % std::size(kActions)]);
    Json data = input;
    if (input.is_object() && input.contains("action") && input["action"].is_string()) {
        action = input["action"].get<std::string>();
        data = input.contains("data") ? input["data"] : Json(nullptr);
    }
    auto answer = orlaya::social::dispatch_social_action(social, config, action, data);
    if (answer) {
        // Every answer must be sendable to the page.
        (void)answer->dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    {
        auto held = orlaya::platform::fake::lock();
        orlaya::platform::fake::state().windows.clear();
    }
    return 0;
}
