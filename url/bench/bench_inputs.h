#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The inputs every URL benchmark times, so that each baseline parses exactly the same list, and
// the timed loop of this library over them.
namespace url::bench {

struct Input {
    std::string input;
    std::optional<std::string> base;
    bool expect_failure = false;
};

// Every entry of the URL conformance data, failures included, in file order.
[[nodiscard]] const std::vector<Input>& conformance_entries();

// The conformance inputs that parse, so no side pays for its failure path (exceptions in the
// Node baseline) and the numbers compare like with like. When ORLAYA_URL_BENCH_INPUTS names a
// folder (scripts/bench sets it after the Node baseline dropped the inputs it rejects), they
// come from its wpt.json instead.
[[nodiscard]] const std::vector<Input>& conformance_inputs();

// The generated web addresses, or that folder's generated.json.
[[nodiscard]] const std::vector<std::string>& generated_inputs();

// Parses every input with this library (and its base, which must parse) and returns the summed
// href lengths, for the caller to keep so that no parse can be optimised away.
[[nodiscard]] std::size_t parse_all(const std::vector<Input>& inputs);
[[nodiscard]] std::size_t parse_all(const std::vector<std::string>& inputs);

}  // namespace url::bench
