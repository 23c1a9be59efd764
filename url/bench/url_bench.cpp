// ns per URL over the conformance inputs and over a generated corpus of web addresses. With
// --write-corpus=DIR it writes both input sets as JSON for the Node baseline script instead.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "allocation_counter.h"
#include "bench_inputs.h"
#include "url/url.h"

namespace {

using url::bench::conformance_inputs;
using url::bench::generated_inputs;
using url::bench::Input;

void report(benchmark::State& state, std::size_t urls, std::size_t allocations) {
    const auto total = static_cast<double>(urls) * static_cast<double>(state.iterations());
    state.counters["urls"] = static_cast<double>(urls);
    // Seconds per URL; the console shows it with an SI prefix ("295n").
    state.counters["time_per_url"] = benchmark::Counter(
        static_cast<double>(urls),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_url"] = static_cast<double>(allocations) / total;
}

// Each input is parsed against its base, and the base string is parsed too, as
// `new URL(input, base)` does.
void BM_ParseConformanceInputs(benchmark::State& state) {
    const auto& inputs = conformance_inputs();
    const std::size_t before = url::bench::allocation_count();
    for (auto _ : state) {
        benchmark::DoNotOptimize(url::bench::parse_all(inputs));
    }
    report(state, inputs.size(), url::bench::allocation_count() - before);
}
// Wall-clock time, as the Node baseline measures it.
BENCHMARK(BM_ParseConformanceInputs)->UseRealTime();

void BM_ParseGeneratedAddresses(benchmark::State& state) {
    const auto& inputs = generated_inputs();
    const std::size_t before = url::bench::allocation_count();
    for (auto _ : state) {
        benchmark::DoNotOptimize(url::bench::parse_all(inputs));
    }
    report(state, inputs.size(), url::bench::allocation_count() - before);
}
BENCHMARK(BM_ParseGeneratedAddresses)->UseRealTime();

bool write_corpus(const std::string& dir) {
    nlohmann::json wpt = nlohmann::json::array();
    for (const Input& in : conformance_inputs()) {
        wpt.push_back({in.input, in.base ? nlohmann::json(*in.base) : nlohmann::json()});
    }
    std::ofstream(dir + "/wpt.json") << wpt.dump();
    std::ofstream(dir + "/generated.json") << nlohmann::json(generated_inputs()).dump();
    // Every generated address must parse, or the timing would include failures.
    for (const std::string& in : generated_inputs()) {
        if (!url::parse(in)) {
            std::fprintf(stderr, "generated address does not parse: %s\n", in.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr std::string_view kWriteCorpus = "--write-corpus=";
    if (argc == 2 && std::string_view(argv[1]).starts_with(kWriteCorpus)) {
        return write_corpus(std::string(argv[1] + kWriteCorpus.size())) ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
