#pragma once

// The registry of tab web views: one native view per web tab of the chrome, laid over the main
// window at the content area, shown when its tab is active and parked off-screen otherwise.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "commands/command_registry.h"
#include "orlaya/guarded.h"
#include "url/url.h"

namespace orlaya {

struct AuthState;

// Four tables, each behind its own lock. When two are needed at once the order is labels, urls,
// loading; page_texts is always taken alone.
struct TabManager {
    Guarded<std::map<std::string, std::string, std::less<>>> labels;  // tab id → view label
    Guarded<std::map<std::string, std::string, std::less<>>> urls;    // last requested text
    Guarded<std::set<std::string, std::less<>>> loading;
    Guarded<std::map<std::string, std::string, std::less<>>> page_texts;
};

inline constexpr double kMinimumTop = 56;
inline constexpr double kParkX = -10000;
inline constexpr double kParkY = -10000;

// "tab_" + the id with every character other than an ASCII letter, digit or "-" replaced by one
// "_" (also a character outside ASCII, whatever its encoded length).
[[nodiscard]] std::string webview_label(std::string_view tab_id);

// The shortest decimal text that reads back as `value` (56, 55.9, 12.5).
[[nodiscard]] std::string shortest_number(double value);

struct TabPlacement {
    std::string tab_id;
    std::string url;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool active = false;
};

// The operations behind the commands; each runs its platform work on the main thread.
[[nodiscard]] Result<void> create_tab_webview(TabManager& tabs, AuthState& auth,
                                              const TabPlacement& placement);
[[nodiscard]] Result<void> resize_tab_webview(TabManager& tabs, const TabPlacement& placement);
[[nodiscard]] Result<void> show_active_park_others(TabManager& tabs,
                                                   const std::optional<std::string>& active);
[[nodiscard]] Result<void> destroy_tab_entry(TabManager& tabs, const std::string& tab_id);
[[nodiscard]] Result<void> destroy_all_tab_webviews(TabManager& tabs);
[[nodiscard]] Result<void> sync_tab_webviews(TabManager& tabs,
                                             const std::vector<std::string>& keep);
// Called on the main thread (synchronous command).
[[nodiscard]] Result<std::optional<std::string>> tab_location(TabManager& tabs,
                                                              const std::string& tab_id);

// Moves a view off-screen, makes it 1 × 1 and hides it; the first failing step ends it. Every
// hidden web view is kept this way, research views included.
[[nodiscard]] Result<void> park_webview(const std::string& label);

// The label of a tab this registry created, or "Tab webview not found: " + id.
[[nodiscard]] Result<std::string> tab_label(TabManager& tabs, const std::string& tab_id);
[[nodiscard]] std::string missing_view_message(std::string_view label);
// Runs `work` on the main thread with the tab's view label, once the view is known to still
// exist; the tab's or the view's absence fails with its message and `work` does not run. `work`
// may run after the caller stopped waiting, so it must own what it uses besides the tab state.
[[nodiscard]] Result<void> with_tab_view(TabManager& tabs, const std::string& tab_id,
                                         std::function<Result<void>(const std::string&)> work);

[[nodiscard]] Result<void> register_tab_commands(CommandRegistry& registry, TabManager& tabs,
                                                 AuthState& auth);

}  // namespace orlaya
