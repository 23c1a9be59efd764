#pragma once

// What the benchmarks share to take each sample in a fresh process: this binary is started again
// with the sample's arguments, and what it prints is the sample's report.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "orlaya/result.h"

namespace orlaya::bench {

// Runs `self` with `args` and answers everything it wrote to its standard output once it has
// exited. `in_child` runs in the new process before the program starts (to set its environment).
[[nodiscard]] Result<std::string> run_self(const char* self, const std::vector<std::string>& args,
                                           const std::function<void()>& in_child = {});

// The middle sample (the upper one of an even count), or 0 for none.
template <class T>
double median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : static_cast<double>(values[values.size() / 2]);
}

}  // namespace orlaya::bench
