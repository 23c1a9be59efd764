#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_inputs.h"

// The public parser the URL benchmark compares against, behind plain functions: this file's
// source is the only one that sees its header, and the loops live beside the calls so that
// both sides are timed in the same shape as ours.
namespace url::bench::ada_baseline {

// Whether the baseline parses `input` (against `base`, which must parse, when given).
[[nodiscard]] bool parses(std::string_view input, const std::optional<std::string>& base);

// Parses every input (and its base, as ours does) and returns the summed href lengths.
[[nodiscard]] std::size_t parse_all(const std::vector<Input>& inputs);
[[nodiscard]] std::size_t parse_all(const std::vector<std::string>& inputs);

}  // namespace url::bench::ada_baseline
