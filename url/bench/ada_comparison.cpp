// Ours against the public parser behind ada_baseline.h, on the same inputs in interleaved rounds:
// ns per URL for each side and the median of the per-round ratios, per corpus. Before timing,
// both must agree on whether each input parses (every conformance entry, expected failures
// included, and every generated address); any disagreement is listed and fails the run.
//
//   orlaya_url_ada_bench [--rounds=N]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ada_baseline.h"
#include "allocation_counter.h"
#include "bench_inputs.h"
#include "url/url.h"

namespace {

using url::bench::Input;
namespace ada_baseline = url::bench::ada_baseline;

bool ours_parses(const Input& in) {
    if (!in.base) {
        return url::parse(in.input).has_value();
    }
    const auto base = url::parse(*in.base);
    return base && url::parse(in.input, &*base).has_value();
}

// Prints every input on which the two parsers disagree about validity; returns their number.
std::size_t validity_disagreements() {
    std::size_t count = 0;
    auto check = [&count](const Input& in) {
        const bool ours = ours_parses(in);
        if (ours != ada_baseline::parses(in.input, in.base)) {
            ++count;
            std::printf("  disagreement: \"%s\"%s%s: ours %s, baseline %s\n", in.input.c_str(),
                        in.base ? " against " : "", in.base ? in.base->c_str() : "",
                        ours ? "parses" : "fails", ours ? "fails" : "parses");
        }
    };
    for (const Input& in : url::bench::conformance_entries()) {
        check(in);
    }
    for (const Input& in : url::bench::conformance_inputs()) {
        check(in);
    }
    for (const std::string& in : url::bench::generated_inputs()) {
        check(Input{in});
    }
    return count;
}

struct Side {
    std::function<std::size_t()> pass;
    std::vector<double> ns_per_url;
    double allocs_per_url = 0;
};

struct Corpus {
    const char* name;
    std::size_t urls;
    Side ours;
    Side baseline;
    std::vector<double> ratios;
};

// The CPU time of this thread: on a machine shared with builds and tests, time spent waiting for
// a core would otherwise land on whichever side happened to be running.
double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double seconds_of(const std::function<std::size_t()>& pass, int passes) {
    const double start = thread_seconds();
    for (int i = 0; i < passes; ++i) {
        benchmark::DoNotOptimize(pass());
    }
    return thread_seconds() - start;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void measure_allocations(Side& side, std::size_t urls) {
    const std::size_t before = url::bench::allocation_count();
    benchmark::DoNotOptimize(side.pass());
    side.allocs_per_url =
        static_cast<double>(url::bench::allocation_count() - before) / static_cast<double>(urls);
}

// Each round times both sides on the whole corpus, each for about `round_seconds`, in an order
// that alternates between rounds so that drift in the machine's speed favours neither.
void run(Corpus& corpus, int rounds, double round_seconds) {
    measure_allocations(corpus.ours, corpus.urls);
    measure_allocations(corpus.baseline, corpus.urls);
    const double one_pass = std::max(seconds_of(corpus.ours.pass, 3) / 3, 1e-7);
    const int passes = std::max(1, static_cast<int>(round_seconds / one_pass));
    const auto ns_per_url = [&](const Side& side) {
        return seconds_of(side.pass, passes) * 1e9 /
               (static_cast<double>(passes) * static_cast<double>(corpus.urls));
    };
    for (int round = 0; round < rounds; ++round) {
        double ours = 0;
        double baseline = 0;
        if (round % 2 == 0) {
            ours = ns_per_url(corpus.ours);
            baseline = ns_per_url(corpus.baseline);
        } else {
            baseline = ns_per_url(corpus.baseline);
            ours = ns_per_url(corpus.ours);
        }
        corpus.ours.ns_per_url.push_back(ours);
        corpus.baseline.ns_per_url.push_back(baseline);
        corpus.ratios.push_back(ours / baseline);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 21;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        constexpr std::string_view kRounds = "--rounds=";
        if (!arg.starts_with(kRounds) ||
            std::from_chars(arg.data() + kRounds.size(), arg.data() + arg.size(), rounds).ec !=
                std::errc() ||
            rounds < 1) {
            std::fprintf(stderr, "usage: %s [--rounds=N]\n", argv[0]);
            return 2;
        }
    }

    const auto& conformance = url::bench::conformance_inputs();
    const auto& generated = url::bench::generated_inputs();
    std::printf("validity: %zu conformance entries, %zu generated addresses\n",
                url::bench::conformance_entries().size(), generated.size());
    if (const std::size_t disagreements = validity_disagreements()) {
        std::printf("FAIL: the parsers disagree on %zu inputs; not timed\n", disagreements);
        return 1;
    }
    std::printf("validity: both parsers agree on every input\n\n");

    std::vector<Corpus> corpora;
    corpora.push_back({"conformance inputs",
                       conformance.size(),
                       {[&] { return url::bench::parse_all(conformance); }},
                       {[&] { return ada_baseline::parse_all(conformance); }}});
    corpora.push_back({"generated addresses",
                       generated.size(),
                       {[&] { return url::bench::parse_all(generated); }},
                       {[&] { return ada_baseline::parse_all(generated); }}});

    std::printf("%-20s %6s %12s %12s %10s %16s %12s %12s\n", "corpus", "urls", "ours ns/URL",
                "ada ns/URL", "ours/ada", "ratio range", "ours allocs", "ada allocs");
    for (Corpus& corpus : corpora) {
        run(corpus, rounds, 0.04);
        const auto [low, high] = std::minmax_element(corpus.ratios.begin(), corpus.ratios.end());
        std::printf("%-20s %6zu %12.1f %12.1f %10.3f %7.3f - %6.3f %12.2f %12.2f\n", corpus.name,
                    corpus.urls, median(corpus.ours.ns_per_url), median(corpus.baseline.ns_per_url),
                    median(corpus.ratios), *low, *high, corpus.ours.allocs_per_url,
                    corpus.baseline.allocs_per_url);
    }
    std::printf(
        "\nns/URL: thread CPU time, median over %d interleaved rounds; ours/ada: median of "
        "the per-round ratios (ada: url_aggregator)\n",
        rounds);
    return 0;
}
