#pragma once

#include <cstddef>

namespace url::bench {

// Heap allocations made through operator new since the program started. The replacement
// operators live in their own file so the compiler never inlines a delete into a caller.
[[nodiscard]] std::size_t allocation_count();

}  // namespace url::bench
