#pragma once

// Loads one research page in a hidden web view of its own and snapshots it: the address must be
// public by name and by every address it resolves to, every navigation of the view is filtered
// the same way, and the view is closed again whatever happens.

#include <chrono>
#include <cstdint>
#include <functional>

#include "orlaya/result.h"
#include "research/public_address.h"
#include "research/research_request.h"
#include "url/url.h"

namespace orlaya {
struct App;
}

namespace orlaya::research {

inline constexpr uint64_t kMinimumResearchTimeoutMs = 3000;
inline constexpr uint64_t kMaximumResearchTimeoutMs = 45000;
inline constexpr std::chrono::milliseconds kSnapshotPollInterval{250};
inline constexpr const char* kResearchProvider = "orlaya-native-webview";

// What a research page may reach, how names are resolved and which clock the time-out runs on.
// The defaults are the application's; tests admit their loopback servers and steer the clock.
struct ResearchPolicy {
    // Judges the requested address and, by name only, every navigation of the research view.
    std::function<bool(const url::Url&)> allow_url = is_public_research_url;
    // Judges every address the requested host resolves to.
    std::function<bool(const IpAddress&)> allow_address = is_public_address;
    Resolver resolve = resolve_with_system;
    std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
};

// The snapshot object of the page at `request.url`, or the error text for the bridge. Blocks the
// calling thread for at most the time-out (clamped to 3 to 45 seconds) plus name resolution; the
// web view work is handed to the main thread, so never call this on the main thread.
[[nodiscard]] Result<BridgeJson> load_research_page(const ResearchRequest& request,
                                                    uint64_t timeout_ms,
                                                    const ResearchPolicy& policy = {});

// The application's page loader: public addresses only, resolved by the system.
[[nodiscard]] PageLoader make_page_loader();

}  // namespace orlaya::research
