#include "research/page_loader.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform.h"
#include "research/snapshot_script.h"
#include "tabs/child_view_scripts.h"
#include "tabs/tab_manager.h"

namespace orlaya::research {
namespace {

using Clock = std::chrono::steady_clock;

// Closing needs only a moment of the main thread; a stalled loop must not hold the research gate.
constexpr std::chrono::seconds kCloseWait{5};
constexpr size_t kLoadQueueCapacity = 4;

// Grows by one per research view for the life of the process, so labels never repeat.
std::atomic<uint64_t> research_view_count{0};

// The address of the first page load that finished, handed over by the view's handler on the
// main thread.
using FinishedLoad = MainAnswer<std::string>;

// The policy's clock may be a test's; waits themselves run on the real one.
Deadline real_deadline(const ResearchPolicy& policy, Clock::time_point deadline) {
    return Clock::now() + (deadline - policy.now());
}

Result<void> admit_resolved(const url::Url& address, const ResearchPolicy& policy) {
    auto addresses =
        policy.resolve(std::string(address.hostname()), address.port_or_default().value_or(0));
    if (!addresses) {
        return fail("research_url_dns_failed: " + addresses.error());
    }
    if (addresses->empty() || !std::ranges::all_of(*addresses, policy.allow_address)) {
        return fail("research_url_resolves_to_non_public_destination");
    }
    return {};
}

platform::ChildViewHandlers research_view_handlers(const ResearchPolicy& policy,
                                                   MainGiver<std::string> loaded) {
    return {
        .allow_navigation =
            [allow = policy.allow_url](const std::string& uri) {
                auto parsed = url::parse(uri);
                return parsed && allow(*parsed);
            },
        .on_new_window = [](const std::string&) {},
        .on_load =
            [loaded = std::move(loaded)](platform::LoadPhase phase, const std::string& uri) {
                if (phase == platform::LoadPhase::Finished) {
                    loaded.give(uri);
                }
            },
    };
}

// The hidden view of one request, closed on the main thread when this goes. A creation still
// queued for the main thread when the wait gave up runs before the close, as tasks keep order.
class ResearchView {
public:
    explicit ResearchView(std::string label) : label_(std::move(label)) {}
    ResearchView(const ResearchView&) = delete;
    ResearchView& operator=(const ResearchView&) = delete;
    ~ResearchView() {
        (void)on_main(
            [label = label_] {
                return platform::child_view_exists(label) && platform::close_child_view(label);
            },
            deadline_in(kCloseWait));
    }
    const std::string& label() const { return label_; }

    // Creates the view at the park position and parks it; kMainThreadTimedOut when the main
    // thread did not get to it in time.
    Result<void> create(const std::string& address, const ResearchPolicy& policy,
                        MainGiver<std::string> loaded, Deadline deadline) {
        platform::ChildViewConfig config{
            .label = label_,
            .url = address,
            .rect = {kParkX, kParkY, 1, 1},
            .handlers = research_view_handlers(policy, std::move(loaded)),
        };
        return on_main(
            [label = label_, config = std::move(config)]() mutable -> Result<void> {
                if (!platform::window_exists(platform::kMainWindow)) {
                    return fail("Main window not found");
                }
                auto created =
                    platform::create_child_view(platform::kMainWindow, std::move(config));
                if (!created) {
                    return fail("native_webview_create_failed: " + created.error());
                }
                if (auto parked = park_webview(label); !parked) {
                    return fail("native_webview_create_failed: " + parked.error());
                }
                return {};
            },
            deadline);
    }

private:
    std::string label_;
};

// Polls the page with the snapshot script until it gives a snapshot, an error, or time runs out.
Result<BridgeJson> wait_for_snapshot(const std::string& label, const ResearchPolicy& policy,
                                     Clock::time_point deadline) {
    for (;;) {
        if (policy.now() >= deadline) {
            return fail("native_webview_snapshot_timeout");
        }
        auto answer = eval_in_child_view_until(label, std::string(kSnapshotScript),
                                               real_deadline(policy, deadline));
        if (!answer) {
            return fail("native_webview_eval_failed: " + answer.error());
        }
        if (answer->status == ScriptAnswer::Status::timed_out) {
            return fail("native_webview_snapshot_timeout");
        }
        // An unanswered script lost its page to a navigation; the next poll sees the new one.
        if (answer->status == ScriptAnswer::Status::answered) {
            auto snapshot = read_snapshot_answer(answer->json);
            if (!snapshot) {
                return fail(snapshot.error());
            }
            if (*snapshot) {
                return std::move(**snapshot);
            }
        }
        std::this_thread::sleep_for(kSnapshotPollInterval);
    }
}

}  // namespace

Result<BridgeJson> load_research_page(const ResearchRequest& request, uint64_t timeout_ms,
                                      const ResearchPolicy& policy) {
    auto parsed = url::parse(request.url);
    if (!parsed) {
        return fail("invalid_research_url: " + parsed.error());
    }
    if (!policy.allow_url(*parsed)) {
        return fail("research_url_must_be_public_http_or_https");
    }
    if (auto admitted = admit_resolved(*parsed, policy); !admitted) {
        return fail(admitted.error());
    }
    const std::string address(parsed->without_fragment().href());
    const auto timeout = std::chrono::milliseconds(
        std::clamp(timeout_ms, kMinimumResearchTimeoutMs, kMaximumResearchTimeoutMs));
    const auto started = policy.now();
    const auto deadline = started + timeout;

    ResearchView view("research_" + std::to_string(getpid()) + "_" +
                      std::to_string(research_view_count.fetch_add(1)));
    auto [loaded, gives_load] = FinishedLoad::make();
    auto created =
        view.create(address, policy, std::move(gives_load), real_deadline(policy, deadline));
    if (!created) {
        return fail(created.error() == kMainThreadTimedOut ? "native_webview_load_timeout"
                                                           : created.error());
    }
    // A view that went without a finished load (closed under the request) never gets one.
    if (auto finished = loaded.wait_until(real_deadline(policy, deadline)); !finished) {
        return fail(finished.error() == kMainLoopEnded ? finished.error()
                                                       : "native_webview_load_timeout");
    }
    auto snapshot = wait_for_snapshot(view.label(), policy, deadline);
    if (!snapshot) {
        return fail(snapshot.error());
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(policy.now() - started);
    (*snapshot)["provider"] = kResearchProvider;
    (*snapshot)["status"] = 200;
    (*snapshot)["elapsedMs"] = elapsed.count();
    return snapshot;
}

PageLoader make_page_loader() {
    return [](const ResearchRequest& request, uint64_t timeout_ms) {
        return load_research_page(request, timeout_ms);
    };
}

}  // namespace orlaya::research
