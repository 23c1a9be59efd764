// ns per URL over the conformance inputs and over a generated corpus of web addresses. With
// --write-corpus=DIR it writes both input sets as JSON for the Node baseline script instead.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "address_corpus.h"
#include "allocation_counter.h"
#include "url/url.h"

namespace {

struct Input {
    std::string input;
    std::optional<std::string> base;
};

// The conformance inputs that parse, so neither side pays for its failure path (exceptions in
// the Node baseline) and the numbers compare like with like.
// Set by scripts/bench to the folder of inputs both sides time (after the baseline dropped
// any input it rejects); unset, the inputs come from the conformance data and the generator.
const char* inputs_dir() {
    return std::getenv("ORLAYA_URL_BENCH_INPUTS");
}

nlohmann::json read_json(const std::string& path) {
    std::ifstream file(path);
    return nlohmann::json::parse(file);
}

const std::vector<Input>& wpt_inputs() {
    static const std::vector<Input> inputs = [] {
        std::vector<Input> out;
        if (inputs_dir() != nullptr) {
            for (const auto& pair : read_json(std::string(inputs_dir()) + "/wpt.json")) {
                out.push_back(
                    {pair[0].get<std::string>(),
                     pair[1].is_null() ? std::nullopt : std::optional(pair[1].get<std::string>())});
            }
            return out;
        }
        for (const auto& entry :
             read_json(std::string(ORLAYA_URL_TESTDATA_DIR) + "/urltestdata.json")) {
            if (!entry.is_object() || entry.value("failure", false)) {
                continue;
            }
            Input in{entry["input"].get<std::string>(), std::nullopt};
            if (!entry["base"].is_null()) {
                in.base = entry["base"].get<std::string>();
            }
            out.push_back(std::move(in));
        }
        return out;
    }();
    return inputs;
}

const std::vector<std::string>& generated_inputs() {
    static const std::vector<std::string> inputs = [] {
        if (inputs_dir() != nullptr) {
            return read_json(std::string(inputs_dir()) + "/generated.json")
                .get<std::vector<std::string>>();
        }
        return url::bench::generate_address_corpus(10000);
    }();
    return inputs;
}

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
    const auto& inputs = wpt_inputs();
    const std::size_t before = url::bench::allocation_count();
    for (auto _ : state) {
        std::size_t length = 0;
        for (const Input& in : inputs) {
            if (in.base) {
                const auto base = url::parse(*in.base);
                const auto parsed = url::parse(in.input, &*base);
                length += parsed->href().size();
            } else {
                length += url::parse(in.input)->href().size();
            }
        }
        benchmark::DoNotOptimize(length);
    }
    report(state, inputs.size(), url::bench::allocation_count() - before);
}
// Wall-clock time, as the Node baseline measures it.
BENCHMARK(BM_ParseConformanceInputs)->UseRealTime();

void BM_ParseGeneratedAddresses(benchmark::State& state) {
    const auto& inputs = generated_inputs();
    const std::size_t before = url::bench::allocation_count();
    for (auto _ : state) {
        std::size_t length = 0;
        for (const std::string& in : inputs) {
            length += url::parse(in)->href().size();
        }
        benchmark::DoNotOptimize(length);
    }
    report(state, inputs.size(), url::bench::allocation_count() - before);
}
BENCHMARK(BM_ParseGeneratedAddresses)->UseRealTime();

bool write_corpus(const std::string& dir) {
    nlohmann::json wpt = nlohmann::json::array();
    for (const Input& in : wpt_inputs()) {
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
