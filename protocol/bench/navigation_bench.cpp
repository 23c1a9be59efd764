// The address field's classifier, per call, over the mix of what people type: web addresses with
// and without a scheme, search phrases the front end let through, and the browser's own addresses.
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "protocol/navigation.h"

namespace {

constexpr auto kInputs = std::to_array<std::string_view>({
    "example.org",
    "https://www.example.org/news/2024/05/article.html?utm_source=feed#comments",
    "http://localhost:8080/",
    "  github.com/search?q=url+parser  ",
    "en.wikipedia.org/wiki/Uniform_Resource_Identifier",
    "https://docs.example.com/guide/getting-started",
    "weather tomorrow",
    "how to bake sourdough bread",
    "",
    "about:blank",
    "tamberlyx://settings",
    "tbx://fablon/preview/site-42",
    "zolt:maestrel/plan",
    "tbx://Settings?tab=privacy",
    "tbx://meet/room one",
    "tbx://scrap/a//b/",
});

void BM_NormalizeNavigation(benchmark::State& state) {
    std::size_t next = 0;
    for (auto _ : state) {
        auto answer = protocol::normalize_navigation(kInputs[next]);
        benchmark::DoNotOptimize(answer);
        next = next + 1 == kInputs.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalizeNavigation);

// What the command pays: classifying plus building the JSON answer.
void BM_NormalizeNavigationToJson(benchmark::State& state) {
    std::size_t next = 0;
    for (auto _ : state) {
        auto answer = protocol::normalize_navigation(kInputs[next]);
        if (answer) {
            auto json = protocol::to_json(*answer);
            benchmark::DoNotOptimize(json);
        }
        next = next + 1 == kInputs.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalizeNavigationToJson);

}  // namespace

BENCHMARK_MAIN();
