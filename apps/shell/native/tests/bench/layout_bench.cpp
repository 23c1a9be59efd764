// A layout pass as the chrome sends it on every window change: the unchanged rectangle and
// address of each of 50 tab views, one create call per tab from a pool-like thread. Reports the
// native time per tab (median and 95th percentile over the passes) against a budget of 50 µs.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/app.h"
#include "tabs/tab_manager.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTabs = 50;
constexpr int kPasses = 200;
constexpr double kBudgetMicros = 50;

orlaya::TabPlacement placement(int tab, bool active) {
    return {.tab_id = "tab-" + std::to_string(tab),
            .url = "about:blank",
            .x = 0,
            .y = 88,
            .width = 1200,
            .height = 700,
            .active = active};
}

}  // namespace

int main(int argc, char** argv) {
    auto app = std::make_unique<orlaya::App>();
    std::vector<double> per_tab;
    std::string failure;
    std::thread runner;
    orlaya::platform::AppConfig config;
    config.app_id = "com.tamberlyx.OrlayaBrowser.Bench.Layout";
    config.main_window = {.label = orlaya::platform::kMainWindow,
                          .title = "layout bench",
                          .size = {1280, 800},
                          .min_size = {400, 300},
                          .url = "about:blank"};
    config.setup = [&]() -> orlaya::Result<void> {
        runner = std::thread([&] {
            for (int pass = -1; pass < kPasses && failure.empty(); ++pass) {
                auto start = Clock::now();
                for (int tab = 0; tab < kTabs; ++tab) {
                    auto done =
                        orlaya::create_tab_webview(app->tabs, app->auth, placement(tab, tab == 0));
                    if (!done) {
                        failure = done.error();
                        break;
                    }
                }
                std::chrono::duration<double, std::micro> took = Clock::now() - start;
                if (pass >= 0) {  // the first pass creates the views
                    per_tab.push_back(took.count() / kTabs);
                }
            }
            (void)orlaya::destroy_all_tab_webviews(app->tabs);
            orlaya::platform::post_main([] { orlaya::platform::quit_app(); });
        });
        return {};
    };
    auto status = orlaya::platform::run_app(std::move(config), argc, argv);
    if (runner.joinable()) {
        runner.join();
    }
    if (!status || !failure.empty()) {
        std::fprintf(stderr, "layout bench failed: %s\n",
                     !status ? status.error().c_str() : failure.c_str());
        return 1;
    }
    std::sort(per_tab.begin(), per_tab.end());
    double median = per_tab[per_tab.size() / 2];
    double p95 = per_tab[per_tab.size() * 95 / 100];
    std::printf(
        "layout pass, %d tab views, unchanged rectangles: %.1f µs per tab (median of %d "
        "passes), %.1f µs at the 95th percentile; budget %.0f µs: %s\n",
        kTabs, median, kPasses, p95, kBudgetMicros, median < kBudgetMicros ? "within" : "OVER");
    return median < kBudgetMicros ? 0 : 1;
}
